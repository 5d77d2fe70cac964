/*
 * Builds the chat window's sidebar and chat pane and connects the Ollama client's stream callbacks
 * to a ConversationController. The window is that controller's observer: the controller calls back
 * when the conversation list, the shown conversation, its messages, the streaming state or the
 * store state change, and the window redraws from what the controller holds. Token-by-token
 * updates are collected in a set and drawn together when a short single-shot timer fires. Stored
 * failure codes and store errors are turned into user-facing text. Key presses in the question box
 * and the conversation list are handled by an event filter, alongside window-wide shortcuts.
 */
#include "main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "machine.h"
#include "message_list.h"
#include "message_view.h"
#include "ollama_api.h"
#include "settings_dialog.h"
#include "trace.h"

namespace parlet {
namespace {

// A burst of MessageUpdated calls starts this single-shot timer once, so all rows changed within
// 80 ms are redrawn in one RenderPending pass.
constexpr int kRenderIntervalMs = 80;
// Drives conversation_->Tick() four times a second for as long as the window exists.
constexpr int kTickIntervalMs = 250;

// The model picker asks Ollama again each time it opens.
class ModelPicker : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Runs just before the popup opens, so the list can be refreshed first; when left empty the
  // popup simply opens.
  std::function<void()> opening;
  void showPopup() override {
    if (opening) opening();
    QComboBox::showPopup();
  }
};

// Returns an empty string when either figure is zero or negative, so the footer leaves the speed
// out. A ChatDone is filled in only to reuse its TokensPerSecond formula, and the rate is printed
// with one decimal.
QString Speed(const StoredMessage& message) {
  if (message.eval_duration <= 0 || message.eval_count <= 0) return {};
  ChatDone done;
  done.eval_count = message.eval_count;
  done.eval_duration = message.eval_duration;
  return QStringLiteral("%1 tokens/s").arg(done.TokensPerSecond(), 0, 'f', 1);
}

// The static timer is started on the first call and shared by every clock made later. The first
// function gives milliseconds since then on a steady clock, the second gives wall-clock seconds
// since the epoch; neither lambda needs a capture because the timer is static.
ConversationClock SystemClock() {
  static QElapsedTimer steady;
  if (!steady.isValid()) steady.start();
  return {[] { return steady.elapsed(); }, [] { return QDateTime::currentSecsSinceEpoch(); }};
}

}  // namespace

// The words for a stored failure: a cause code, or the text an older Parlet stored.
static QString FailureText(const StoredMessage& message, const std::string& base_url) {
  // For kNone, the raw stored error string is returned, so a message with no error yields an empty
  // string, which ShowMessage treats as no failure. The unreachable case names the client's
  // current base URL, not a stored one.
  const QString detail = QString::fromStdString(message.error_detail);
  switch (FailureFromCode(message.error)) {
    case ChatFailure::kModelMissing:
      return MainWindow::tr(
                 "模型“%1”还没有下载到本机。请打开 Vantrel，在“下载模型”对话框中下载它，然后再试。")
          .arg(QString::fromStdString(message.model));
    case ChatFailure::kUnreachable:
      return MainWindow::tr("无法连接到 Ollama（%1）。请确认 Ollama 正在运行，然后再试。")
          .arg(QString::fromStdString(base_url));
    case ChatFailure::kCutOff:
      return MainWindow::tr("与 Ollama 的连接中断：%1").arg(detail);
    case ChatFailure::kMemory:
      return MainWindow::tr("内存不足，模型无法运行：%1。请换用更小的模型或减小上下文长度。").arg(detail);
    case ChatFailure::kServer:
      return MainWindow::tr("Ollama 出错：%1").arg(detail);
    case ChatFailure::kNone:
      break;
  }
  return QString::fromStdString(message.error);
}

// The words for a store failure's cause.
static QString StoreFailureText(const StoreError& error) {
  // kOther and kNone both fall through to the bare detail text.
  const QString detail = QString::fromStdString(error.detail);
  switch (error.cause) {
    case StoreFailure::kDiskFull:
      return MainWindow::tr("磁盘已满");
    case StoreFailure::kReadOnly:
      return MainWindow::tr("文件或文件夹只读（%1）").arg(detail);
    case StoreFailure::kBusy:
      return MainWindow::tr("文件被其他程序占用");
    case StoreFailure::kDamaged:
      return MainWindow::tr("文件已损坏（%1）").arg(detail);
    case StoreFailure::kNewer:
      return MainWindow::tr("它由更新版本的 Parlet 写入");
    case StoreFailure::kOther:
    case StoreFailure::kNone:
      break;
  }
  return detail;
}

