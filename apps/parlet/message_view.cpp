/*
 * Builds and updates the widget of one chat message. A user message is a plain-text bubble with a
 * footer of version arrows, edit and copy. An assistant message stacks a collapsible reasoning
 * section, a content area of text and code blocks, a status line, and a footer with version
 * arrows, model text, copy and regenerate. The setters compare with what is already shown
 * (shown_thinking_, shown_content_, the key kept per block), so repeated calls while an answer
 * streams touch only what changed. SetHighlight clears those records to force one full re-render
 * with the search term marked.
 */
#include "message_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace parlet {
namespace {

QString Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

// Plain text as rich text with every place of `term` marked (case-insensitive).
QString Highlighted(const QString& text, const QString& term) {
  // Escapes the text around and inside each case-insensitive match and wraps each match in a
  // yellow span. It is only called here with a non-empty term.
  QString out;
  qsizetype from = 0;
  // The next search starts after the match, so matches never overlap: term "aa" in "aaa" marks
  // only the first two letters.
  for (qsizetype at; (at = text.indexOf(term, from, Qt::CaseInsensitive)) >= 0; from = at + term.size()) {
    out += text.mid(from, at - from).toHtmlEscaped();
    out += QStringLiteral("<span style=\"background:#ffe066\">") + text.mid(at, term.size()).toHtmlEscaped() +
           QStringLiteral("</span>");
  }
  out += text.mid(from).toHtmlEscaped();
  // Done after escaping so the inserted tags stay markup; the label shows rich text, where a plain
  // newline would not break the line.
  out.replace('\n', QStringLiteral("<br>"));
  return out;
}

QToolButton* FlatButton(const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  // The shared object name lets one style-sheet rule style every footer and header button.
  button->setObjectName("action");
  return button;
}

// A word-wrapped label computes its height for a width by laying its text out again;
// a long conversation has hundreds of them and asks them all on every change of one.
// This one remembers the answer until its text or the width changes.
class WrappedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  int heightForWidth(int width) const override {
    // The cache belongs to one text. A new text empties it, and below that, entries are keyed by
    // width.
    if (text() != cached_text_) {
      cached_text_ = text();
      heights_.clear();
    }
    for (const auto& [w, h] : heights_) {
      if (w == width) return h;
    }
    const int height = QLabel::heightForWidth(width);
    // With kWidths entries already held, the oldest one goes to make room for the new width.
    if (heights_.size() >= kWidths) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
  }

 protected:
  void changeEvent(QEvent* event) override {
    // A new font or style changes the layout, so the cached heights no longer hold.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
      heights_.clear();
    }
    QLabel::changeEvent(event);
  }

 private:
  static constexpr size_t kWidths = 6;  // layouts ask at a few widths (scroll bar on, off, …)
  mutable QString cached_text_;
  mutable std::vector<std::pair<int, int>> heights_;
};

QLabel* TextLabel(QWidget* parent) {
  auto* label = new WrappedLabel(parent);
  label->setWordWrap(true);
  // Lets links be clicked and opened outside the app. Labels that hold plain text narrow this to
  // mouse selection.
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  label->setOpenExternalLinks(true);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return label;
}

// Tables as Qt writes them are cramped: give the cells room and a light grid. Paragraphs
// (and tables) get a paragraph's space below them, as Markdown viewers show them.
QString StyledHtml(QString html) {
  // Only an exact match of these strings changes; HTML written any other way passes through
  // unchanged.
  html.replace(QStringLiteral("<table border=\"1\" cellspacing=\"2\">"),
               QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" "
                              "style=\"border-color:#d0d7de; border-style:solid; margin-bottom:10px;\">"));
  html.replace(QStringLiteral("<p style=\"margin-top:0px; margin-bottom:0px;"),
               QStringLiteral("<p style=\"margin-top:0px; margin-bottom:10px;"));
  return html;
}

}  // namespace

