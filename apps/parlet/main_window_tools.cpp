// MainWindow's models (the picker, Ollama away and back, a second start's model) and its
// search, export and copy commands.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>

#include "conversation_export.h"
#include "machine.h"
#include "main_window.h"
#include "message_list.h"
#include "message_view.h"
#include "ollama_api.h"
#include "trace.h"

namespace parlet {
namespace {

// Seconds between a failed model fetch and the next try. ModelsArrived sets the count and calls
// RetryCountdown at once, which shows 5 and lowers it to 4. Each later tick shows 4, 3, 2 and 1,
// and the call that finds 0 fetches again.
constexpr int kRetrySeconds = 5;

}  // namespace

// ----------------------------------------------------------------------------- models

void MainWindow::RefreshModels(bool prefer_config) {
  // The fetch is asynchronous. The callback carries prefer_config through, so ModelsArrived knows
  // whether the configured model should replace the picker's current choice.
  client_.FetchModels([this, prefer_config](std::vector<std::string> names, std::string error) {
    ModelsArrived(names, error, prefer_config);
  });
}

void MainWindow::ModelsArrived(const std::vector<std::string>& names, const std::string& error,
                               bool prefer_config) {
  // Any error string counts as Ollama being away. The picker and available_ keep what they last
  // held.
  if (!error.empty()) {
    // Ollama is away: try again every few seconds, counting down on screen.
    ollama_down_ = true;
    retry_in_seconds_ = kRetrySeconds;
    retry_timer_.start();
    // Called at once so the countdown notice appears before the first timer tick.
    RetryCountdown();
    return;
  }
  ollama_down_ = false;
  retry_timer_.stop();
  available_ = names;
  const auto& shown = conversation_->messages();
  // Keeps the picker's current text unless prefer_config is set or nothing is picked. Without
  // prefer_config, an empty pick takes the last shown message's model, else the configured one.
  // Example: nothing picked, last answer from "m1", config "m2" gives "m1". Summon (prefer_config)
  // gives "m2".
  std::string wanted = CurrentModel();
  if (prefer_config || wanted.empty()) {
    wanted = !prefer_config && !shown.empty() && !shown.back().message.model.empty()
                 ? shown.back().message.model
                 : config_.settings().ollama_model;
  }
  {
    // Stops the combo box's signals while it is refilled, so ModelChosen runs once at the end and
    // not once per inserted item.
    const QSignalBlocker block(models_);
    models_->clear();
    for (const std::string& name : names) models_->addItem(QString::fromStdString(name));
    // A wanted model that Ollama does not list is still put first, so the picker shows it while
    // the notice below names it.
    if (!wanted.empty() && models_->findText(QString::fromStdString(wanted)) < 0) {
      models_->insertItem(0, QString::fromStdString(wanted));
    }
    const int index = models_->findText(QString::fromStdString(wanted));
    // With nothing wanted and no names, findText fails and index 0 is set on an empty box, so
    // CurrentModel stays empty.
    models_->setCurrentIndex(index >= 0 ? index : 0);
  }
  // A model that is not (or no longer) in Ollama is said, with the ones there are.
  const bool missing = !wanted.empty() && std::find(names.begin(), names.end(), wanted) == names.end();
  // Three cases: the wanted model is missing and Ollama has none; it is missing and the available
  // names are listed; or it is present and the notice is cleared.
  if (missing && names.empty()) {
    ollama_notice_ = tr("模型“%1”不在 Ollama 中，Ollama 里也没有其他模型。请在 Vantrel 中下载模型。")
                         .arg(QString::fromStdString(wanted));
  } else if (missing) {
    QStringList others;
    for (const std::string& name : names) others << QString::fromStdString(name);
    ollama_notice_ = tr("模型“%1”已不在 Ollama 中。请在右上角换用可用的模型：%2。")
                         .arg(QString::fromStdString(wanted), others.join(tr("、")));
  } else {
    ollama_notice_.clear();
  }
  ShowNotices();
  // Re-sends the chat options and fetches traits for whatever the rebuilt picker now shows.
  ModelChosen();
}

void MainWindow::RetryCountdown() {
  // A tick that arrives after a successful fetch cleared ollama_down_ does nothing.
  if (!ollama_down_) return;
  // At zero the ticking stops and the models are fetched again. Another failure restarts the count
  // through ModelsArrived.
  if (retry_in_seconds_ <= 0) {
    retry_timer_.stop();
    ollama_notice_ = tr("无法连接到 Ollama（%1）。正在重试…").arg(QString::fromStdString(client_.base_url()));
    ShowNotices();
    RefreshModels();
    return;
  }
  ollama_notice_ = tr("无法连接到 Ollama（%1）。请确认 Ollama 正在运行。%2 秒后重试…")
                       .arg(QString::fromStdString(client_.base_url()))
                       .arg(retry_in_seconds_);
  ShowNotices();
  --retry_in_seconds_;
}

void MainWindow::Summon() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  // Reloaded before SetChatOptions so the options sent reflect the settings just read.
  config_.Load();
  conversation_->SetChatOptions(config_.settings(), NumCtx());
  RefreshModels(/*prefer_config=*/true);
}

void MainWindow::ModelChosen() {
  const std::string model = CurrentModel();
  // Sent on every choice because NumCtx can depend on the chosen model's size.
  conversation_->SetChatOptions(config_.settings(), NumCtx());
  // Traits are fetched once per model name. The callback caches them in traits_ and hands them to
  // conversation_.
  if (model.empty() || traits_.count(model)) return;
  client_.FetchTraits(model, [this, model](ModelTraits traits) {
    traits_[model] = traits;
    conversation_->SetModelTraits(model, traits);
  });
}

std::string MainWindow::CurrentModel() const { return models_->currentText().toStdString(); }

