/*
 * Connects the download and launch pages of the main window to their presenters and to the
 * program's services. The constructor builds both presenters, passing this object twice plus
 * service bundles taken from AppServices. Initialise wires the buttons, combos and hover or click
 * targets, and initialises the launch presenter before the deployment one. Widget events reach the
 * presenters through eventFilter and signal lambdas. The presenters call back through SetItems,
 * SetTimer, ShowPage, the dialogs and Submit, which runs work on the owned scheduler.
 */
#include "ui/pages/main_pages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include "app/diagnostics.h"
#include "catalogue/model_catalogue.h"
#include "catalogue/model_fit.h"
#include "flows/session.h"
#include "ui/dialogs/custom_text_dlg.h"
#include "ui/dialogs/model_dialogs_qt.h"
#include "ui/dialogs/open_address.h"
#include "ui/qt/window_text.h"

namespace vantrel::ui {
namespace {

QString ToQString(std::string_view text) {
  // The explicit size is needed because a string_view need not be null-terminated.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A task answers "cancelled" once its scheduler asks it to stop.
bool TaskCancelled() {
  task_scheduler::Context* context = task_scheduler::Context::Current();
  // Outside any scheduler task Current() can be null, and the answer is then false.
  return context && context->cancel_requested();
}

present::DeploymentPageServices DeploymentServices(AppServices& app) {
  return {.flows = app.flows(),
          .cancelled = TaskCancelled,
          .load_catalogue = [&app] { return LoadSessionCatalogue(app.catalogue(), TaskCancelled); },
          .model_fits = [](const ModelInfo& model) { return ModelFits(model); },
          .refresh_environment = RefreshOllamaEnvironment};
}

present::LaunchPageServices LaunchServices(AppServices& app) {
  return {.flows = app.flows(), .cancelled = TaskCancelled};
}

bool OpensPopup(QEvent* event) {
  // Mouse presses and double-clicks always count as opening the list; among keys, only Space, F4,
  // Return, Enter and Alt+Down do.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) return true;
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  return key->key() == Qt::Key_Space || key->key() == Qt::Key_F4 || key->key() == Qt::Key_Return ||
         key->key() == Qt::Key_Enter || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier));
}

}  // namespace

// ui_thread_ is bound to bridge_ rather than to the window, so resetting bridge_ in the destructor
// cuts off hand-offs while the window is still alive.
MainPages::MainPages(QWidget* window, AppServices& services)
    : window_(window),
      services_(services),
      controls_(window),
      bridge_(std::make_unique<QObject>()),
      ui_thread_(bridge_.get(), HandOff::kMainWindow),
      scheduler_(std::make_unique<task_scheduler::Scheduler>()) {
  deployment_ = std::make_unique<present::DeploymentPage>(controls_, ui_thread_, *this, *this,
                                                          DeploymentServices(services_));
  launch_ =
      std::make_unique<present::LaunchPage>(controls_, ui_thread_, *this, *this, LaunchServices(services_));
}

MainPages::~MainPages() {
  // Workers waiting for the UI thread go on (their calls are dropped), then stop.
  bridge_.reset();
  scheduler_.reset();
}

void MainPages::Initialise() {
  WireDeploymentPage();
  WireLaunchPage();
  // currentChanged is connected only after launch_->Initialise, so a page switch made during it
  // does not reach OnPageChanged.
  launch_->Initialise();
  if (auto* pages = qobject_cast<QStackedWidget*>(controls_.Find("tabctrl_main")))
    connect(pages, &QStackedWidget::currentChanged, this, &MainPages::OnPageChanged);
  deployment_->Initialise();
}

void MainPages::WireDeploymentPage() {
  for (const char* name : {"btn_download", "btn_download_fail"}) {
    if (auto* button = qobject_cast<QPushButton*>(controls_.Find(name)))
      connect(button, &QPushButton::clicked, this, [this] { deployment_->OnStart(); });
  }
  if (auto* combo = qobject_cast<QComboBox*>(controls_.Find(present::kModelCombo))) {
    model_combo_ = combo;
    // Any other way of opening the list (the accessibility action) opens the chooser too.
    model_popup_ = combo->view()->window();
    // The list's popup window is filtered so that its Show event can be caught, whatever opened
    // it.
    model_popup_->installEventFilter(this);
    combo->installEventFilter(this);
  }
  if (auto* combo = qobject_cast<QComboBox*>(controls_.Find(present::kLocationCombo)))
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { deployment_->OnLocationChanged(index); });
  for (const char* name : {"wnd_model_tip", "wnd_help", "wnd_kefu"}) {
    if (QWidget* widget = controls_.Find(name)) {
      widget->installEventFilter(this);
      // wnd_model_tip only reacts to hovering, so only the two link areas get the hand cursor.
      if (std::string_view(name) != "wnd_model_tip") widget->setCursor(Qt::PointingHandCursor);
    }
  }
  controls_.Hide("wnd_page_down_tip_background");
}