MessageView::MessageView(bool from_user, QWidget* parent) : QFrame(parent), from_user_(from_user) {
  setObjectName("message");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 6, 0, 6);
  outer->setSpacing(4);
  auto* footer_row = new QHBoxLayout();
  footer_row->setSpacing(2);
  // The copy button and the version widgets are made before the branch because both layouts use
  // them.
  copy_ = FlatButton(tr("复制"), this);
  connect(copy_, &QToolButton::clicked, this, &MessageView::CopyRequested);
  previous_ = FlatButton(QStringLiteral("‹"), this);
  previous_->setAccessibleName(tr("上一个版本"));
  next_ = FlatButton(QStringLiteral("›"), this);
  next_->setAccessibleName(tr("下一个版本"));
  version_ = new QLabel(this);
  version_->setObjectName("footer");
  connect(previous_, &QToolButton::clicked, this, [this] { emit VersionRequested(-1); });
  connect(next_, &QToolButton::clicked, this, [this] { emit VersionRequested(+1); });
  // Adds the same three widgets to either row. The user row puts them after a stretch, on the
  // right; the assistant row puts them first.
  auto add_versions = [this](QHBoxLayout* row) {
    row->addWidget(previous_);
    row->addWidget(version_);
    row->addWidget(next_);
  };
  // One version of one hides the arrows until a message has more than one version.
  SetVersions(1, 1);

  if (from_user_) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* bubble = new QFrame(this);
    bubble->setObjectName("userBubble");
    auto* bubble_layout = new QVBoxLayout(bubble);
    bubble_layout->setContentsMargins(14, 10, 14, 10);
    user_text_ = TextLabel(bubble);
    user_text_->setTextFormat(Qt::PlainText);
    user_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bubble_layout->addWidget(user_text_);
    // The stretch added before the bubble, together with this cap, right-aligns user messages.
    bubble->setMaximumWidth(620);
    row->addWidget(bubble);
    outer->addLayout(row);
    edit_ = FlatButton(tr("编辑"), this);
    connect(edit_, &QToolButton::clicked, this, &MessageView::EditRequested);
    footer_row->addStretch(1);
    add_versions(footer_row);
    footer_row->addWidget(edit_);
    footer_row->addWidget(copy_);
    outer->addLayout(footer_row);
    // Returning here means the reasoning, content, status, footer and regenerate widgets are never
    // made for a user message. The setters below test those pointers before use.
    return;
  }

  reasoning_toggle_ = new QToolButton(this);
  reasoning_toggle_->setObjectName("reasoningToggle");
  reasoning_toggle_->setCheckable(true);
  reasoning_toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  reasoning_toggle_->setArrowType(Qt::RightArrow);
  reasoning_toggle_->setAutoRaise(true);
  reasoning_toggle_->setCursor(Qt::PointingHandCursor);
  reasoning_frame_ = new QFrame(this);
  reasoning_frame_->setObjectName("reasoning");
  auto* reasoning_layout = new QVBoxLayout(reasoning_frame_);
  reasoning_layout->setContentsMargins(12, 2, 4, 2);
  reasoning_text_ = TextLabel(reasoning_frame_);
  reasoning_text_->setObjectName("reasoningText");
  reasoning_text_->setTextFormat(Qt::PlainText);
  reasoning_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  reasoning_layout->addWidget(reasoning_text_);
  connect(reasoning_toggle_, &QToolButton::toggled, this, [this](bool open) {
    reasoning_frame_->setVisible(open);
    reasoning_toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });
  // The reasoning toggle stays hidden until SetTexts sees non-empty reasoning.
  reasoning_toggle_->hide();
  reasoning_frame_->hide();
  outer->addWidget(reasoning_toggle_, 0, Qt::AlignLeft);
  outer->addWidget(reasoning_frame_);

  content_ = new QWidget(this);
  content_layout_ = new QVBoxLayout(content_);
  content_layout_->setContentsMargins(0, 0, 0, 0);
  content_layout_->setSpacing(8);
  outer->addWidget(content_);

  status_ = new QLabel(this);
  status_->setObjectName("status");
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->hide();
  outer->addWidget(status_);

  footer_ = new QLabel(this);
  footer_->setObjectName("footer");
  regenerate_ = FlatButton(tr("重新生成"), this);
  regenerate_->hide();
  connect(regenerate_, &QToolButton::clicked, this, &MessageView::RegenerateRequested);
  add_versions(footer_row);
  footer_row->addWidget(footer_);
  footer_row->addStretch(1);
  footer_row->addWidget(copy_);
  footer_row->addWidget(regenerate_);
  outer->addLayout(footer_row);
}

