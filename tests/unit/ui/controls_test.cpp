// Layout resources, the named-control interface over Qt and its recording twin.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "support/recording_controls.h"
#include "ui/dialogs/custom_text_dlg.h"
#include "ui/qt/layouts.h"
#include "ui/qt/qt_controls.h"
#include "ui_test_support.h"

namespace vantrel::ui {
namespace {

// Reads the text a user sees: a label's text, a button's text or its tip when it has none, a
// combo's placeholder, and otherwise the tip. QLabel is tried first and QComboBox after
// QAbstractButton. The last fallback lets any other widget be compared by its tip.
QString TextOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget))
    return button->text().isEmpty() ? button->toolTip() : button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->placeholderText();
  return widget->toolTip();
}

// One expected control: the layout it is built from, its object name and, optionally, its visible
// text.
struct ControlCase {
  std::string_view layout;
  const char* name;
  const char* text;  // fixed text (tip for icon buttons); nullptr: only the name is checked
};

// Names repeat across layouts, such as text_title and btn_close, so each lookup is done in the
// host built from that row's layout. Every layout listed here must also be returned by
// LayoutNames, because the test fetches hosts with map::at.
const ControlCase kControls[] = {
    {kLayoutMainWnd, "text_product_title", "Vantrel"},
    {kLayoutMainWnd, "text_product_tagline", "数据安全 · 离线使用 · 算力优化 · 更新便捷"},
    {kLayoutMainWnd, "text_product_badge", "支持Win10 、Win11系统"},
    {kLayoutMainWnd, "tabctrl_main", nullptr},
    {kLayoutMainWnd, "page_download", nullptr},
    {kLayoutMainWnd, "page_launch", nullptr},
    {kLayoutMainWnd, "img_right_background", nullptr},
    {kLayoutMainWnd, "text_page_down_tip", "根据电脑配置情况选择合适的模型，不同模型占用的内存大小不同"},
    {kLayoutMainWnd, "wnd_page_down_tip_background", nullptr},
    {kLayoutMainWnd, "part_caption", nullptr},
    {kLayoutMainWnd, "part_bottom", nullptr},
    {kLayoutCaption, "text_title", "Vantrel"},
    {kLayoutCaption, "btn_menu", "菜单"},
    {kLayoutCaption, "btn_min", "最小化"},
    {kLayoutCaption, "btn_restore", "还原"},
    {kLayoutCaption, "btn_max", "最大化"},
    {kLayoutCaption, "btn_close", "关闭"},
    {kLayoutPageDownload, "cbx_select_model", "请选择一个模型"},
    {kLayoutPageDownload, "cbx_select_install_location", "请选择一个安装位置"},
    {kLayoutPageDownload, "wnd_model_tip", nullptr},
    {kLayoutPageDownload, "text_need_space_title", "所需空间："},
    {kLayoutPageDownload, "text_free_space_title", "可用空间："},
    {kLayoutPageDownload, "text_need_space", nullptr},
    {kLayoutPageDownload, "text_free_space", nullptr},
    {kLayoutPageDownload, "btn_download", "点击立即部署本地环境"},
    {kLayoutPageDownload, "btn_download_fail", "下载失败，点击重试"},
    {kLayoutPageDownload, "text_download_fail", nullptr},
    {kLayoutPageDownload, "pg_download", nullptr},
    {kLayoutPageDownload, "wnd_tools_progress", nullptr},
    {kLayoutPageDownload, "text_tools_download_status", "软件下载中，请耐心等待..."},
    {kLayoutPageDownload, "text_tools_download_progress", nullptr},
    {kLayoutPageDownload, "wnd_install_progress", nullptr},
    {kLayoutPageDownload, "text_install_progress", nullptr},
    {kLayoutPageDownload, "wnd_model_progress", nullptr},
    {kLayoutPageDownload, "text_model_download_status", "模型下载中，正在下载..."},
    {kLayoutPageDownload, "text_model_download_progress", nullptr},
    {kLayoutPageDownload, "wnd_fail_tip", nullptr},
    {kLayoutPageDownload, "wnd_kefu", "联系客服"},
    {kLayoutPageDownload, "wnd_help", "查看教程"},
    {kLayoutPageLaunch, "img_launch_icon", nullptr},
    {kLayoutPageLaunch, "btn_launch", nullptr},
    {kLayoutPageLaunch, "text_launch", "立即启动"},
    {kLayoutPageLaunch, "text_launch_tip", "本地环境部署完成，点击即可立即启动>>"},
    {kLayoutPageLaunch, "btn_down_model", "下载其它模型 >>"},
    {kLayoutPageLaunch, "text_exist_model_name", nullptr},
    {kLayoutPageLaunch, "btn_help", "使用教程 >>"},
    {kLayoutCustomText, "dlg_main", nullptr},
    {kLayoutCustomText, "text_title", "提示"},
    {kLayoutCustomText, "btn_close", "关闭"},
    {kLayoutCustomText, "text_content", nullptr},
    {kLayoutCustomText, "btn_cancel", nullptr},
    {kLayoutCustomText, "btn_confirm", nullptr},
    {kLayoutRepairTip, "text_show_tip", nullptr},
    {kLayoutCleanCache, "text_show_tip", nullptr},
    {kLayoutMask, "bg_mask", nullptr},
    {kLayoutTooltip, "txt_tip", nullptr},
    {kLayoutSelectModel, "wnd_header", nullptr},
    {kLayoutSelectModel, "text_my_cpu_core_num", nullptr},
    {kLayoutSelectModel, "text_my_ram_gb", nullptr},
    {kLayoutSelectModel, "text_my_gpu_mem_gb", nullptr},
    {kLayoutSelectModel, "wnd_how_select", "如何选择合适的模型？"},
    {kLayoutSelectModel, "wnd_show_tags", nullptr},
    {kLayoutSelectModel, "wnd_tags1", nullptr},
    {kLayoutSelectModel, "wnd_tags2", nullptr},
    {kLayoutSelectModel, "wnd_tag_all", "全部"},
    {kLayoutSelectModel, "wnd_bottom_line", nullptr},
    {kLayoutSelectModel, "wnd_content", nullptr},
    {kLayoutSelectModel, "lv_models", nullptr},
    {kLayoutSelectModel, "wnd_status", nullptr},
    {kLayoutSelectModel, "icon_status", nullptr},
    {kLayoutSelectModel, "text_status", "加载中"},
    {kLayoutSelectModel, "text_status_ex", nullptr},
    {kLayoutSelectModel, "wnd_bottom", nullptr},
    {kLayoutSelectModel, "text_selected_model", nullptr},
    {kLayoutSelectModel, "text_selected_model_title", "已选择模型："},
    {kLayoutSelectModel, "btn_cancel", "取消"},
    {kLayoutSelectModel, "btn_confirm", "确定"},
    {kLayoutSelectModel, "btn_close", "关闭"},
    {kLayoutDownloadModel, "lv_models", nullptr},
    {kLayoutDownloadModel, "wnd_status", nullptr},
    {kLayoutDownloadModel, "wnd_tag_all", "全部"},
};

