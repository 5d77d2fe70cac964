#pragma once
// The message dialog: a title, one or two buttons and lines of text. The message
// area widens to the text's width plus 50 when the text is wider than asked for.
// DoModal answers 1 (confirm), 2 (cancel) or 8 (close).
#include <string>
#include <vector>

#include "ui/dialogs/easy_dlg_base.h"

namespace vantrel::ui {

struct CustomTextOptions {
  std::string title;
  std::string confirm_text;  // empty: no confirm button
  std::string cancel_text;   // empty: no cancel button
  int width = 300;
  int height = 184;
  std::vector<std::string> lines;
};

inline constexpr int kCustomTextLineSpacing = 5;
inline constexpr int kCustomTextLeft = 30;
inline constexpr int kCustomTextTop = 36;
inline constexpr int kCustomTextWidthPad = 50;

// The message area's width for a text measured at `text_width` pixels.
int CustomTextWidth(int asked_width, int text_width);
// Sizes the frame and the card, shows and captions the buttons, places the text.
// Returns the width used.
int ApplyCustomTextLayout(NamedControls& controls, const CustomTextOptions& options, int text_width);

class CustomTextDlg : public EasyDlgBase {
 public:
  CustomTextDlg(std::string title, std::string confirm_text, std::string cancel_text, int width, int height);
  explicit CustomTextDlg(CustomTextOptions options);

  // Adds one line of the message.
  CustomTextDlg& AddLine(std::string line);

  int OnInitDialog() override;
  void OnClose() override {}
  bool OnConfirm() override { return true; }
  bool OnCancel() override { return true; }

  const CustomTextOptions& options() const { return options_; }

 private:
  CustomTextOptions options_;
};

// Shows a message dialog modally over the owner (none: the owner rule) and answers its result.
int ShowMessage(QWidget* owner, CustomTextOptions options);

}  // namespace vantrel::ui