void MainPages::WireLaunchPage() {
  // The start button draws its caption with labels: screen readers get it as its name.
  if (QWidget* button = controls_.Find("btn_launch")) {
    if (auto* caption = qobject_cast<QLabel*>(controls_.Find("text_launch")))
      button->setAccessibleName(caption->text());
  }
  for (const char* name : {"btn_launch", "btn_down_model", "btn_help"}) {
    if (auto* button = qobject_cast<QPushButton*>(controls_.Find(name)))
      connect(button, &QPushButton::clicked, this, [this, name] { launch_->OnClick(name); });
  }
}

void MainPages::OnPageChanged(int index) {
  auto* pages = qobject_cast<QStackedWidget*>(controls_.Find("tabctrl_main"));
  QWidget* page = pages ? pages->widget(index) : nullptr;
  if (!page) return;
  if (page->objectName() == ToQString(present::kPageLaunch)) launch_->OnActivated();
  if (page->objectName() == ToQString(present::kPageDownload)) deployment_->Refresh();
}

bool MainPages::eventFilter(QObject* watched, QEvent* event) {
  const QString name = watched->objectName();
  QComboBox* model_combo = model_combo_;
  const bool popup_shown = model_combo && watched == model_popup_ && event->type() == QEvent::Show;
  if ((watched == model_combo && OpensPopup(event)) || popup_shown) {
    // hidePopup is deferred until the Show has finished, so the native list closes right after
    // opening.
    if (popup_shown) QTimer::singleShot(0, model_combo, &QComboBox::hidePopup);
    // choosing_ keeps repeated presses from queuing several chooser dialogs; on a disabled combo
    // the event is still consumed but nothing opens.
    if (!choosing_ && model_combo->isEnabled()) {
      choosing_ = true;
      // After the event: the dialog runs its own loop.
      QTimer::singleShot(0, this, [this] {
        deployment_->OnChooseModel();
        choosing_ = false;
      });
    }
    // Events on the combo itself are consumed so the native list never opens from them, while the
    // popup's Show passes on.
    return watched == model_combo;
  }
  if (name == "wnd_model_tip" && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
    deployment_->OnModelTipHover(event->type() == QEvent::Enter);
  if ((name == "wnd_help" || name == "wnd_kefu") && event->type() == QEvent::MouseButtonRelease)
    deployment_->OnLink(name.toStdString());
  return false;
}

void MainPages::OnTimer(int id) {
  // Ids the deployment presenter does not handle are logged at debug level only.
  if (!deployment_->OnTimer(id)) ChannelLogger("MAIN")->debug("timer {} has no handler", id);
}

void MainPages::SetItems(std::string_view combo_name, const std::vector<std::string>& items, int selected) {
  auto* combo = qobject_cast<QComboBox*>(controls_.Find(combo_name));
  if (!combo) return;
  // The blocker keeps clear, addItem and setCurrentIndex from emitting currentIndexChanged, so
  // refilling the location combo does not call OnLocationChanged.
  QSignalBlocker block(combo);
  combo->clear();
  for (const std::string& item : items) combo->addItem(WindowText(item));
  combo->setCurrentIndex(selected);
}

void MainPages::SetTimer(int id, int interval_ms) {
  // operator[] inserts a null entry on first use, so each id gets one timer that is reused, and
  // start() restarts it with the new interval.
  QTimer*& timer = timers_[id];
  if (!timer) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  timer->start(interval_ms);
}

void MainPages::KillTimer(int id) {
  // Unknown ids are ignored; a stopped timer stays in the map for later reuse.
  if (auto found = timers_.find(id); found != timers_.end()) found->second->stop();
}

void MainPages::ShowPage(std::string_view page) {
  auto* pages = qobject_cast<QStackedWidget*>(controls_.Find("tabctrl_main"));
  QWidget* widget = controls_.Find(page);
  // The page is switched only when it is not already current, and nothing happens if either widget
  // is missing.
  if (pages && widget && pages->currentWidget() != widget) pages->setCurrentWidget(widget);
}

void MainPages::ShowNotice(const present::Notice& notice) {
  ShowMessage(window_, {notice.title, notice.button, "", notice.width, notice.height, {notice.text}});
}

void MainPages::OpenPage(const present::WebPage& page) { OpenConfiguredPage(window_, page); }

void MainPages::Submit(std::function<void()> task) {
  // Adapts the task to the scheduler's signature, ignoring the context and always returning 0.
  scheduler_->Submit([task = std::move(task)](std::shared_ptr<task_scheduler::Context>) {
    task();
    return 0;
  });
}

std::optional<ModelInfo> MainPages::SelectModel(const ModelInfo& preset) {
  return RunSelectModelDialog(window_, preset, services_);
}

ModelInfo MainPages::DownloadModels(const ModelInfo& chosen) {
  return RunDownloadModelDialog(window_, chosen, services_);
}

}  // namespace vantrel::ui
