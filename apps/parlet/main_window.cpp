#include "main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "machine.h"
#include "message_view.h"
#include "ollama_api.h"
#include "settings_dialog.h"
#include "trace.h"

namespace parlet {
namespace {

constexpr int kRenderIntervalMs = 80;
constexpr int kSaveIntervalMs = 1000;
constexpr int kTitleLength = 24;

QString Speed(const StoredMessage& message) {
  if (message.eval_duration <= 0 || message.eval_count <= 0) return {};
  ChatDone done;
  done.eval_count = message.eval_count;
  done.eval_duration = message.eval_duration;
  return QStringLiteral("%1 tokens/s").arg(done.TokensPerSecond(), 0, 'f', 1);
}

}  // namespace

MainWindow::MainWindow(ConfigFile& config, ConfigState config_state, std::unique_ptr<HistoryStore> store,
                       const QString& store_error, OllamaClient& client)
    : config_(config), store_(std::move(store)), client_(client) {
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

  render_timer_.setSingleShot(true);
  render_timer_.setInterval(kRenderIntervalMs);
  connect(&render_timer_, &QTimer::timeout, this, &MainWindow::RenderStreaming);

  QStringList notices;
  if (config_state == ConfigState::kDamaged) {
    notices << tr("配置文件 %1 无法读取，已使用默认设置；修改的设置不会被保存。")
                   .arg(QString::fromStdString(config_.path()));
  }
  if (!store_) notices << tr("无法打开聊天记录（%1），本次对话不会被保存。").arg(store_error);
  notice_->setText(notices.join('\n'));
  notice_->setVisible(!notices.isEmpty());

  ReloadConversationList();
  NewConversation();
  RefreshModels();
}

MainWindow::~MainWindow() {
  if (stream_) stream_->Stop();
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
  connect(add, &QPushButton::clicked, this, &MainWindow::NewConversation);
  conversations_ = new QListWidget(sidebar);
  conversations_->setObjectName("conversations");
  conversations_->setAccessibleName(tr("对话列表"));
  conversations_->setContextMenuPolicy(Qt::CustomContextMenu);
  conversations_->setTextElideMode(Qt::ElideRight);
  connect(conversations_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> chosen = conversations_->selectedItems();
    if (chosen.size() == 1) OpenConversation(chosen.front()->data(Qt::UserRole).toLongLong());
  });
  connect(conversations_, &QListWidget::customContextMenuRequested, this, &MainWindow::ShowConversationMenu);
  conversations_->installEventFilter(this);
  layout->addWidget(brand);
  layout->addWidget(add);
  layout->addWidget(conversations_, 1);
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
  models_ = new QComboBox(top);
  models_->setAccessibleName(tr("模型"));
  models_->setMinimumWidth(200);
  connect(models_, &QComboBox::currentIndexChanged, this, &MainWindow::ModelChosen);
  auto* settings = new QToolButton(top);
  settings->setText(tr("设置"));
  settings->setObjectName("action");
  connect(settings, &QToolButton::clicked, this, &MainWindow::OpenSettings);
  top_layout->addWidget(title_, 1);
  top_layout->addWidget(models_);
  top_layout->addWidget(settings);
  layout->addWidget(top);

  notice_ = new QLabel(pane);
  notice_->setObjectName("notice");
  notice_->setWordWrap(true);
  layout->addWidget(notice_);

  scroll_ = new QScrollArea(pane);
  scroll_->setObjectName("scroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* canvas = new QWidget(scroll_);
  canvas->setObjectName("canvas");
  auto* row = new QHBoxLayout(canvas);
  row->setContentsMargins(24, 16, 24, 16);
  auto* column = new QWidget(canvas);
  column->setMaximumWidth(860);
  messages_layout_ = new QVBoxLayout(column);
  messages_layout_->setContentsMargins(0, 0, 0, 0);
  messages_layout_->setSpacing(10);
  welcome_ = new QLabel(tr("有什么可以帮你的？"), column);
  welcome_->setObjectName("welcome");
  welcome_->setAlignment(Qt::AlignCenter);
  messages_layout_->addStretch(1);
  messages_layout_->addWidget(welcome_);
  messages_layout_->addStretch(2);
  row->addStretch(0);
  row->addWidget(column, 1);
  row->addStretch(0);
  scroll_->setWidget(canvas);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { following_ = value >= scroll_->verticalScrollBar()->maximum() - 8; });
  layout->addWidget(scroll_, 1);

