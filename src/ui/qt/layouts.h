#pragma once
// The layout resources: each system layout name builds its Designer layout into a
// host widget. The host keeps its own object name when it has one (a page or a part
// is named by the window that holds it).
#include <string_view>
#include <vector>

class QWidget;
class QPushButton;

namespace vantrel::ui {

inline constexpr std::string_view kLayoutMainWnd = "LAYOUT:XML_MAINWND";
inline constexpr std::string_view kLayoutCaption = "LAYOUTGLOBAL:part_main_caption";
inline constexpr std::string_view kLayoutBottom = "LAYOUTGLOBAL:part_main_bottom";
inline constexpr std::string_view kLayoutPageDownload = "LAYOUT:XML_PAGE_DOWNLOAD";
inline constexpr std::string_view kLayoutPageLaunch = "LAYOUT:XML_PAGE_LAUNCH";
inline constexpr std::string_view kLayoutSelectModel = "LAYOUT:XML_DLG_SELECT_MODEL";
inline constexpr std::string_view kLayoutDownloadModel = "LAYOUT:XML_DLG_DOWNLOAD_MODEL";
inline constexpr std::string_view kLayoutCustomText = "LAYOUT:XML_DLG_CUSTOM_TEXT";
inline constexpr std::string_view kLayoutRepairTip = "LAYOUT:XML_REPAIR_TIP";
inline constexpr std::string_view kLayoutCleanCache = "LAYOUT:XML_CLEAN_CACHE";
inline constexpr std::string_view kLayoutMask = "LAYOUT:XML_DLG_MASK";
inline constexpr std::string_view kLayoutTooltip = "LAYOUTGLOBAL:dlg_tooltip";
inline constexpr std::string_view kLayoutDoctor = "LAYOUT:XML_DLG_DOCTOR";

// Every layout name that BuildLayout knows (card templates are built with BuildCard).
std::vector<std::string_view> LayoutNames();

// Builds the layout into the host; false for an unknown name.
bool BuildLayout(std::string_view name, QWidget* host);

enum class CardKind { kSelectModel, kDownloadModel };
// Fills a card button ("btn_system_image") from the model dialog's item template.
void BuildCard(CardKind kind, QPushButton* card);

}  // namespace vantrel::ui
