/*
 * Maps each layout name to a function that runs the matching generated setupUi into a host widget.
 * A flag pass then walks the host and all its descendants, turning Designer properties into mouse
 * transparency, shadow frames and accessible names. BuildLayout restores a non-empty object name
 * the host had before the build. BuildCard runs the same flag pass over one of the two item
 * templates.
 */
#include "ui/qt/layouts.h"

#include "ui/qt/shadow_frame.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include "ui_clean_cache.h"
#include "ui_dlg_custom_text.h"
#include "ui_dlg_doctor.h"
#include "ui_dlg_download_model.h"
#include "ui_dlg_download_model_item.h"
#include "ui_dlg_mask.h"
#include "ui_dlg_select_model.h"
#include "ui_dlg_select_model_item.h"
#include "ui_dlg_tooltip.h"
#include "ui_mainwnd.h"
#include "ui_page_download.h"
#include "ui_page_launch.h"
#include "ui_part_main_bottom.h"
#include "ui_part_main_caption.h"
#include "ui_repair_tip.h"

namespace vantrel::ui {

namespace {

constexpr char kShadowSkin[] = "gs_bg_border_shadow";

template <typename Ui, typename Host>
void Setup(Host* host) {
  // The Ui object only records pointers to widgets that setupUi parents to the host, so it can go
  // out of scope once the call returns.
  Ui ui;
  ui.setupUi(host);
}

struct LayoutEntry {
  std::string_view name;
  void (*build)(QWidget*);
};

// Searched linearly in BuildLayout; if a name were listed twice, its first entry would win.
constexpr LayoutEntry kLayouts[] = {
    {kLayoutMainWnd, Setup<Ui_mainwnd, QWidget>},
    {kLayoutCaption, Setup<Ui_part_main_caption, QWidget>},
    {kLayoutBottom, Setup<Ui_part_main_bottom, QWidget>},
    {kLayoutPageDownload, Setup<Ui_page_download, QWidget>},
    {kLayoutPageLaunch, Setup<Ui_page_launch, QWidget>},
    {kLayoutSelectModel, Setup<Ui_dlg_select_model, QWidget>},
    {kLayoutDownloadModel, Setup<Ui_dlg_download_model, QWidget>},
    {kLayoutCustomText, Setup<Ui_dlg_custom_text, QWidget>},
    {kLayoutRepairTip, Setup<Ui_repair_tip, QWidget>},
    {kLayoutCleanCache, Setup<Ui_clean_cache, QWidget>},
    {kLayoutMask, Setup<Ui_dlg_mask, QWidget>},
    {kLayoutTooltip, Setup<Ui_dlg_tooltip, QWidget>},
    {kLayoutDoctor, Setup<Ui_dlg_doctor, QWidget>},
};

// Layout-only flags that Designer cannot express as widget attributes.
void ApplyLayoutFlags(QWidget* host) {
  QList<QWidget*> widgets = host->findChildren<QWidget*>();
  // Prepending the host lets a property set on the host itself take effect as well.
  widgets.prepend(host);
  for (QWidget* widget : widgets) {
    if (widget->property("mouseTransparent").toBool()) widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A frame with the shadow skin gets a painted shadow, or its window is cut to its card where
    // there is no compositor.
    if (widget->property("skin").toString() == QLatin1String(kShadowSkin)) InstallShadowFrame(widget);
    // Icon buttons are named by their tip for screen readers ("关闭", "菜单").
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && button->text().isEmpty() && button->accessibleName().isEmpty())
      button->setAccessibleName(button->toolTip());
  }
}

}  // namespace

std::vector<std::string_view> LayoutNames() {
  std::vector<std::string_view> names;
  for (const auto& entry : kLayouts) names.push_back(entry.name);
  return names;
}

bool BuildLayout(std::string_view name, QWidget* host) {
  for (const auto& entry : kLayouts) {
    if (entry.name != name) continue;
    // Read before the build so that the name the containing window gave this page or part survives
    // setupUi.
    QString own_name = host->objectName();
    entry.build(host);
    if (!own_name.isEmpty()) host->setObjectName(own_name);
    ApplyLayoutFlags(host);
    return true;
  }
  return false;
}

void BuildCard(CardKind kind, QPushButton* card) {
  if (kind == CardKind::kSelectModel)
    Setup<Ui_dlg_select_model_item>(card);
  else
    Setup<Ui_dlg_download_model_item>(card);
  ApplyLayoutFlags(card);
}

}  // namespace vantrel::ui