// The widgets are built before the controller is created because the controller's observer calls
// go straight to them. Chat options are set before any send can happen.
MainWindow::MainWindow(ConfigFile& config, ConfigState config_state, std::unique_ptr<HistoryStore> store,
                       const QString& store_notice, OllamaClient& client)
    : config_(config), store_(std::move(store)), client_(client), store_notice_(store_notice) {
  setWindowTitle(QStringLiteral("Parlet"));
  resize(1100, 760);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(BuildSidebar());
  splitter->addWidget(BuildChatPane());
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({250, 850});
  splitter->setChildrenCollapsible(false);
  setCentralWidget(splitter);
  ApplyStyle();

  // The timer is single-shot and is only started when idle, so a steady stream still renders every
  // 80 ms instead of being pushed back by each new delta.
  render_timer_.setSingleShot(true);
  render_timer_.setInterval(kRenderIntervalMs);
  connect(&render_timer_, &QTimer::timeout, this, &MainWindow::RenderPending);

  // With a damaged config the defaults are used, and the notice is shown through ShowNotices
  // below.
  if (config_state == ConfigState::kDamaged) {
    config_notice_ = tr("配置文件 %1 无法读取，已使用默认设置；修改的设置不会被保存。")
                         .arg(QString::fromStdString(config_.path()));
  }

  // The observer base is private, but the conversion is allowed inside a member function.
  ConversationObserver& observer = *this;
  conversation_ = std::make_unique<ConversationController>(*store_, client_, observer, SystemClock());
  conversation_->SetChatOptions(config_.settings(), NumCtx());
  // Deltas are forwarded with their stream id; the controller decides which message a stream
  // belongs to.
  client_.on_reply = [this](uint64_t stream, const ReplyDelta& delta) {
    trace::DeltaReceived();
    conversation_->OnReply(stream, delta);
  };
  // Placement is requested only for an answer that finished normally, so stopped or failed streams
  // get no placement label.
  client_.on_reply_end = [this](uint64_t stream, const ChatEnd& end) {
    conversation_->OnReplyEnd(stream, end);
    trace::StreamFinished();
    if (end.done) ShowPlacement(stream);
  };
  tick_timer_.setInterval(kTickIntervalMs);
  connect(&tick_timer_, &QTimer::timeout, this, [this] { conversation_->Tick(); });
  tick_timer_.start();
  // Fires once a second while running; RetryCountdown handles each tick.
  retry_timer_.setInterval(1000);
  connect(&retry_timer_, &QTimer::timeout, this, &MainWindow::RetryCountdown);

  // Keyboard: a new conversation, search, stop, copy the last answer.
  auto shortcut = [this](const QKeySequence& keys, auto action) {
    // Each shortcut is parented to the window with window context, so it fires whichever child has
    // focus.
    auto* made = new QShortcut(keys, this);
    made->setContext(Qt::WindowShortcut);
    connect(made, &QShortcut::activated, this, action);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
    CancelEdit();
    conversation_->NewConversation();
    input_->setFocus();
  });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
    search_->setFocus();
    search_->selectAll();
  });
  // Escape stops a running answer first; otherwise it clears a non-empty search; in any other case
  // it does nothing.
  shortcut(QKeySequence(Qt::Key_Escape), [this] {
    if (conversation_->streaming()) {
      trace::StopClicked();
      conversation_->Stop();
    } else if (!search_->text().isEmpty()) {
      search_->clear();
    }
  });
  shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] { CopyLastAnswer(); });

  // Start-up order: notices, the filled conversation list, a blank conversation, then a request
  // for Ollama's models.
  ShowNotices();
  ConversationsChanged();
  conversation_->NewConversation();
  RefreshModels();
}

// The client callbacks are cleared first so a reply arriving during teardown cannot reach a
// controller that is gone. The controller is then destroyed before any other member.
MainWindow::~MainWindow() {
  client_.on_reply = nullptr;
  client_.on_reply_end = nullptr;
  conversation_.reset();
}

