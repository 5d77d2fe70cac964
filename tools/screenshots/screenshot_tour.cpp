#include "screenshot_tour.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <tuple>

#include "ui/dialogs/busy_notice_dlg.h"
#include "ui/qt/layouts.h"
#include "ui/qt/qt_controls.h"
#include "ui/frame/dialog_owners.h"
#include "ui/frame/main_dlg.h"
#include "ui/frame/messages.h"

namespace vantrel::ui {

namespace {

// The window and the newest dialog as a user sees them, on a plain desktop.
void Capture(CMainDlg& window, const QString& path) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QImage screen(window.size() + QSize(80, 80), QImage::Format_ARGB32_Premultiplied);
  screen.fill(QColor(0xe9, 0xed, 0xf3));
  QPainter painter(&screen);
  QPoint origin(40, 40);
  painter.drawPixmap(origin, window.grab());
  std::vector<QWidget*> dialogs = DialogOwners::Instance().OpenDialogs();
  if (!dialogs.empty()) {
    QWidget* dialog = dialogs.back();
    QPoint at = origin + (QPoint(window.width(), window.height()) - QPoint(dialog->width(), dialog->height())) / 2;
    painter.drawPixmap(at, dialog->grab());
  }
  painter.end();
  screen.save(path);
}

// A model dialog's layout in its loading state, or filled with sample cards.
class ModelDialogPreview : public EasyDlgBase {
 public:
  ModelDialogPreview(std::string_view layout, CardKind kind, bool loaded)
      : EasyDlgBase(layout), kind_(kind), loaded_(loaded) {}

  int OnInitDialog() override {
    auto& c = controls();
    c.SetText("text_title", kind_ == CardKind::kSelectModel ? "Vantrel" : "下载模型");
    if (!loaded_) {
      for (const char* name : {"wnd_header", "wnd_show_tags", "wnd_content", "wnd_bottom"}) c.Hide(name);
      c.Show("wnd_status");
      c.SetText("text_status_ex", "...");
      c.SetEnabled("btn_close", false);
      return 0;
    }
    c.SetText("text_my_cpu_core_num", "CPU 8核");
    c.SetText("text_my_ram_gb", "内存 16GB");
    c.SetText("text_my_gpu_mem_gb", "显存 6GB");
    auto* row = dialog().Find("wnd_tags1");
    auto* bar = qobject_cast<QHBoxLayout*>(row->layout());
    for (const char* tag : {"推理", "1.5B", "7B", "8B", "14B"}) {
      auto* chip = new QLabel(QString::fromUtf8(tag), row);
      ApplyAttribute(chip, "colorText", "#999999");
      ApplyAttribute(chip, "font", "bold:0");
      bar->insertWidget(bar->count() - 1, chip);
    }
    c.Hide("lv_models");
    QWidget* content = dialog().Find("wnd_content");
    struct Sample { const char* name; const char* size; int cpu, ram, gpu; bool recommended; };
    const Sample samples[] = {{"DeepSeek-R1 7B", "4.36 GB", 4, 8, 4, true},
                              {"DeepSeek-R1 1.5B", "1.04 GB", 2, 4, 0, false},
                              {"DeepSeek-R1 14B", "8.37 GB", 8, 16, 8, false}};
    int y = 0;
    for (const auto& sample : samples) {
      auto* card = new QPushButton(content);
      BuildCard(kind_, card);
      card->move(0, y);
      y += 104;
      QtControls cc(card);
      bool first = y == 104;
      SetSkin(card, first ? "skin_dlg_sel_model_item_selected" : "skin_dlg_sel_model_item_unselected");
      cc.SetChecked("chk_model", first);
      cc.SetText("text_display_name", sample.name);
      cc.SetText("text_model_size", std::string("大小 ") + sample.size);
      cc.SetText("text_cpu_core_num", "CPU " + std::to_string(sample.cpu) + "核");
      cc.SetText("text_ram_gb", "内存 " + std::to_string(sample.ram) + "GB+");
      cc.SetText("text_gpu_mem_gb", sample.gpu ? "显卡 " + std::to_string(sample.gpu) + "GB+" : "显卡 非必须");
      cc.SetText("text_update_time", "2025-02-01 更新");
      cc.SetVisible("icon_model_recommended", sample.recommended);
      cc.SetText("text_model_recommended", "推荐");
      auto* tags = cc.Find("wnd_item_tags");
      auto* tag_bar = qobject_cast<QHBoxLayout*>(tags->layout());
      for (const char* tag : {"推理", "中文"}) {
        auto* chip = new QLabel(QString::fromUtf8(tag), tags);
        ApplyAttribute(chip, "skin", "skin_dlg_sel_model_tag");
        ApplyAttribute(chip, "colorText", "#FE984F");
        ApplyAttribute(chip, "font", "size:12");
        chip->setContentsMargins(8, 2, 8, 2);
        tag_bar->insertWidget(tag_bar->count() - 1, chip);
      }
      if (kind_ == CardKind::kDownloadModel) {
        if (first) {
          cc.Hide("btn_download");
          cc.Show("btn_select");
          cc.SetText("btn_select", "已选中");
          cc.SetEnabled("btn_select", false);
          cc.Show("btn_item_menu");
        } else if (sample.cpu == 2) {
          cc.Hide("btn_download");
          cc.Show("btn_download_cancel");
          cc.Show("wnd_downloading");
          cc.Hide("wnd_item_tags");
          cc.SetText("text_downloding", "下载中，请耐心等待...36.50%");
          cc.SetProgress("pg_downloading", 36);
        } else {
          cc.SetText("btn_download", "重新下载");
          cc.Show("wnd_error_tip");
          cc.Hide("wnd_item_tags");
        }
      }
      card->show();
    }
    c.SetText("text_selected_model", "DeepSeek-R1 7B");
    return 0;
  }
  void OnClose() override {}
  bool OnConfirm() override { return true; }
  bool OnCancel() override { return true; }