// Builds every registered layout into its own host first and keeps all hosts alive in the map, so
// the later loops can search each one.
TEST(Layouts, EveryControlExistsWithItsFixedText) {
  testing::EnsureApplication();
  std::map<std::string_view, std::unique_ptr<QWidget>> built;
  for (std::string_view layout : LayoutNames()) {
    auto host = std::make_unique<QWidget>();
    // ASSERT stops the test at the first layout that fails to build.
    ASSERT_TRUE(BuildLayout(layout, host.get())) << layout;
    built[layout] = std::move(host);
  }
  for (const auto& control : kControls) {
    SCOPED_TRACE(std::string(control.layout) + " " + control.name);
    QWidget* host = built.at(control.layout).get();
    // findChild searches all descendants, so a control nested inside a panel of the layout is
    // still found by name.
    auto* widget = host->findChild<QWidget*>(QString::fromUtf8(control.name));
    ASSERT_NE(widget, nullptr);
    // Rows with null text check only that the control exists.
    if (control.text) {
      EXPECT_EQ(TextOf(widget).toStdString(), control.text);
    }
  }
  // Icon buttons are named for screen readers by their tip ("关闭", "菜单").
  for (const auto& [layout, host] : built)
    for (QAbstractButton* button : host->findChildren<QAbstractButton*>())
      if (button->text().isEmpty() && !button->toolTip().isEmpty())
        EXPECT_EQ(button->accessibleName(), button->toolTip())
            << layout << " " << button->objectName().toStdString();
  // An unknown layout name fails; any existing host serves as the target.
  EXPECT_FALSE(BuildLayout("LAYOUT:XML_NO_SUCH", built.begin()->second.get()));
}

// Both card kinds share a root object name and the common controls. The download kind adds its own
// download and error controls.
TEST(Layouts, CardTemplatesHoldTheCardControls) {
  testing::EnsureApplication();
  for (CardKind kind : {CardKind::kSelectModel, CardKind::kDownloadModel}) {
    QPushButton card;
    BuildCard(kind, &card);
    EXPECT_EQ(card.objectName(), "btn_system_image");
    for (const char* name : {"chk_model", "text_display_name", "wnd_item_tags", "text_model_size",
                             "text_cpu_core_num", "text_ram_gb", "text_gpu_mem_gb", "text_update_time",
                             "icon_model_recommended", "text_model_recommended"})
      EXPECT_NE(card.findChild<QWidget*>(name), nullptr) << name;
  }
  QPushButton card;
  BuildCard(CardKind::kDownloadModel, &card);
  for (const char* name :
       {"btn_download", "btn_download_cancel", "btn_select", "btn_item_menu", "wnd_downloading",
        "text_downloding", "pg_downloading", "wnd_error_tip", "text_cant_use_tip"})
    EXPECT_NE(card.findChild<QWidget*>(name), nullptr) << name;
  // chk_model exists in this card, as checked above, but starts hidden.
  EXPECT_TRUE(card.findChild<QWidget*>("chk_model")->isHidden());
}