QWidget* MainWindow::BuildSidebar() {
  auto* sidebar = new QFrame(this);
  sidebar->setObjectName("sidebar");
  sidebar->setMinimumWidth(200);
  auto* layout = new QVBoxLayout(sidebar);
  layout->setContentsMargins(12, 14, 12, 12);
  auto* brand = new QLabel(QStringLiteral("Parlet"), sidebar);
  brand->setObjectName("brand");
  auto* add = new QPushButton(tr("＋ 新对话"), sidebar);
  add->setObjectName("newChat");
  add->setCursor(Qt::PointingHandCursor);
  connect(add, &QPushButton::clicked, this, [this] {
    CancelEdit();
    conversation_->NewConversation();
    input_->setFocus();
  });
  conversations_ = new QListWidget(sidebar);
  conversations_->setObjectName("conversations");
  conversations_->setAccessibleName(tr("对话列表"));
  conversations_->setContextMenuPolicy(Qt::CustomContextMenu);
  conversations_->setTextElideMode(Qt::ElideRight);
  // Only a single selected item counts, and choosing the already shown conversation is ignored.
  // Open is timed so the trace records how long loading took and how many messages it produced.
  connect(conversations_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> chosen = conversations_->selectedItems();
    if (chosen.size() != 1) return;
    const int64_t id = chosen.front()->data(Qt::UserRole).toLongLong();
    if (id == conversation_->current()) return;
    CancelEdit();
    QElapsedTimer clock;
    clock.start();
    conversation_->Open(id);
    trace::OpenStarted(list_->viewport(), static_cast<int>(conversation_->messages().size()),
                       clock.nsecsElapsed() / 1e6);
  });
  connect(conversations_, &QListWidget::customContextMenuRequested, this, &MainWindow::ShowConversationMenu);
  // Lets eventFilter handle F2, Delete and the menu key on the list.
  conversations_->installEventFilter(this);
  search_ = new QLineEdit(sidebar);
  search_->setObjectName("searchField");
  search_->setAccessibleName(tr("搜索对话"));
  search_->setPlaceholderText(tr("搜索全部对话（Ctrl+F）"));
  search_->setClearButtonEnabled(true);
  // Each keystroke restarts this 150 ms single-shot timer, so RunSearch runs once, after typing
  // pauses.
  search_timer_.setSingleShot(true);
  search_timer_.setInterval(150);
  connect(search_, &QLineEdit::textChanged, this, [this] { search_timer_.start(); });
  connect(&search_timer_, &QTimer::timeout, this, &MainWindow::RunSearch);
  hits_ = new QListWidget(sidebar);
  hits_->setObjectName("searchHits");
  hits_->setAccessibleName(tr("搜索结果"));
  hits_->setWordWrap(true);
  hits_->hide();
  connect(hits_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OpenHit(hits_->row(item)); });
  // Selecting a hit also opens it, so arrow keys walk through the results without pressing Enter.
  connect(hits_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> chosen = hits_->selectedItems();
    if (chosen.size() == 1) OpenHit(hits_->row(chosen.front()));
  });
  layout->addWidget(brand);
  layout->addWidget(add);
  layout->addWidget(search_);
  layout->addWidget(conversations_, 1);
  layout->addWidget(hits_, 1);
  return sidebar;
}