 private:
  CardKind kind_;
  bool loaded_;
};

class Tour : public QObject {
 public:
  Tour(CMainDlg& window, QString folder) : QObject(&window), window_(window), folder_(std::move(folder)) {}

  void Run() {
    QDir().mkpath(folder_);
    auto shot = [this](const QString& name) { Capture(window_, folder_ + "/" + name + ".png"); };
    auto& c = window_.controls();
    shot("01-main-download");
    c.SetText("text_need_space", "6.12 GB");
    c.SetText("text_free_space", "182.40 GB");
    c.SetText("cbx_select_model", "");
    c.Show("wnd_page_down_tip_background");
    shot("02-main-download-tip");
    c.Hide("wnd_page_down_tip_background");
    c.Hide("btn_download");
    c.Show("pg_download");
    c.SetProgress("pg_download", 42);
    c.SetText("text_tools_download_progress", "(42%，3.20 MB/S)");
    shot("03-main-download-phase0");
    c.Hide("wnd_tools_progress");
    c.Show("wnd_model_progress");
    c.SetProgress("pg_download", 67);
    c.SetText("text_model_download_progress", "(67.25%，8.51 MB/S)");
    shot("04-main-download-phase2");
    c.Hide("pg_download");
    c.Show("btn_download_fail");
    c.Show("wnd_fail_tip");
    c.SetText("text_download_fail", "请检查网络后重新下载");
    shot("05-main-download-failed");
    if (auto* stack = window_.findChild<QStackedWidget*>(QStringLiteral("tabctrl_main")))
      stack->setCurrentIndex(1);
    c.Show("img_launch_icon");
    c.SetText("text_exist_model_name", "已选中DeepSeek-R1 7B");
    c.SetAttribute("text_exist_model_name", "colorText", "#999999");
    shot("06-main-launch");
    c.SetText("text_exist_model_name", "缺少模型，请重新下载");
    c.SetAttribute("text_exist_model_name", "colorText", "#e10200");
    shot("07-main-launch-missing-model");
    if (auto* stack = window_.findChild<QStackedWidget*>(QStringLiteral("tabctrl_main")))
      stack->setCurrentIndex(0);
    c.Hide("btn_download_fail");
    c.Hide("wnd_fail_tip");
    c.Show("btn_download");

    int index = 8;
    auto message = [&](const QString& name, CustomTextOptions options) {
      Modal(QStringLiteral("%1-%2").arg(index++, 2, 10, QChar('0')).arg(name),
            [this, options] { ShowMessage(&window_, options); }, 200, kResultOk);
    };
    message("message-clean-question", messages::CleanCacheQuestion());
    message("message-after-repair", messages::AfterRepair());
    message("message-after-cleaning", messages::AfterCleaning());
    message("message-source-switched", messages::AfterSourceSwitch());
    message("message-32-bit", messages::Refuse32Bit());
    message("message-old-windows", messages::RefuseOldWindows());
    auto wait_body = [](task_scheduler::Context& context) {
      context.Sleep(std::chrono::seconds(30));
      return 0;
    };
    Modal(QStringLiteral("%1-busy-repair").arg(index++), [this, wait_body] {
      RepairTipDlg(wait_body).DoModal(&window_);
    }, 1150, kResultOk);
    Modal(QStringLiteral("%1-busy-clean-cache").arg(index++), [this, wait_body] {
      CleanCacheDlg(wait_body).DoModal(&window_);
    }, 1150, kResultOk);
    for (auto [name, layout, kind] : {std::tuple{"select-model", kLayoutSelectModel, CardKind::kSelectModel},
                                      std::tuple{"download-model", kLayoutDownloadModel, CardKind::kDownloadModel}}) {
      for (bool loaded : {false, true}) {
        Modal(QStringLiteral("%1-%2-%3").arg(index++).arg(name).arg(loaded ? "loaded" : "loading"),
              [this, layout = layout, kind = kind, loaded] {
                ModelDialogPreview(layout, kind, loaded).DoModal(&window_);
              }, 200, kResultClose);
      }
    }
    QCoreApplication::exit(0);
  }

 private:
  // Captures while the modal dialog runs, then ends it.
  void Modal(const QString& name, const std::function<void()>& open, int after_ms, int result) {
    QTimer::singleShot(after_ms, this, [this, name, result] {
      Capture(window_, folder_ + "/" + name + ".png");
      auto dialogs = DialogOwners::Instance().OpenDialogs();
      if (!dialogs.empty()) static_cast<QDialog*>(dialogs.back())->done(result);
    });
    open();
  }

  CMainDlg& window_;
  QString folder_;
};

}  // namespace

void StartScreenshotTour(CMainDlg& window, const QString& folder) {
  auto* tour = new Tour(window, folder);
  QObject::connect(&window, &CMainDlg::startupCompleted, tour, [tour] {
    QTimer::singleShot(400, tour, [tour] { tour->Run(); });
  }, Qt::SingleShotConnection);
}

}  // namespace vantrel::ui