void MessageView::SetHighlight(const QString& term) {
  if (term == highlight_) return;
  highlight_ = term;
  // Unpolish and polish make the style sheet re-read the changed "found" property.
  setProperty("found", !term.isEmpty());
  style()->unpolish(this);
  style()->polish(this);
  // Every block is rendered again, with or without the marks.
  const std::string content = shown_content_;
  shown_content_.clear();
  for (ShownBlock& block : blocks_) block.text.clear();
  SetTexts(shown_thinking_, content);
}

void MessageView::SetTexts(const std::string& thinking, const std::string& content) {
  // User text is set on every call, without comparison.
  if (from_user_) {
    shown_content_ = content;
    if (highlight_.isEmpty()) {
      user_text_->setTextFormat(Qt::PlainText);
      user_text_->setText(QString::fromStdString(content));
    } else {
      user_text_->setTextFormat(Qt::RichText);
      user_text_->setText(Highlighted(QString::fromStdString(content), highlight_));
      // While marked, the accessible name keeps the plain content so screen readers get no markup.
      user_text_->setAccessibleName(QString::fromStdString(content));
    }
    return;
  }
  if (thinking != shown_thinking_) {
    shown_thinking_ = thinking;
    reasoning_text_->setText(Trimmed(thinking));
    // The toggle appears only for reasoning that is not just whitespace, and the frame then
    // follows the toggle's checked state.
    const bool any = !Trimmed(thinking).isEmpty();
    reasoning_toggle_->setVisible(any);
    if (!any)
      reasoning_frame_->hide();
    else
      reasoning_frame_->setVisible(reasoning_toggle_->isChecked());
  }
  if (content != shown_content_) {
    shown_content_ = content;
    RenderContent(content);
  }
}

void MessageView::SetThinkingState(bool thinking, int seconds) {
  if (from_user_) return;
  const bool was = thinking_now_;
  thinking_now_ = thinking;
  reasoning_toggle_->setText(thinking ? tr("思考中…") : tr("已深度思考（用时 %1 秒）").arg(seconds));
  // Opens the reasoning when thinking starts and closes it when thinking ends. Only these
  // transitions act, so a toggle the user changes while thinking continues is kept.
  if (thinking && !was) reasoning_toggle_->setChecked(true);
  if (!thinking && was) reasoning_toggle_->setChecked(false);
  reasoning_frame_->setVisible(reasoning_toggle_->isVisible() && reasoning_toggle_->isChecked());
}