TEST(QtControls, NamesReachTheWidgetsAndAttributesApply) {
  testing::EnsureApplication();
  QWidget page;
  BuildLayout(kLayoutPageLaunch, &page);
  QtControls controls(&page);
  // Unknown names fail rather than creating a control.
  EXPECT_FALSE(controls.SetText("no_such_control", "x"));
  EXPECT_TRUE(controls.SetText("text_exist_model_name", "缺少模型，请重新下载"));
  EXPECT_EQ(qobject_cast<QLabel*>(controls.Find("text_exist_model_name"))->text(), "缺少模型，请重新下载");
  EXPECT_TRUE(controls.SetAttribute("text_exist_model_name", "colorText", "#e10200"));
  EXPECT_TRUE(controls.SetAttribute("btn_help", "font", "underline:1,bold:1"));
  // Both stylesheets are joined so one string serves both contains checks.
  QString style =
      controls.Find("text_exist_model_name")->styleSheet() + controls.Find("btn_help")->styleSheet();
  EXPECT_TRUE(style.contains("color:#e10200")) << style.toStdString();
  EXPECT_TRUE(style.contains("text-decoration:underline")) << style.toStdString();
  // Eight hex digits are read as RRGGBBAA: 4F, 6B and FE are 79, 107 and 254, and alpha D9 is 217,
  // and 217 / 255 gives 0.851.
  EXPECT_TRUE(controls.SetAttribute("text_exist_model_name", "colorText", "#4F6BFED9"));
  EXPECT_TRUE(controls.Find("text_exist_model_name")->styleSheet().contains("rgba(79,107,254,0.851)"));
  // Text that is not a colour is refused.
  EXPECT_FALSE(controls.SetAttribute("text_exist_model_name", "colorText", "blue-ish"));

  // Plain x,y sets the absolute position.
  EXPECT_TRUE(controls.SetAttribute("btn_help", "pos", "10,20"));
  EXPECT_EQ(controls.Find("btn_help")->pos(), QPoint(10, 20));
  // "[" places a coordinate after the previous sibling ("btn_down_model" ends at x 176).
  EXPECT_TRUE(controls.SetAttribute("btn_help", "pos", "[32,0"));
  EXPECT_EQ(controls.Find("btn_help")->pos(), QPoint(176 + 32, 0));
  // Non-numeric coordinates are refused.
  EXPECT_FALSE(controls.SetAttribute("btn_help", "pos", "a,b"));

  EXPECT_TRUE(controls.SetAttribute("img_launch_icon", "skin", "skin_page_launch_icon_launch"));
  // visible 1 shows the icon; Hide then hides it again through the same name lookup.
  EXPECT_TRUE(controls.SetAttribute("img_launch_icon", "visible", "1"));
  EXPECT_FALSE(controls.Find("img_launch_icon")->isHidden());
  EXPECT_TRUE(controls.Hide("img_launch_icon"));
  EXPECT_TRUE(controls.Find("img_launch_icon")->isHidden());
  EXPECT_TRUE(controls.SetEnabled("btn_launch", false));
  EXPECT_FALSE(controls.Find("btn_launch")->isEnabled());
}

// The dialog keeps the asked width unless the text is wider than width minus 50; then it becomes
// text width plus 50. So 251 gives 301, and 400 gives 450 even though 280 was asked. The shadow is
// 10 wider and, from the 184 in the options, 10 taller at 194.
TEST(CustomTextLayout, WidthRuleAndButtonsThroughTheRecordingControls) {
  struct Case {
    int asked_width, text_width, expected_width;
    const char* cancel_text;
  } cases[] = {
      {300, 200, 300, "取消"},  // narrow text keeps the given width
      {300, 250, 300, ""},      // exactly width - 50 keeps it too
      {300, 251, 301, ""},      // one pixel more widens
      {280, 400, 450, "取消"},
  };
  for (const auto& c : cases) {
    RecordingControls controls;
    CustomTextOptions options{"提示", "确定", c.cancel_text, c.asked_width, 184, {"x"}};
    EXPECT_EQ(ApplyCustomTextLayout(controls, options, c.text_width), c.expected_width);
    EXPECT_EQ(controls.State("dlg_main").width, c.expected_width);
    EXPECT_EQ(controls.State("wnd_shadow").width, c.expected_width + 10);
    EXPECT_EQ(controls.State("wnd_shadow").height, 194);
    // Cancel shows only when its text is non-empty, and confirm shows in every case.
    EXPECT_EQ(controls.State("btn_cancel").visible, std::string(c.cancel_text) != "");
    EXPECT_TRUE(controls.State("btn_confirm").visible);
    EXPECT_EQ(controls.State("btn_confirm").text, "确定");
    EXPECT_EQ(controls.State("text_content").attributes["pos"], "30,36");
  }
  // A recording set limited to btn_confirm refuses other names and does not record refused calls,
  // so only one call is logged.
  RecordingControls limited({"btn_confirm"});
  EXPECT_FALSE(limited.SetText("btn_cancel", "x"));
  EXPECT_TRUE(limited.SetText("btn_confirm", "x"));
  EXPECT_EQ(limited.calls().size(), 1u);
}

}  // namespace
}  // namespace vantrel::ui
