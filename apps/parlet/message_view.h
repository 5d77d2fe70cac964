#pragma once
// One message of the conversation on screen. A question: its text in a bubble, with
// "编辑" and "复制". An answer: the collapsible reasoning block, the Markdown answer
// (code blocks with their language and a "复制" button), a status line ("模型加载中…"
// or what went wrong) and a footer with the speed and "复制" / "重新生成". Either shows
// "‹ 2/3 ›" when it has other versions.
#include <QFrame>
#include <QString>
#include <vector>

#include "markdown_blocks.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace parlet {

class MessageView : public QFrame {
  Q_OBJECT
 public:
  MessageView(bool from_user, QWidget* parent = nullptr);

  // Re-renders the texts (cheap when little changed).
  void SetTexts(const std::string& thinking, const std::string& content);
  // Marks every place of `term` in the text (a search's match); empty: none.
  void SetHighlight(const QString& term);
  // Reasoning header: while `thinking` "思考中…" and open; afterwards the time and closed.
  void SetThinkingState(bool thinking, int seconds);
  void SetStatus(const QString& text, bool error);
  void SetFooter(const QString& text);
  void SetRegenerateVisible(bool visible);
  // "‹ version/versions ›", shown when there is more than one.
  void SetVersions(int version, int versions);
  // Editing, regenerating and versions (copying always works).
  void SetActionsEnabled(bool enabled);
  // Hidden while the answer streams.
  void SetActionsVisible(bool visible);

 signals:
  void CopyRequested();
  void RegenerateRequested();
  void EditRequested();
  void VersionRequested(int step);  // -1: the previous version, +1: the next

 private:
  void RenderContent(const std::string& content);
  QWidget* MakeBlock(const MarkdownBlock& block);
  void UpdateBlock(QWidget* widget, const MarkdownBlock& block);

  bool from_user_;
  QLabel* user_text_ = nullptr;
  QToolButton* reasoning_toggle_ = nullptr;
  QFrame* reasoning_frame_ = nullptr;
  QLabel* reasoning_text_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;
  struct ShownBlock {
    MarkdownBlock::Kind kind;
    QWidget* widget;
    std::string text;  // what the widget shows now, to skip unchanged blocks
  };
  std::vector<ShownBlock> blocks_;
  QLabel* status_ = nullptr;
  QLabel* footer_ = nullptr;
  QToolButton* copy_ = nullptr;
  QToolButton* regenerate_ = nullptr;
  QToolButton* edit_ = nullptr;
  QToolButton* previous_ = nullptr;
  QLabel* version_ = nullptr;
  QToolButton* next_ = nullptr;
  std::string shown_thinking_;
  std::string shown_content_;
  QString highlight_;
  bool thinking_now_ = false;
};

}  // namespace parlet