int MainWindow::NumCtx() const {
  const int configured = config_.settings().num_ctx;
  // A positive configured num_ctx wins. Zero or less derives one from the model's size and the
  // available and total memory.
  if (configured > 0) return configured;
  return ContextFor(client_.ModelSize(CurrentModel()), AvailableMemoryBytes(), MachineMemoryBytes());
}

void MainWindow::AnswerFailed(ChatFailure failure, const std::string& model) {
  // Only a missing model or an unreachable server refetches the list. A fetch that fails in turn
  // enters the countdown.
  if (failure == ChatFailure::kModelMissing || failure == ChatFailure::kUnreachable) RefreshModels();
}

// ------------------------------------------------------------------- search and export

void MainWindow::RunSearch() {
  const QString query = search_->text().trimmed();
  hits_->clear();
  found_.clear();
  // An empty query shows the conversation list again; any other query swaps it for the hit list.
  conversations_->setVisible(query.isEmpty());
  hits_->setVisible(!query.isEmpty());
  if (query.isEmpty()) return;
  QElapsedTimer clock;
  clock.start();
  // At most 200 hits. The trace gets the count and the elapsed milliseconds (nanoseconds / 1e6).
  found_ = conversation_->Search(query.toStdString(), 200);
  trace::Searched(static_cast<int>(found_.size()), clock.nsecsElapsed() / 1e6);
  for (const SearchHit& hit : found_) {
    const QString text = QString::fromStdString(hit.conversation_title) + QStringLiteral("\n") +
                         QString::fromStdString(hit.context);
    // Row i of hits_ is found_[i]; OpenHit relies on this order.
    auto* item = new QListWidgetItem(text, hits_);
    item->setToolTip(QString::fromStdString(hit.context));
  }
  if (found_.empty()) {
    // The placeholder row cannot be selected. found_ is empty then, so OpenHit's bounds check
    // rejects its row 0 anyway.
    auto* none = new QListWidgetItem(tr("没有找到“%1”").arg(query), hits_);
    none->setFlags(Qt::NoItemFlags);
  }
}

void MainWindow::OpenHit(int row) {
  if (row < 0 || static_cast<size_t>(row) >= found_.size()) return;
  const SearchHit hit = found_[static_cast<size_t>(row)];
  CancelEdit();
  // The trimmed search term and, below, the revealed message's index tell the message view what to
  // mark.
  highlight_ = search_->text().trimmed();
  const std::optional<size_t> index = conversation_->Reveal(hit.conversation_id, hit.message_id);
  // Without an index there is nothing to scroll to, and the list is left as it is.
  if (!index) return;
  highlight_index_ = *index;
  // Scrolling first makes the list build the message's widget, so WidgetAt can return it for
  // ShowMessage. Updated then refills and remeasures it.
  list_->ScrollToMessage(*index);
  if (QWidget* widget = list_->WidgetAt(*index)) ShowMessage(static_cast<MessageView*>(widget), *index);
  list_->Updated(*index);
}

void MainWindow::Export(int64_t id, bool markdown) {
  // Zero or a negative id has no stored conversation to export.
  if (id <= 0) return;
  QString title;
  std::string model;
  int64_t created = 0;
  for (const ConversationSummary& summary : conversation_->conversations()) {
    if (summary.id != id) continue;
    title = QString::fromStdString(summary.title);
    model = summary.model;
    created = summary.created_at;
  }
  const std::vector<StoredMessage> messages = conversation_->ShownMessagesOf(id);
  // The newest message that names a model overrides the summary's model.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (!it->model.empty()) {
      model = it->model;
      break;
    }
  }
  QString safe = title;
  // Each run of path-unsafe characters or whitespace becomes one underscore, e.g. "a/b c?" becomes
  // "a_b_c_". The name is then cut to 40 characters.
  safe.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\s]+")), QStringLiteral("_"));
  const QString suggested = QDir::home().filePath(safe.left(40) + (markdown ? ".md" : ".json"));
  const QString path =
      QFileDialog::getSaveFileName(this, markdown ? tr("导出为 Markdown") : tr("导出为 JSON"), suggested,
                                   markdown ? tr("Markdown 文件 (*.md)") : tr("JSON 文件 (*.json)"), nullptr,
                                   QFileDialog::DontUseNativeDialog);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  std::string text;
  if (markdown) {
    ExportWords words;
    words.user = tr("用户").toStdString();
    words.assistant = tr("助手").toStdString();
    words.model = tr("模型").toStdString();
    words.time = tr("时间").toStdString();
    words.reasoning = tr("思考过程（用时 {seconds} 秒）").toStdString();
    // With no matching summary, created stays 0 and the time shown is the epoch.
    const QString time = QDateTime::fromSecsSinceEpoch(created).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    text = ExportMarkdown(title.toStdString(), model, time.toStdString(), messages, words);
  } else {
    text = ExportJson(model, messages);
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves an existing file untouched.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit()) {
    QMessageBox::warning(this, tr("导出失败"), tr("无法写入 %1：%2").arg(path, file.errorString()));
  }
}

void MainWindow::CopyLastAnswer() {
  const auto& shown = conversation_->messages();
  // Copies the newest assistant message with text. If there is none, the clipboard is left alone.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    if (it->message.role == "assistant" && !it->message.content.empty()) {
      QApplication::clipboard()->setText(QString::fromStdString(it->message.content));
      return;
    }
  }
}

void MainWindow::EditLastQuestion() {
  const auto& shown = conversation_->messages();
  // Counting down with i-- > 0 visits size-1 to 0 and skips an empty list without unsigned
  // underflow.
  for (size_t i = shown.size(); i-- > 0;) {
    if (shown[i].message.role == "user") {
      EditMessage(i);
      return;
    }
  }
}

}  // namespace parlet