QWidget* MainWindow::BuildChatPane() {
  auto* pane = new QWidget(this);
  pane->setObjectName("chatPane");
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* top = new QFrame(pane);
  top->setObjectName("topBar");
  auto* top_layout = new QHBoxLayout(top);
  top_layout->setContentsMargins(20, 10, 14, 10);
  title_ = new QLabel(top);
  title_->setObjectName("title");
  // The picker asks for the model list again every time it is opened.
  auto* picker = new ModelPicker(top);
  picker->opening = [this] { RefreshModels(); };
  models_ = picker;
  models_->setAccessibleName(tr("模型"));
  models_->setMinimumWidth(200);
  connect(models_, &QComboBox::currentIndexChanged, this, &MainWindow::ModelChosen);
  export_ = new QToolButton(top);
  export_->setText(tr("导出"));
  export_->setObjectName("action");
  export_->setPopupMode(QToolButton::InstantPopup);
  auto* export_menu = new QMenu(export_);
  export_menu->addAction(tr("导出为 Markdown…"), this, [this] { Export(conversation_->current(), true); });
  export_menu->addAction(tr("导出为 JSON…"), this, [this] { Export(conversation_->current(), false); });
  export_->setMenu(export_menu);
  // Kept hidden until a saved conversation (current id other than 0) is shown.
  export_->hide();
  auto* settings = new QToolButton(top);
  settings->setText(tr("设置"));
  settings->setObjectName("action");
  connect(settings, &QToolButton::clicked, this, &MainWindow::OpenSettings);
  top_layout->addWidget(title_, 1);
  top_layout->addWidget(models_);
  top_layout->addWidget(export_);
  top_layout->addWidget(settings);
  layout->addWidget(top);

  notice_ = new QLabel(pane);
  notice_->setObjectName("notice");
  notice_->setWordWrap(true);
  layout->addWidget(notice_);

  welcome_ = new QLabel(tr("有什么可以帮你的？"), pane);
  welcome_->setObjectName("welcome");
  welcome_->setAlignment(Qt::AlignCenter);
  layout->addWidget(welcome_, 1);
  list_ = new MessageList(pane);
  list_->setObjectName("scroll");
  list_->setAccessibleName(tr("消息"));
  // The list builds row widgets lazily: make creates one for an index, fill loads it with the
  // message, and estimate sizes rows that have not been built yet.
  list_->make = [this](size_t index) { return MakeView(index); };
  list_->fill = [this](QWidget* widget, size_t index) {
    ShowMessage(static_cast<MessageView*>(widget), index);
  };
  list_->estimate = [this](size_t index, int width) { return EstimateHeight(index, width); };
  layout->addWidget(list_, 1);
  list_->hide();

  auto* bottom = new QFrame(pane);
  bottom->setObjectName("inputBar");
  auto* bottom_layout = new QVBoxLayout(bottom);
  bottom_layout->setContentsMargins(24, 8, 24, 16);
  auto* edit_row = new QHBoxLayout();
  // Shown only while a message is being edited; see EditMessage and CancelEdit.
  edit_banner_ = new QLabel(tr("正在编辑一条消息：发送后成为它的新版本，原来的版本仍然保留。"), bottom);
  edit_banner_->setObjectName("editBanner");
  cancel_edit_ = new QPushButton(tr("取消编辑"), bottom);
  connect(cancel_edit_, &QPushButton::clicked, this, &MainWindow::CancelEdit);
  edit_row->addWidget(edit_banner_, 1);
  edit_row->addWidget(cancel_edit_);
  edit_banner_->hide();
  cancel_edit_->hide();
  bottom_layout->addLayout(edit_row);
  auto* input_row = new QHBoxLayout();
  input_ = new QPlainTextEdit(bottom);
  input_->setObjectName("input");
  input_->setAccessibleName(tr("输入消息"));
  input_->setPlaceholderText(tr("输入消息，Enter 发送，Shift+Enter 换行"));
  input_->setFixedHeight(84);
  // Lets eventFilter take Enter, Escape and Up in the question box.
  input_->installEventFilter(this);
  send_ = new QPushButton(tr("发送"), bottom);
  send_->setObjectName("send");
  send_->setCursor(Qt::PointingHandCursor);
  send_->setMinimumSize(84, 40);
  connect(send_, &QPushButton::clicked, this, &MainWindow::SendOrStop);
  input_row->addWidget(input_, 1);
  input_row->addWidget(send_, 0, Qt::AlignBottom);
  bottom_layout->addLayout(input_row);
  layout->addWidget(bottom);
  return pane;
}

void MainWindow::ApplyStyle() {
  // The style sheet is read from the Qt resource; if it cannot be opened, the default look stays.
  QFile style(QStringLiteral(":/parlet/parlet.qss"));
  if (style.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(style.readAll()));
}