  auto* bottom = new QFrame(pane);
  bottom->setObjectName("inputBar");
  auto* bottom_layout = new QVBoxLayout(bottom);
  bottom_layout->setContentsMargins(24, 8, 24, 16);
  auto* edit_row = new QHBoxLayout();
  edit_banner_ = new QLabel(tr("正在编辑一条消息：发送后，它之后的对话会被替换。"), bottom);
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
  QFile style(QStringLiteral(":/parlet/parlet.qss"));
  if (style.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(style.readAll()));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == input_ && enter && !(key->modifiers() & Qt::ShiftModifier)) {
      if (!streaming()) SendOrStop();
      return true;
    }
    if (watched == input_ && key->key() == Qt::Key_Escape && editing_message_) {
      CancelEdit();
      return true;
    }
    if (watched == conversations_ && conversations_->currentItem()) {
      const int64_t id = conversations_->currentItem()->data(Qt::UserRole).toLongLong();
      if (key->key() == Qt::Key_F2) RenameConversation(id);
      if (key->key() == Qt::Key_Delete) DeleteConversation(id);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ----------------------------------------------------------------------------- models

void MainWindow::RefreshModels() {
  client_.FetchModels([this](std::vector<std::string> names, std::string error) {
    const std::string wanted = conversation_ && !messages_.empty() && !messages_.back().model.empty()
                                   ? messages_.back().model
                                   : config_.settings().ollama_model;
    const QSignalBlocker block(models_);
    models_->clear();
    for (const std::string& name : names) models_->addItem(QString::fromStdString(name));
    if (!wanted.empty() && models_->findText(QString::fromStdString(wanted)) < 0) {
      models_->insertItem(0, QString::fromStdString(wanted));
    }
    const int index = models_->findText(QString::fromStdString(wanted));
    models_->setCurrentIndex(index >= 0 ? index : 0);
    if (!error.empty()) {
      notice_->setText(tr("无法连接到 Ollama（%1）。请确认 Ollama 正在运行。")
                           .arg(QString::fromStdString(client_.base_url())));
      notice_->show();
    }
    ModelChosen();
  });
}

void MainWindow::ModelChosen() {
  const std::string model = CurrentModel();
  if (model.empty() || thinks_.count(model)) return;
  client_.FetchThinks(model, [this, model](bool thinks) { thinks_[model] = thinks; });
}

std::string MainWindow::CurrentModel() const { return models_->currentText().toStdString(); }

int MainWindow::NumCtx() const {
  const int configured = config_.settings().num_ctx;
  return configured > 0 ? configured : ContextForMemory(MachineMemoryBytes());
}

int64_t MainWindow::Now() { return QDateTime::currentSecsSinceEpoch(); }

// ---------------------------------------------------------------------- conversations

void MainWindow::ReloadConversationList() {
  const QSignalBlocker block(conversations_);
  conversations_->clear();
  if (!store_) return;
  QElapsedTimer clock;
  clock.start();
  const std::vector<ConversationSummary> list = store_->Conversations();
  for (const ConversationSummary& summary : list) {
    auto* item = new QListWidgetItem(QString::fromStdString(summary.title), conversations_);
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(summary.id));
    item->setToolTip(QString::fromStdString(summary.title));
    if (summary.id == conversation_) conversations_->setCurrentItem(item);
  }
  trace::ListLoaded(static_cast<int>(list.size()), clock.nsecsElapsed() / 1e6);
}

void MainWindow::OpenConversation(int64_t id) {
  if (!store_ || (id == conversation_ && !views_.empty())) return;
  if (stream_) stream_->Stop();
  CancelEdit();
  ClearViews();
  conversation_ = id;
  messages_ = store_->Messages(id);
  for (const StoredMessage& message : messages_) ShowFinished(AddView(message), message);
  for (const ConversationSummary& summary : store_->Conversations()) {
    if (summary.id == id) title_->setText(QString::fromStdString(summary.title));
  }
  if (!messages_.empty() && !messages_.back().model.empty()) {
    const int index = models_->findText(QString::fromStdString(messages_.back().model));
    if (index >= 0) models_->setCurrentIndex(index);
  }
  UpdateActions();
  ScrollToEnd(false);
}

void MainWindow::NewConversation() {
  if (stream_) stream_->Stop();
  CancelEdit();
  ClearViews();
  conversation_ = 0;
  messages_.clear();
  title_->setText(tr("新对话"));
  conversations_->clearSelection();
  conversations_->setCurrentItem(nullptr);
  input_->setFocus();
}

void MainWindow::RenameConversation(int64_t id) {
  if (!store_) return;
  QString current;
  for (const ConversationSummary& summary : store_->Conversations()) {
    if (summary.id == id) current = QString::fromStdString(summary.title);
  }
  bool ok = false;
  const QString title =
      QInputDialog::getText(this, tr("重命名对话"), tr("新的名称："), QLineEdit::Normal, current, &ok)
          .trimmed();
  if (!ok || title.isEmpty()) return;
  store_->RenameConversation(id, title.toStdString());
  if (id == conversation_) title_->setText(title);
  ReloadConversationList();
}

