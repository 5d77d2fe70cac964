// vantrel-dialog-preview select|download OUT_DIR [PREFIX]
// Opens the model selection or download dialog against the configured services
// (services.ini, OLLAMA_HOST), walks it through the states a user reaches and saves a
// picture of the screen at each one as OUT_DIR/PREFIX_<state>.png.
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialogs/download_model_dlg.h"
#include "ui/dialogs/select_model_dlg.h"
#include "ui/qt/app_setup.h"

using namespace vantrel::ui;
using vantrel::AppServices;
namespace present = vantrel::present;

namespace {

// OUT_DIR/PREFIX; each picture adds "_<state>.png" to it.
QString g_out;
bool g_finished = false;  // the dialog is being closed: no more steps
// Started only by StillLoadingAfter3s, so PrintClosingTime prints nothing when the dialog was
// never closed while loading.
QElapsedTimer g_closing;  // from the close request while loading

void PrintClosingTime() {
  if (g_closing.isValid())
    std::printf("closed while loading in %lld ms\n", static_cast<long long>(g_closing.elapsed()));
}

// grabWindow(0) captures the whole primary screen, not just the dialog, so popups such as the card
// menu appear in the picture.
void Shot(const QString& state) {
  QString path = g_out + "_" + state + ".png";
  // Paint what the last step changed before the screen is read.
  for (QWidget* window : QApplication::topLevelWidgets()) window->repaint();
  QTest::qWait(50);
  QGuiApplication::primaryScreen()->grabWindow(0).save(path);
  std::printf("%s\n", path.toUtf8().constData());
}

// One step per 100 ms tick; a step answers true when it is done.
void RunSteps(QObject* owner, std::vector<std::function<bool()>> steps) {
  auto* timer = new QTimer(owner);
  // The timer lambda is not mutable, so the step index lives behind a shared pointer that each
  // tick can advance.
  auto index = std::make_shared<size_t>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, steps, index] {
    // Stops after the last step or once a close has begun. A step that answers false runs again on
    // the next tick.
    if (*index >= steps.size() || g_finished) return timer->stop();
    if (steps[*index]()) ++*index;
  });
  timer->start(100);
}

QPushButton* CardButton(ModelCardList& cards, size_t card, const char* name) {
  QPushButton* widget = cards.CardWidget(card);
  return widget ? widget->findChild<QPushButton*>(name) : nullptr;
}

// g_finished stops further steps at once; the close button is clicked 200 ms later.
void Finish(CommonDialog& dialog) {
  g_finished = true;
  QTimer::singleShot(200, &dialog, [&dialog] { dialog.findChild<QPushButton*>("btn_close")->click(); });
}

// While the catalogue still loads after 3 s: a picture, then the dialog is closed the
// way Escape closes it, and the time the close took is printed.
bool StillLoadingAfter3s(CommonDialog& d, int& ticks) {
  // An enabled close button means loading has ended, so the caller goes on to show the loaded or
  // failed state.
  if (d.Find("btn_close")->isEnabled()) return false;
  // 30 ticks of 100 ms make the 3 s. Ticks 1 to 29 answer true, and the caller retries its step.
  if (++ticks < 30) return true;
  // A close was already requested, so there is no second picture or reject.
  if (g_closing.isValid()) return true;
  Shot("loading");
  g_closing.start();
  g_finished = true;
  d.reject();
  return true;
}