// In the question box, Enter without Shift sends, and while an answer streams it is swallowed
// without stopping anything. Escape cancels an edit and clears the box, but only in edit mode. Up
// on an empty box edits the last question. In the conversation list, F2 and Delete act and then
// still fall through to the base filter; the menu key is consumed.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == input_ && enter && !(key->modifiers() & Qt::ShiftModifier)) {
      if (!conversation_->streaming()) SendOrStop();
      return true;
    }
    if (watched == input_ && key->key() == Qt::Key_Escape && editing_ != SIZE_MAX) {
      CancelEdit();
      input_->clear();
      return true;
    }
    if (watched == input_ && key->key() == Qt::Key_Up && input_->toPlainText().isEmpty()) {
      EditLastQuestion();
      return true;
    }
    if (watched == conversations_ && conversations_->currentItem()) {
      const int64_t id = conversations_->currentItem()->data(Qt::UserRole).toLongLong();
      if (key->key() == Qt::Key_F2) RenameConversation(id);
      if (key->key() == Qt::Key_Delete) DeleteConversation(id);
      // The menu key (or Shift+F10) opens the current conversation's menu.
      if (key->key() == Qt::Key_Menu ||
          (key->key() == Qt::Key_F10 && (key->modifiers() & Qt::ShiftModifier))) {
        // visualItemRect is in viewport coordinates, the same ones ShowConversationMenu passes to
        // itemAt.
        ShowConversationMenu(conversations_->visualItemRect(conversations_->currentItem()).center());
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ----------------------------------------------------------------------------- notices

void MainWindow::ShowNotices() {
  // Gathers the config, history-open and Ollama notices, then adds a store error if the controller
  // reports one. The wording depends on whether unsaved answers are waiting to be retried.
  QStringList notices;
  for (const QString& notice : {config_notice_, store_notice_, ollama_notice_}) {
    if (!notice.isEmpty()) notices << notice;
  }
  // conversation_ is checked because it may be null; the temporary StoreError bound to the
  // reference lives until the end of the if statement.
  if (const StoreError& error = conversation_ ? conversation_->store_error() : StoreError{}; error) {
    notices << (conversation_->has_unsaved()
                    ? tr("聊天记录无法保存：%1。未保存的回答仍在窗口中，每隔几秒会重试。")
                          .arg(StoreFailureText(error))
                    : tr("聊天记录无法保存：%1。问题没有发送，仍在输入框中；腾出空间后再发送。")
                          .arg(StoreFailureText(error)));
  }
  // The label is hidden when there is nothing to say.
  notice_->setText(notices.join('\n'));
  notice_->setVisible(!notices.isEmpty());
}

void MainWindow::StoreStateChanged() { ShowNotices(); }

// ---------------------------------------------------------------------- conversations

void MainWindow::ConversationsChanged() {
  // Blocks selection signals so that clearing and re-selecting here does not open a conversation.
  const QSignalBlocker block(conversations_);
  conversations_->clear();
  QElapsedTimer clock;
  clock.start();
  for (const ConversationSummary& summary : conversation_->conversations()) {
    const QString title = QString::fromStdString(summary.title);
    // A conversation whose answer is still coming is marked, wherever the view is.
    const bool streaming = conversation_->IsStreaming(summary.id);
    // A conversation whose answer is still streaming gets a dot prefix and a tooltip note.
    auto* item = new QListWidgetItem(streaming ? QStringLiteral("● ") + title : title, conversations_);
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(summary.id));
    item->setToolTip(streaming ? tr("%1（正在回答）").arg(title) : title);
    if (summary.id == conversation_->current()) conversations_->setCurrentItem(item);
  }
  trace::ListLoaded(static_cast<int>(conversation_->conversations().size()), clock.nsecsElapsed() / 1e6);
}

// Pending row indexes belong to the previously shown conversation, so they are dropped before the
// list is reset.
void MainWindow::ConversationShown() {
  pending_render_.clear();
  highlight_index_ = SIZE_MAX;  // a search's mark belongs to the message it jumped to
  const int64_t current = conversation_->current();
  title_->setText(current ? QString::fromStdString(conversation_->title()) : tr("新对话"));
  {
    const QSignalBlocker block(conversations_);
    // Id 0 is the unsaved new conversation, so no row is selected and there is no current item.
    if (current == 0) conversations_->clearSelection();
    for (int i = 0; i < conversations_->count(); ++i) {
      if (conversations_->item(i)->data(Qt::UserRole).toLongLong() == current) {
        conversations_->setCurrentRow(i);
      }
    }
    if (current == 0) conversations_->setCurrentItem(nullptr);
  }
  const auto& shown = conversation_->messages();
  welcome_->setVisible(shown.empty());
  list_->setVisible(!shown.empty());
  export_->setVisible(current != 0);
  list_->Reset(shown.size());
  // The picker follows the model of the last message when it is listed; findText returns -1
  // otherwise and the picker is left alone.
  if (!shown.empty() && !shown.back().message.model.empty()) {
    const int index = models_->findText(QString::fromStdString(shown.back().message.model));
    if (index >= 0) models_->setCurrentIndex(index);
  }
  UpdateActions();
}

// The dialog is prefilled with the stored title, and the input is trimmed. Cancel or a blank name
// does nothing. The heading changes only if the rename succeeded and the renamed conversation is
// the one shown.
void MainWindow::RenameConversation(int64_t id) {
  QString current;
  for (const ConversationSummary& summary : conversation_->conversations()) {
    if (summary.id == id) current = QString::fromStdString(summary.title);
  }
  bool ok = false;
  const QString title =
      QInputDialog::getText(this, tr("重命名对话"), tr("新的名称："), QLineEdit::Normal, current, &ok)
          .trimmed();
  if (!ok || title.isEmpty()) return;
  if (conversation_->Rename(id, title.toStdString()) && id == conversation_->current())
    title_->setText(title);
}

void MainWindow::DeleteConversation(int64_t id) {
  const auto answer = QMessageBox::question(this, tr("删除对话"), tr("删除这个对话及其全部消息？"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // An edit in progress points at a row of the shown conversation, so it is dropped before that
  // conversation goes.
  if (id == conversation_->current()) CancelEdit();
  conversation_->Delete(id);
}

// A click that is not on an item opens nothing. The actions capture the id by value, and exec
// blocks until the menu closes.
void MainWindow::ShowConversationMenu(const QPoint& at) {
  QListWidgetItem* item = conversations_->itemAt(at);
  if (!item) return;
  const int64_t id = item->data(Qt::UserRole).toLongLong();
  QMenu menu(this);
  menu.addAction(tr("重命名"), this, [this, id] { RenameConversation(id); });
  menu.addAction(tr("导出为 Markdown…"), this, [this, id] { Export(id, true); });
  menu.addAction(tr("导出为 JSON…"), this, [this, id] { Export(id, false); });
  menu.addAction(tr("删除"), this, [this, id] { DeleteConversation(id); });
  menu.exec(conversations_->viewport()->mapToGlobal(at));
}

// --------------------------------------------------------------------------- messages

MessageView* MainWindow::MakeView(size_t index) {
  // The bubble style is chosen by role. The copy handler checks the index again and reads the
  // content at click time, because the message list can shrink or change after the view was made.
  auto* view = new MessageView(conversation_->messages()[index].message.role == "user");
  connect(view, &MessageView::CopyRequested, this, [this, index] {
    if (index < conversation_->messages().size()) {
      QApplication::clipboard()->setText(
          QString::fromStdString(conversation_->messages()[index].message.content));
    }
  });
  connect(view, &MessageView::RegenerateRequested, this, [this, index] { Regenerate(index); });
  connect(view, &MessageView::EditRequested, this, [this, index] { EditMessage(index); });
  connect(view, &MessageView::VersionRequested, this, [this, index](int step) { ShowVersion(index, step); });
  return view;
}

// Estimates a row's height without laying it out. Example: width 800, average character width 7
// px, user message gives min(800,620)-28 = 592 px and 84 columns per line. A message of 100 ASCII
// characters takes 1+100/84 = 2 lines; with 18 px line spacing that is 2*18+52 = 88 px.
int MainWindow::EstimateHeight(size_t index, int width) const {
  const ShownMessage& shown = conversation_->messages()[index];
  const QFontMetrics metrics(font());
  const bool user = shown.message.role == "user";
  const int text_width = std::max(100, (user ? std::min(width, 620) - 28 : width));
  const int per_line = std::max(1, text_width / std::max(1, metrics.averageCharWidth()));
  int lines = 0;
  int column = 0;
  for (const char c : shown.message.content) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      lines += 1 + column / per_line;
      column = 0;
    } else if ((byte & 0xC0) != 0x80) {
      column += byte >= 0xE0 ? 2 : 1;  // CJK and other wide characters take about two
    }
  }
  lines += 1 + column / per_line;
  // Fixed space for the bubble's frame, plus 34 px when a thinking section is present.
  const int chrome = (user ? 52 : 40) + (shown.message.thinking.empty() ? 0 : 34);
  return lines * metrics.lineSpacing() + chrome;
}

// Rows from first onward are rebuilt by ChangedFrom, so their pending renders are dropped. The
// view then scrolls to the end.
void MainWindow::MessagesChanged(size_t first) {
  if (conversation_->current() != 0) title_->setText(QString::fromStdString(conversation_->title()));
  export_->setVisible(conversation_->current() != 0);
  std::erase_if(pending_render_, [first](size_t index) { return index >= first; });
  const size_t count = conversation_->messages().size();
  welcome_->setVisible(count == 0);
  list_->setVisible(count != 0);
  list_->ChangedFrom(first, count);
  list_->ScrollToEnd();
  UpdateActions();
}

void MainWindow::MessageUpdated(size_t index) {
  pending_render_.insert(index);
  if (!render_timer_.isActive()) render_timer_.start();
}

void MainWindow::RenderPending() {
  // The set is moved out before rendering, so an update raised while rendering lands in a fresh
  // set; clear() makes the moved-from set definitely empty.
  const std::set<size_t> due = std::move(pending_render_);
  pending_render_.clear();
  for (size_t index : due) list_->Updated(index);
  trace::Rendered();
}

// Rows can be filled for indexes past the current messages, which are ignored. Actions are
// disabled while any answer streams or while the message has no stored id (id 0 or below).
// Regenerate is offered only on the last message when it is an assistant answer.
void MainWindow::ShowMessage(MessageView* view, size_t index) {
  const auto& shown = conversation_->messages();
  if (index >= shown.size()) return;
  const ShownMessage& item = shown[index];
  const StoredMessage& message = item.message;
  const bool streaming = conversation_->streaming();
  const bool last = index + 1 == shown.size();
  view->SetHighlight(index == highlight_index_ ? highlight_ : QString());
  view->SetTexts(message.thinking, message.content);
  view->SetVersions(item.version, item.versions);
  view->SetActionsEnabled(!streaming && message.id > 0);
  view->SetActionsVisible(!item.streaming);
  view->SetRegenerateVisible(last && !streaming && message.role == "assistant");
  // A streaming message shows only its live state and returns early; the loading status appears
  // until any thinking or content arrives.
  if (item.streaming) {
    view->SetThinkingState(item.reasoning_now, message.thinking_seconds);
    const bool nothing_yet = message.thinking.empty() && message.content.empty() && !item.reasoning_now;
    view->SetStatus(nothing_yet ? tr("模型加载中…") : QString(), false);
    view->SetFooter(item.unsaved ? tr("未保存") : QString());
    return;
  }
  view->SetThinkingState(false, message.thinking_seconds);
  const QString failure = FailureText(message, client_.base_url());
  // A non-empty failure text is shown as an error status.
  view->SetStatus(failure, !failure.isEmpty());
  // The footer: the speed (the GPU/CPU placement label goes right after it), then notes.
  QStringList footer;
  if (const QString speed = Speed(message); !speed.isEmpty()) footer << speed;
  // Stream 0 means no stream; the label appears once FetchPlacement has delivered one.
  if (const auto placement = placements_.find(item.stream);
      item.stream != 0 && placement != placements_.end()) {
    footer << placement->second;
  }
  if (message.role == "assistant" && message.prompt_eval_count > 0) {
    // The byte sizes of all earlier messages' content are summed and passed to PromptWasCut with
    // the prompt token count and the context length.
    uint64_t prompt_bytes = 0;
    for (size_t i = 0; i < index; ++i) prompt_bytes += shown[i].message.content.size();
    if (PromptWasCut(message.prompt_eval_count, prompt_bytes, message.num_ctx)) {
      footer << tr("对话超出上下文长度（%1），较早的内容没有发给模型").arg(message.num_ctx);
    }
  }
  if (message.stopped) footer << tr("已停止");
  // An answer without its closing figures, neither stopped nor failed: Parlet ended
  // while it came (what had come by then was kept).
  if (message.role == "assistant" && message.eval_count == 0 && !message.stopped && message.error.empty()) {
    footer << tr("未完成");
  }
  if (item.unsaved) footer << tr("未保存");
  view->SetFooter(footer.join(QStringLiteral("  ·  ")));
}

// Where the model that answered runs, beside its speed: asked of Ollama once the answer
// is complete, while the model is still loaded.
void MainWindow::ShowPlacement(uint64_t stream) {
  const auto& shown = conversation_->messages();
  const auto answer = std::find_if(shown.begin(), shown.end(),
                                   [&](const ShownMessage& item) { return item.stream == stream; });
  if (answer == shown.end()) return;
  client_.FetchPlacement(answer->message.model, [this, stream](const std::string& placement) {
    if (placement.empty()) return;
    placements_[stream] = QString::fromStdString(placement);
    const auto& now_shown = conversation_->messages();
    for (size_t index = 0; index < now_shown.size(); ++index) {
      if (now_shown[index].stream == stream) MessageUpdated(index);
    }
  });
}

void MainWindow::ShowVersion(size_t index, int step) {
  const auto& shown = conversation_->messages();
  if (index >= shown.size()) return;
  // A negative step means the previous version, any other the next; a target of 0 or below means
  // there is no such version.
  const int64_t target = step < 0 ? shown[index].previous_version : shown[index].next_version;
  if (target > 0) conversation_->ShowVersion(index, target);
}

void MainWindow::StreamingChanged() { UpdateActions(); }

// The "stop" property is set, then unpolish and polish are called so style sheet rules keyed on it
// are applied again. Every built row is refilled so its buttons follow the streaming state.
void MainWindow::UpdateActions() {
  const bool streaming = conversation_->streaming();
  send_->setText(streaming ? tr("停止") : tr("发送"));
  send_->setProperty("stop", streaming);
  send_->style()->unpolish(send_);
  send_->style()->polish(send_);
  for (size_t i = 0; i < list_->count(); ++i) {
    if (QWidget* widget = list_->WidgetAt(i)) ShowMessage(static_cast<MessageView*>(widget), i);
  }
}

// A message box or notice is shown, and true returned, only for kNoModel and kNotSaved; the other
// results are silent.
bool MainWindow::Refused(ConversationController::SendResult result) {
  using Result = ConversationController::SendResult;
  switch (result) {
    case Result::kSent:
    case Result::kEmpty:
    case Result::kBusy:
    case Result::kNotPossible:
      return false;
    case Result::kNoModel:
      QMessageBox::information(this, tr("没有可用的模型"),
                               tr("Ollama 中还没有可以对话的模型。请先在 Vantrel 中下载模型。"));
      return true;
    case Result::kNotSaved:
      ShowNotices();
      return true;
  }
  return false;
}

// While streaming, the button stops the answer. Otherwise trimmed text is sent, or submitted as a
// new version of the edited message when editing_ is set. For any result other than kSent, the
// text stays in the box.
void MainWindow::SendOrStop() {
  if (conversation_->streaming()) {
    trace::StopClicked();
    conversation_->Stop();
    return;
  }
  const QString text = input_->toPlainText().trimmed();
  if (text.isEmpty()) return;
  ConversationController::SendResult result;
  if (editing_ != SIZE_MAX) {
    result = conversation_->Edit(editing_, text.toStdString(), CurrentModel());
  } else {
    result = conversation_->Send(text.toStdString(), CurrentModel());
  }
  if (result != ConversationController::SendResult::kSent) {
    Refused(result);
    return;  // the text stays in the box
  }
  // The box is cleared and edit mode left only after a successful send.
  input_->clear();
  CancelEdit();
  trace::StreamStarted();
}

void MainWindow::Regenerate(size_t index) {
  if (conversation_->Regenerate(index, CurrentModel()) == ConversationController::SendResult::kSent) {
    trace::StreamStarted();
  }
}

// Editing is refused while streaming, for an out-of-range index, or for a message with no stored
// id. editing_ holds the row index; SIZE_MAX means not editing.
void MainWindow::EditMessage(size_t index) {
  const auto& shown = conversation_->messages();
  if (conversation_->streaming() || index >= shown.size() || shown[index].message.id <= 0) return;
  editing_ = index;
  input_->setPlainText(QString::fromStdString(shown[index].message.content));
  input_->setFocus();
  edit_banner_->show();
  cancel_edit_->show();
}

void MainWindow::CancelEdit() {
  editing_ = SIZE_MAX;
  edit_banner_->hide();
  cancel_edit_->hide();
}

// The dialog gets the current settings and a context size suggested from the model's size and the
// machine's memory. If saving fails, a warning is shown and the controller keeps its old options.
void MainWindow::OpenSettings() {
  SettingsDialog dialog(
      config_.settings(),
      ContextFor(client_.ModelSize(CurrentModel()), AvailableMemoryBytes(), MachineMemoryBytes()), this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!config_.Save(dialog.Result())) {
    QMessageBox::warning(this, tr("设置未保存"),
                         tr("无法写入配置文件 %1。").arg(QString::fromStdString(config_.path())));
    return;
  }
  conversation_->SetChatOptions(config_.settings(), NumCtx());
}

}  // namespace parlet
