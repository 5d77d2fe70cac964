/*
 * Sizes and fills the message dialog. OnInitDialog measures the joined lines in the content
 * label's font and widens the dialog through CustomTextWidth and ApplyCustomTextLayout. It then
 * moves the card's children to fit the new width and sets the text as HTML paragraphs. The width
 * comes from the plain-text measurement, while the height follows the rich text's size hint, which
 * includes the extra spacing per line.
 */
#include "ui/dialogs/custom_text_dlg.h"

#include <QFontMetrics>
#include <QLabel>

#include "ui/qt/layouts.h"
#include "ui/qt/window_text.h"

namespace vantrel::ui {

namespace {

QString JoinLines(const std::vector<std::string>& lines) {
  QStringList parts;
  for (const auto& line : lines) parts << WindowText(line);
  return parts.join('\n');
}

// Each line a paragraph with the line spacing below it; leading blanks kept.
QString SpacedHtml(const std::vector<std::string>& lines) {
  QString html;
  for (const auto& line : lines) {
    // white-space:pre keeps runs of blanks; escaping shows any markup in a line as literal text.
    html += QStringLiteral("<p style=\"margin:0; margin-bottom:%1px; white-space:pre;\">%2</p>")
                .arg(kCustomTextLineSpacing)
                .arg(WindowText(line).toHtmlEscaped());
  }
  return html;
}

}  // namespace

int CustomTextWidth(int asked_width, int text_width) {
  // For example, asked 300 with text 280 gives 330, while text 200 keeps 300.
  return asked_width < text_width + kCustomTextWidthPad ? text_width + kCustomTextWidthPad : asked_width;
}

int ApplyCustomTextLayout(NamedControls& controls, const CustomTextOptions& options, int text_width) {
  int width = CustomTextWidth(options.width, text_width);
  // The shadow frame is 10 pixels larger than the card in each dimension.
  controls.SetSize("wnd_shadow", width + 10, options.height + 10);
  controls.SetSize("dlg_main", width, options.height);
  // Each button is hidden when its caption is empty and captioned otherwise.
  controls.SetVisible("btn_cancel", !options.cancel_text.empty());
  controls.SetText("btn_cancel", options.cancel_text);
  controls.SetVisible("btn_confirm", !options.confirm_text.empty());
  controls.SetText("btn_confirm", options.confirm_text);
  controls.SetAttribute("text_content", "pos",
                        std::to_string(kCustomTextLeft) + "," + std::to_string(kCustomTextTop));
  return width;
}

CustomTextDlg::CustomTextDlg(std::string title, std::string confirm_text, std::string cancel_text, int width,
                             int height)
    : CustomTextDlg(CustomTextOptions{
          std::move(title), std::move(confirm_text), std::move(cancel_text), width, height, {}}) {}

CustomTextDlg::CustomTextDlg(CustomTextOptions options)
    : EasyDlgBase(kLayoutCustomText), options_(std::move(options)) {}

CustomTextDlg& CustomTextDlg::AddLine(std::string line) {
  options_.lines.push_back(std::move(line));
  // Returns the dialog so that calls can be chained.
  return *this;
}

int CustomTextDlg::OnInitDialog() {
  auto* content = qobject_cast<QLabel*>(dialog().Find("text_content"));
  QFontMetrics metrics(content->font());
  // With no flags there is no wrapping, so the width is that of the widest line.
  int text_width = metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, JoinLines(options_.lines)).width();
  int width = ApplyCustomTextLayout(controls(), options_, text_width);

  // The card's children follow its new size: the body and rule stretch, the
  // buttons keep their distance from the bottom right corner.
  QWidget* card = dialog().Find("dlg_main");
  for (const char* name : {"wnd_title_rule", "wnd_body"})
    if (QWidget* widget = dialog().Find(name)) widget->resize(width, widget->height());
  // The body fills the card from its own top edge down to the bottom.
  if (QWidget* body = dialog().Find("wnd_body")) body->resize(width, card->height() - body->y());
  if (QWidget* close = dialog().Find("btn_close")) close->move(width - 44, close->y());
  // Buttons are placed at fixed distances from the new right edge and 53 pixels above the asked
  // height.
  if (QWidget* cancel = dialog().Find("btn_cancel")) cancel->move(width - 194, options_.height - 53);
  if (QWidget* confirm = dialog().Find("btn_confirm")) confirm->move(width - 109, options_.height - 53);
  content->setTextFormat(Qt::RichText);
  content->setText(SpacedHtml(options_.lines));
  // The width rule leaves the text at least 20 px to spare on the right.
  content->resize(width - kCustomTextLeft - 10, content->sizeHint().height());
  return 0;
}

int ShowMessage(QWidget* owner, CustomTextOptions options) {
  CustomTextDlg dialog(std::move(options));
  // The dialog lives on the stack for the length of the modal run; its result is returned
  // unchanged.
  return dialog.DoModal(owner);
}

}  // namespace vantrel::ui