void MainWindow::DeleteConversation(int64_t id) {
  if (!store_) return;
  const auto answer = QMessageBox::question(this, tr("删除对话"), tr("删除这个对话及其全部消息？"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  if (id == conversation_) NewConversation();
  store_->DeleteConversation(id);
  ReloadConversationList();
}

void MainWindow::ShowConversationMenu(const QPoint& at) {
  QListWidgetItem* item = conversations_->itemAt(at);
  if (!item) return;
  const int64_t id = item->data(Qt::UserRole).toLongLong();
  QMenu menu(this);
  menu.addAction(tr("重命名"), this, [this, id] { RenameConversation(id); });
  menu.addAction(tr("删除"), this, [this, id] { DeleteConversation(id); });
  menu.exec(conversations_->viewport()->mapToGlobal(at));
}

// --------------------------------------------------------------------------- messages

MessageView* MainWindow::AddView(const StoredMessage& message) {
  welcome_->hide();
  auto* view = new MessageView(message.role == "user");
  messages_layout_->insertWidget(messages_layout_->count() - 2, view);
  const size_t index = views_.size();
  views_.push_back(view);
  connect(view, &MessageView::CopyRequested, this, [this, index] {
    if (index < messages_.size()) {
      QApplication::clipboard()->setText(QString::fromStdString(messages_[index].content));
    }
  });
  connect(view, &MessageView::RegenerateRequested, this, &MainWindow::Regenerate);
  connect(view, &MessageView::EditRequested, this, [this, index] { EditMessage(index); });
  return view;
}

void MainWindow::ClearViews() {
  for (MessageView* view : views_) delete view;
  views_.clear();
  welcome_->show();
}

void MainWindow::ShowFinished(MessageView* view, const StoredMessage& message) {
  view->SetTexts(message.thinking, message.content);
  view->SetThinkingState(false, message.thinking_seconds);
  view->SetStatus(QString::fromStdString(message.error), !message.error.empty());
  QString footer = Speed(message);
  if (message.stopped) footer += (footer.isEmpty() ? "" : "  ·  ") + tr("已停止");
  view->SetFooter(footer);
}

// Where the model that answered runs, beside its speed: asked of Ollama once the answer
// is complete, while the model is still loaded.
void MainWindow::ShowPlacement(MessageView* view, const StoredMessage& message) {
  QPointer<MessageView> target(view);
  const QString footer = Speed(message);
  client_.FetchPlacement(message.model, [target, footer](const std::string& placement) {
    if (!target || placement.empty()) return;
    target->SetFooter(footer.isEmpty() ? QString::fromStdString(placement)
                                       : footer + "  ·  " + QString::fromStdString(placement));
  });
}

void MainWindow::UpdateActions() {
  send_->setText(streaming() ? tr("停止") : tr("发送"));
  send_->setProperty("stop", streaming());
  send_->style()->unpolish(send_);
  send_->style()->polish(send_);
  for (size_t i = 0; i < views_.size(); ++i) {
    const bool last = i + 1 == views_.size();
    views_[i]->SetActionsEnabled(!streaming());
    views_[i]->SetActionsVisible(!(streaming() && last));
    views_[i]->SetRegenerateVisible(last && !streaming() && messages_[i].role == "assistant");
  }
}

void MainWindow::ScrollToEnd(bool only_if_following) {
  if (only_if_following && !following_) return;
  QTimer::singleShot(
      0, this, [this] { scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum()); });
}

void MainWindow::SendOrStop() {
  if (streaming()) {
    trace::StopClicked();
    stream_->Stop();
    return;
  }
  const QString text = input_->toPlainText().trimmed();
  if (text.isEmpty()) return;
  if (CurrentModel().empty()) {
    QMessageBox::information(this, tr("没有可用的模型"),
                             tr("Ollama 中还没有可以对话的模型。请先在 Vantrel 中下载模型。"));
    return;
  }
  input_->clear();
  Send(text);
}

void MainWindow::Send(const QString& text) {
  if (editing_message_) {
    for (size_t i = 0; i < messages_.size(); ++i) {
      if (messages_[i].id != editing_message_) continue;
      if (store_) store_->TruncateFrom(conversation_, editing_message_);
      while (views_.size() > i) {
        delete views_.back();
        views_.pop_back();
      }
      messages_.resize(i);
      break;
    }
    CancelEdit();
  }
  if (!conversation_ && store_) {
    const QString title = text.left(kTitleLength).simplified();
    conversation_ = store_->CreateConversation(title.toStdString(), CurrentModel(), Now());
    title_->setText(title);
  }
  StoredMessage question;
  question.role = "user";
  question.content = text.toStdString();
  question.model = CurrentModel();
  if (store_) store_->AppendMessage(conversation_, question, Now());
  messages_.push_back(question);
  ShowFinished(AddView(question), question);
  ReloadConversationList();
  StartAnswer();
}

void MainWindow::StartAnswer() {
  std::vector<ChatTurn> turns;
  for (const StoredMessage& message : messages_) {
    if (message.role == "assistant" && message.content.empty()) continue;
    turns.push_back({message.role, message.content});
  }
  StoredMessage answer;
  answer.role = "assistant";
  answer.model = CurrentModel();
  if (store_) store_->AppendMessage(conversation_, answer, Now());
  messages_.push_back(answer);
  MessageView* view = AddView(answer);
  view->SetStatus(tr("模型加载中…"), false);

  reply_ = ReplyText();
  thinking_started_ = thinking_ended_ = false;
  thinking_seconds_ = 0;
  save_clock_.start();
  const auto thinks = thinks_.find(answer.model);
  const nlohmann::json body = BuildChatRequest(answer.model, turns, config_.settings(), NumCtx(),
                                               thinks != thinks_.end() && thinks->second);
  stream_ = client_.StartChat(body, this);
  stream_->on_delta = [this](const ReplyDelta& delta) { OnDelta(delta); };
  stream_->on_finished = [this](const ChatOutcome& outcome) { OnFinished(outcome); };
  following_ = true;
  UpdateActions();
  ScrollToEnd(false);
  trace::StreamStarted();
}

void MainWindow::OnDelta(const ReplyDelta& delta) {
  if (!thinking_started_ && (!delta.thinking.empty() || delta.content_was_thinking)) {
    thinking_started_ = true;
    thinking_clock_.start();
  }
  trace::DeltaReceived();
  reply_.Apply(delta);
  if (thinking_started_ && !thinking_ended_ &&
      reply_.content.find_first_not_of(" \n\r\t") != std::string::npos) {
    thinking_ended_ = true;
    thinking_seconds_ = static_cast<int>((thinking_clock_.elapsed() + 500) / 1000);
  }
  if (!render_timer_.isActive()) render_timer_.start();
}

void MainWindow::RenderStreaming() {
  if (views_.empty()) return;
  MessageView* view = views_.back();
  StoredMessage& answer = messages_.back();
  answer.thinking = reply_.thinking;
  answer.content = reply_.content;
  answer.thinking_seconds = thinking_seconds_;
  view->SetStatus({}, false);
  view->SetTexts(reply_.thinking, reply_.content);
  if (thinking_started_) {
    const int seconds =
        thinking_ended_ ? thinking_seconds_ : static_cast<int>(thinking_clock_.elapsed() / 1000);
    view->SetThinkingState(!thinking_ended_, seconds);
  }
  if (store_ && save_clock_.elapsed() >= kSaveIntervalMs) {
    store_->UpdateMessage(conversation_, answer, Now());
    save_clock_.restart();
  }
  ScrollToEnd(true);
  trace::Rendered();
}

void MainWindow::OnFinished(const ChatOutcome& outcome) {
  render_timer_.stop();
  if (thinking_started_ && !thinking_ended_) {
    thinking_ended_ = true;
    thinking_seconds_ = static_cast<int>((thinking_clock_.elapsed() + 500) / 1000);
  }
  RenderStreaming();
  StoredMessage& answer = messages_.back();
  if (outcome.done) {
    answer.eval_count = outcome.done->eval_count;
    answer.eval_duration = outcome.done->eval_duration;
  }
  answer.stopped = outcome.stopped;
  answer.error = outcome.error;
  if (store_) store_->UpdateMessage(conversation_, answer, Now());
  ShowFinished(views_.back(), answer);
  if (outcome.done) ShowPlacement(views_.back(), answer);
  if (stream_) stream_->deleteLater();
  stream_ = nullptr;
  UpdateActions();
  ReloadConversationList();
  trace::StreamFinished();
}

void MainWindow::Regenerate() {
  if (streaming() || messages_.empty() || messages_.back().role != "assistant") return;
  if (store_) store_->TruncateFrom(conversation_, messages_.back().id);
  messages_.pop_back();
  delete views_.back();
  views_.pop_back();
  StartAnswer();
}

void MainWindow::EditMessage(size_t index) {
  if (streaming() || index >= messages_.size()) return;
  editing_message_ = messages_[index].id;
  input_->setPlainText(QString::fromStdString(messages_[index].content));
  input_->setFocus();
  edit_banner_->show();
  cancel_edit_->show();
}

void MainWindow::CancelEdit() {
  editing_message_ = 0;
  edit_banner_->hide();
  cancel_edit_->hide();
}

void MainWindow::OpenSettings() {
  SettingsDialog dialog(config_.settings(), ContextForMemory(MachineMemoryBytes()), this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!config_.Save(dialog.Result())) {
    QMessageBox::warning(this, tr("设置未保存"),
                         tr("无法写入配置文件 %1。").arg(QString::fromStdString(config_.path())));
  }
}

}  // namespace parlet