int PreviewSelect(AppServices& services) {
  SelectModelDlg dialog(present::DefaultSelectModelServices(services, {}));
  auto& d = dialog.dialog();
  bool loaded = false;
  int ticks = 0;
  RunSteps(&d, {
                   [&] { return d.isVisible(); },
                   [&] {
                     // Cards shown means loaded. Otherwise, once loading has ended with no cards,
                     // the state is pictured as "failed".
                     if (dialog.cards().shown() > 0)
                       loaded = true;
                     else if (StillLoadingAfter3s(d, ticks))
                       return false;
                     Shot(loaded ? "loaded" : "failed");
                     if (!loaded) Finish(d);
                     return true;
                   },
                   [&] {
                     if (!loaded) return true;
                     // A second card is clicked only when at least two are shown.
                     if (dialog.cards().shown() > 1) dialog.cards().CardWidget(1)->click();
                     Shot("second_card_clicked");
                     const auto& chips = dialog.presenter().list().filter_chips();
                     if (!chips.empty()) dialog.presenter().list().OnTagChip(chips.front());
                     Shot("one_tag");
                     for (const auto& chip : chips) dialog.presenter().list().OnTagChip(chip);
                     Shot("all_tags_selected");
                     dialog.presenter().list().OnAllTags();
                     Finish(d);
                     return true;
                   },
               });
  // DoModal blocks, and all steps run from the timer inside its event loop.
  int result = dialog.DoModal(nullptr);
  PrintClosingTime();
  std::printf("result %d, chosen %s\n", result, dialog.chosen().ollama_model_name.c_str());
  return 0;
}

int PreviewDownload(AppServices& services) {
  DownloadModelDlg dialog(present::DefaultDownloadModelServices(services, {}));
  auto& d = dialog.dialog();
  auto& cards = dialog.cards();
  size_t target = 0;
  int ticks = 0;
  RunSteps(
      &d, {
              [&] { return d.isVisible(); },
              [&] {
                // No cards while still loading within 3 s: the step is retried.
                if (cards.shown() == 0 && StillLoadingAfter3s(d, ticks)) return false;
                if (cards.shown() == 0) {
                  Shot("failed");
                  Finish(d);
                  return true;
                }
                Shot("loaded");
                // The last card not yet downloaded.
                for (size_t i = 0; i < cards.shown(); ++i)
                  if (CardButton(cards, i, "btn_download")->isVisible()) target = i;
                CardButton(cards, target, "btn_download")->click();
                return true;
              },
              [&] {
                // Waits until the cancel button appears, meaning the download has started. The
                // comma expression takes the picture once and then answers true.
                return CardButton(cards, target, "btn_download_cancel")->isVisible() &&
                       (Shot("downloading"), true);
              },
              [&] {
                // Waits while the download runs; the select button then decides between
                // "downloaded" and "download_failed".
                if (CardButton(cards, target, "btn_download_cancel")->isVisible()) return false;
                Shot(CardButton(cards, target, "btn_select")->isVisible() ? "downloaded" : "download_failed");
                if (CardButton(cards, target, "btn_select")->isVisible())
                  CardButton(cards, target, "btn_select")->click();
                Shot("selected");
                return true;
              },
              [&] {
                QPushButton* menu_button = CardButton(cards, target, "btn_item_menu");
                if (!menu_button->isVisible()) return Finish(d), true;
                menu_button->setFocus();
                // Queued before the key press so that it fires while the popup is open: it
                // pictures the menu and presses Return in the active popup.
                QTimer::singleShot(300, [] {
                  Shot("card_menu");
                  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                    QTest::keyClick(menu, Qt::Key_Return);
                });
                QTest::keyClick(menu_button, Qt::Key_Space);
                return true;
              },
              [&] {
                Shot("deleted");
                Finish(d);
                return true;
              },
          });
  dialog.DoModal(nullptr);
  PrintClosingTime();
  std::printf("chosen %s\n", dialog.chosen().ollama_model_name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  AppServices services;
  QApplication app(argc, argv);
  AddPrivateFont();
  ApplyLook(app);
  if (argc < 3) {
    std::fprintf(stderr, "usage: vantrel-dialog-preview select|download OUT_DIR [PREFIX]\n");
    return 2;
  }
  std::string which = argv[1];
  // PREFIX defaults to the mode word, so "select out" writes out/select_loaded.png and the like.
  g_out = QString::fromUtf8(argv[2]) + "/" + QString::fromUtf8(argc > 3 ? argv[3] : argv[1]);
  // Any first argument other than "select" runs the download preview.
  return which == "select" ? PreviewSelect(services) : PreviewDownload(services);
}
