#pragma once
// What the two model dialogs share: the status area (loading, network unusable, load
// failed, loaded, empty), the hardware line, the tag filter bar and the model cards.
//
// The adapter keeps every item of the catalogue and the items shown under the tag
// filter (an item stays only when it carries every selected tag, in catalogue order).
// Cards are windows of the host, one per shown item; a refresh refills them in place,
// so a card that showed one model may show another afterwards. Card chips are named
// "tag_chip:<tag>" inside their card, filter chips "filter_chip:<tag>" in the dialog.
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model_info.h"
#include "present/named_controls.h"
#include "probe/hardware.h"

namespace vantrel::present {

// Report identifiers of a dialog's catalogue task.
inline constexpr std::string_view kMsgLoading = "MSG_ID_LOADING";
inline constexpr std::string_view kMsgLoadSuccess = "MSG_ID_LOAD_SUCCESS";
inline constexpr std::string_view kMsgLoadFailed = "MSG_ID_LOAD_FAILED";
inline constexpr std::string_view kMsgNetworkUnusable = "MSG_ID_NETWORK_UNUSABLE";

inline constexpr std::string_view kLoadingText = "加载中";
inline constexpr std::string_view kNetworkUnusableText = "加载失败，请检查电脑网络状态";
inline constexpr std::string_view kLoadFailedText = "加载失败，请稍后重试";
inline constexpr std::string_view kEmptyText = "暂无内容";
inline constexpr std::string_view kSkinLoading = "skin_icon_system_image_loading";
inline constexpr std::string_view kSkinNetworkUnusable = "skin_icon_system_image_network_unusable";
inline constexpr std::string_view kSkinLoadFailed = "skin_icon_system_image_load_failed";
inline constexpr std::string_view kSkinEmpty = "skin_icon_system_image_empty";
inline constexpr std::string_view kSkinCardSelected = "skin_dlg_sel_model_item_selected";
inline constexpr std::string_view kSkinCardUnselected = "skin_dlg_sel_model_item_unselected";
inline constexpr std::string_view kSkinCardTag = "skin_dlg_sel_model_tag";
inline constexpr std::string_view kChipOnColor = "#000000";
inline constexpr std::string_view kChipOffColor = "#999999";
inline constexpr size_t kChipsInFirstRow = 5;
inline constexpr int kLoadingDotsPeriodMs = 400;

// The address of the maker's help page on choosing a model.

// The dots after "加载中" one tick later: one more, back to one after three.
std::string NextLoadingDots(const std::string& dots);

// "CPU 8核" / "CPU 未知", "内存 16GB" / "内存 未知", "显存 6GB" / "显存 未知".
void FillHardwareLine(ui::NamedControls& dialog, const HardwareProfile& hardware);

// The tag names of `items` in filter-bar order: by tag_order, ascending (the value met
// last counts for a name seen twice), equal orders by name.
std::vector<std::string> FilterBarTags(const std::vector<ModelInfo>& items);

// The windows a model list needs beyond the dialog's named controls.
class ModelCardHost {
 public:
  virtual ~ModelCardHost() = default;
  // Creates a chip named `name` at the end of the dialog's container `parent`.
  virtual void CreateFilterChip(std::string_view parent, std::string_view name) = 0;
  // Shows `count` cards in order (creating missing ones from the item template) and
  // hides the rest, which stay for reuse.
  virtual void SetCardCount(size_t count) = 0;
  // The controls of card `index`, one of the cards now shown.
  virtual ui::NamedControls& Card(size_t index) = 0;
  // Creates a chip named `name` at the end of the card's "wnd_item_tags".
  virtual void CreateCardChip(size_t index, std::string_view name) = 0;
};

// The per-dialog parts of filling a card.
struct CardRules {
  // The card's ID for the item at `all_index` shown at `shown_position`.
  std::function<int(size_t all_index, size_t shown_position)> card_id;
  // True when the card shows none of its tag chips.
  std::function<bool(size_t all_index)> hide_tags = [](size_t) { return false; };
  // Fills what only this dialog's cards show.
  std::function<void(ui::NamedControls& card, size_t all_index)> fill_extra = [](ui::NamedControls&, size_t) {
  };
  // Told the model of the highlighted card each time it is drawn.
  std::function<void(const ModelInfo&)> on_selected = [](const ModelInfo&) {};
};

class ModelListAdapter {
 public:
  ModelListAdapter(ui::NamedControls& dialog, ModelCardHost& cards, CardRules rules);

  // The status area for one report; unknown identifiers change nothing. The loaded
  // state builds the filter bar and the list from `items`.
  void ShowStatus(std::string_view id, const std::vector<ModelInfo>& items = {});

  // Replaces every item (the filter stays) and refreshes.
  void SetItems(std::vector<ModelInfo> items);
  // Shown items again under the filter, then every shown card refilled.
  void Refresh();
  // The machine the fit badges are judged against, probed once when the dialog opens;
  // without it every fill probes the hardware again.
  void SetHardware(const HardwareProfile& hardware) { hardware_ = hardware; }

  // "全部" clicked, a filter chip clicked.
  void OnAllTags();
  void OnTagChip(const std::string& tag);
  // A card or its check box clicked: `index` is the card's place among the shown ones.
  void OnCardClicked(size_t index);

  // The ID the card at `index` was given; none for a card not shown.
  std::optional<int> CardId(size_t index) const;
  int selected_position() const { return selected_position_; }
  const std::vector<ModelInfo>& items() const { return items_; }
  const std::vector<size_t>& shown() const { return shown_; }
  const std::vector<std::string>& filter_chips() const { return chips_; }
  const std::set<std::string>& selected_tags() const { return selected_tags_; }

 private:
  void BuildFilterBar();
  void StyleChip(std::string_view name, bool on);
  void ShowEmptyOrList();
  void FillCard(size_t index);

  ui::NamedControls& dialog_;
  ModelCardHost& cards_;
  CardRules rules_;
  std::vector<ModelInfo> items_;
  std::vector<size_t> shown_;
  std::set<std::string> selected_tags_;
  std::vector<std::string> chips_;  // filter chip tag names, in creation order
  int selected_position_ = 0;
  std::optional<size_t> selected_card_;
  std::vector<int> card_ids_;
  std::vector<std::vector<std::string>> card_chips_;  // tag chips created per card
  std::optional<HardwareProfile> hardware_;
};

}  // namespace vantrel::present