void MessageView::SetStatus(const QString& text, bool error) {
  if (!status_) return;
  // Re-polished so the "error" property selector applies. Only the error style gets inner margins.
  status_->setProperty("error", error);
  status_->style()->unpolish(status_);
  status_->style()->polish(status_);
  status_->setContentsMargins(error ? QMargins(10, 8, 10, 8) : QMargins());
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

void MessageView::SetFooter(const QString& text) {
  if (footer_) footer_->setText(text);
}

void MessageView::SetRegenerateVisible(bool visible) {
  if (regenerate_) regenerate_->setVisible(visible);
}

void MessageView::SetVersions(int version, int versions) {
  const bool any = versions > 1;
  previous_->setVisible(any);
  version_->setVisible(any);
  next_->setVisible(any);
  if (!any) return;
  // Shown as "2/3". For version 1 of 3, previous is disabled and next is enabled.
  version_->setText(QStringLiteral("%1/%2").arg(version).arg(versions));
  version_->setAccessibleName(tr("第 %1 个版本，共 %2 个").arg(version).arg(versions));
  previous_->setEnabled(version > 1);
  next_->setEnabled(version < versions);
}

void MessageView::SetActionsEnabled(bool enabled) {
  if (regenerate_) regenerate_->setEnabled(enabled);
  if (edit_) edit_->setEnabled(enabled);
  // Disabling also disables the arrows. Enabling again leaves them as they are until SetVersions
  // sets them.
  if (!enabled) {
    previous_->setEnabled(false);
    next_->setEnabled(false);
  }
}

void MessageView::SetActionsVisible(bool visible) {
  copy_->setVisible(visible);
  if (edit_) edit_->setVisible(visible);
  // Regenerate is only hidden here; SetRegenerateVisible is what shows it.
  if (!visible && regenerate_) regenerate_->hide();
}

void MessageView::RenderContent(const std::string& content) {
  const std::vector<MarkdownBlock> blocks = SplitCodeBlocks(content);
  size_t i = 0;
  for (; i < blocks.size(); ++i) {
    // The key joins language and text, so a change of a code block's language also counts as a
    // change.
    const std::string key = blocks[i].language + '\n' + blocks[i].text;
    // A block of the same kind at the same position reuses its widget and is refilled only when
    // its key differs. While an answer streams, usually only the growing last block is refilled.
    if (i < blocks_.size() && blocks_[i].kind == blocks[i].kind) {
      if (blocks_[i].text != key) UpdateBlock(blocks_[i].widget, blocks[i]);
      blocks_[i].text = key;
      continue;
    }
    // At the first block whose kind differs, that widget and all later ones go and new ones are
    // built. Example: text, code becoming text, text, code keeps the first widget and rebuilds the
    // other two.
    while (blocks_.size() > i) {
      delete blocks_.back().widget;
      blocks_.pop_back();
    }
    QWidget* widget = MakeBlock(blocks[i]);
    content_layout_->addWidget(widget);
    blocks_.push_back({blocks[i].kind, widget, key});
    UpdateBlock(widget, blocks[i]);
  }
  // Widgets beyond the new number of blocks are removed.
  while (blocks_.size() > i) {
    delete blocks_.back().widget;
    blocks_.pop_back();
  }
}

// A text block is a rich-text label. A code block is a frame with a header (language label and
// copy button) above a monospaced plain-text label. UpdateBlock finds those labels by the names
// "codeLanguage" and "codeText".
QWidget* MessageView::MakeBlock(const MarkdownBlock& block) {
  if (block.kind == MarkdownBlock::Kind::kText) {
    auto* label = TextLabel(content_);
    label->setObjectName("answerText");
    label->setTextFormat(Qt::RichText);
    return label;
  }
  auto* frame = new QFrame(content_);
  frame->setObjectName("codeBlock");
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QFrame(frame);
  header->setObjectName("codeHeader");
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(12, 2, 4, 2);
  auto* language = new QLabel(header);
  language->setObjectName("codeLanguage");
  auto* copy = FlatButton(tr("复制"), header);
  copy->setObjectName("codeCopy");
  header_layout->addWidget(language);
  header_layout->addStretch(1);
  header_layout->addWidget(copy);
  auto* code = TextLabel(frame);
  code->setObjectName("codeText");
  code->setTextFormat(Qt::PlainText);
  code->setWordWrap(true);
  code->setTextInteractionFlags(Qt::TextSelectableByMouse);
  code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  code->setContentsMargins(12, 8, 12, 10);
  layout->addWidget(header);
  layout->addWidget(code);
  // The lambda reads the label's current text, so later updates of the block are what gets copied.
  // Using the label as context ends the connection with it.
  connect(copy, &QToolButton::clicked, code, [code] { QApplication::clipboard()->setText(code->text()); });
  return frame;
}

void MessageView::UpdateBlock(QWidget* widget, const MarkdownBlock& block) {
  if (block.kind == MarkdownBlock::Kind::kText) {
    auto* label = static_cast<QLabel*>(widget);
    label->ensurePolished();  // the style sheet's font, also for a view not shown yet
    QTextDocument document;
    document.setDefaultFont(label->font());
    // The math is made readable first and then parsed as GitHub Markdown, with raw HTML not
    // interpreted.
    document.setMarkdown(QString::fromStdString(ReadableMath(block.text)),
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                         QTextDocument::MarkdownNoHTML));
    if (!highlight_.isEmpty()) {
      QTextCharFormat mark;
      mark.setBackground(QColor(0xff, 0xe0, 0x66));
      // The default flags search case-insensitively. Each search resumes at the previous match's
      // cursor, and the same yellow as Highlighted is merged into every match.
      for (QTextCursor at = document.find(highlight_); !at.isNull(); at = document.find(highlight_, at)) {
        at.mergeCharFormat(mark);
      }
    }
    label->setText(StyledHtml(document.toHtml()));
    // The accessible name is the rendered plain text, not the HTML.
    label->setAccessibleName(document.toPlainText());
    return;
  }
  widget->findChild<QLabel*>("codeLanguage")
      ->setText(block.language.empty() ? QStringLiteral("code") : QString::fromStdString(block.language));
  auto* code = widget->findChild<QLabel*>("codeText");
  code->setText(QString::fromStdString(block.text));
}

}  // namespace parlet
