/*
 * Drives a model dialog's list from catalogue items. ShowStatus switches between the status area
 * and the list; SetItems and the tag clicks feed Refresh, which recomputes shown_ from
 * selected_tags_ and refills each card through FillCard. Filter chips and card chips are created
 * once per tag and afterwards only styled or hidden, so chips_ and card_chips_ remember what
 * already exists. The selection is kept as a card ID in selected_position_, not as a card index,
 * so after a refill the highlight goes to whichever card the rules give that ID. Per-dialog
 * differences come in through the CardRules callbacks.
 */
#include "present/model_list_adapter.h"

#include <algorithm>
#include <map>

#include "catalogue/model_fit.h"

namespace vantrel::present {

namespace {

// These areas are made visible for the loaded state and hidden for every status state.
constexpr std::string_view kListAreas[] = {"wnd_header", "wnd_show_tags", "wnd_content", "wnd_bottom"};

std::string FilterChipName(std::string_view tag) { return "filter_chip:" + std::string(tag); }
std::string CardChipName(std::string_view tag) { return "tag_chip:" + std::string(tag); }

bool Carries(const ModelInfo& model, const std::string& tag) {
  return std::any_of(model.tags.begin(), model.tags.end(),
                     [&](const ModelTag& t) { return t.tag_name == tag; });
}

// Values below 1 read as unknown: 0 cores gives "CPU 未知", and 8 gives "CPU 8核".
std::string Counted(const char* prefix, int32_t value, const char* unit) {
  return value < 1 ? std::string(prefix) + " 未知" : std::string(prefix) + " " + std::to_string(value) + unit;
}

}  // namespace

std::string NextLoadingDots(const std::string& dots) {
  std::string next = dots + ".";
  // The dots cycle "." → ".." → "..." → "." because a fourth dot makes the size exceed three; an
  // empty string starts at ".".
  return next.size() > 3 ? "." : next;
}

void FillHardwareLine(ui::NamedControls& dialog, const HardwareProfile& hardware) {
  dialog.SetText("text_my_cpu_core_num", Counted("CPU", hardware.cpuCores, "核"));
  dialog.SetText("text_my_ram_gb", Counted("内存", hardware.ramGb, "GB"));
  dialog.SetText("text_my_gpu_mem_gb", Counted("显存", hardware.gpuMemGb, "GB"));
}

std::vector<std::string> FilterBarTags(const std::vector<ModelInfo>& items) {
  // The map yields names in sorted order, which stable_sort keeps for equal tag_order. For
  // example, b(1), a(1), c(0) come out as c, a, b.
  std::map<std::string, int32_t> order;  // by name: the set's own order
  for (const auto& item : items)
    for (const auto& tag : item.tags) order[tag.tag_name] = tag.tag_order;
  std::vector<std::string> names;
  for (const auto& [name, _] : order) names.push_back(name);
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return order[a] < order[b]; });
  return names;
}

ModelListAdapter::ModelListAdapter(ui::NamedControls& dialog, ModelCardHost& cards, CardRules rules)
    : dialog_(dialog), cards_(cards), rules_(std::move(rules)) {}

void ModelListAdapter::ShowStatus(std::string_view id, const std::vector<ModelInfo>& items) {
  struct Failure {
    std::string_view id, skin, text;
  };
  static constexpr Failure kStates[] = {
      {kMsgLoading, kSkinLoading, kLoadingText},
      {kMsgNetworkUnusable, kSkinNetworkUnusable, kNetworkUnusableText},
      {kMsgLoadFailed, kSkinLoadFailed, kLoadFailedText},
  };
  bool loaded = id == kMsgLoadSuccess;
  const Failure* state = nullptr;
  for (const auto& s : kStates)
    if (s.id == id) state = &s;
  // Identifiers outside the four known ones return before any control is touched.
  if (!loaded && !state) return;

  // The close button is re-enabled on every known report and disabled again only for the loading
  // state.
  dialog_.SetEnabled("btn_close", true);
  for (auto area : kListAreas) dialog_.SetAttribute(area, "visible", loaded ? "1" : "0");
  dialog_.SetAttribute("wnd_status", "visible", loaded ? "0" : "1");
  if (loaded) {
    SetItems(items);
    dialog_.SetAttribute("wnd_tag_all", "colorText", kChipOnColor);
    dialog_.SetAttribute("wnd_tag_all", "font", "bold:1");
    BuildFilterBar();
    return;
  }
  dialog_.SetAttribute("icon_status", "skin", state->skin);
  dialog_.SetText("text_status", state->text);
  dialog_.SetAttribute("text_status_ex", "visible", id == kMsgLoading ? "1" : "0");
  if (id == kMsgLoading) dialog_.SetEnabled("btn_close", false);
}

void ModelListAdapter::BuildFilterBar() {
  // Tags that already have a chip are skipped, so a later successful load adds chips for new tags
  // and never removes old ones.
  for (const auto& tag : FilterBarTags(items_)) {
    if (std::find(chips_.begin(), chips_.end(), tag) != chips_.end()) continue;
    std::string name = FilterChipName(tag);
    // The first five chips go into the first row and every later one into the second; the count is
    // read before the push, so chip number six is the first in "wnd_tags2".
    cards_.CreateFilterChip(chips_.size() < kChipsInFirstRow ? "wnd_tags1" : "wnd_tags2", name);
    dialog_.SetAttribute(name, "font", "bold:0");
    dialog_.SetAttribute(name, "colorText", kChipOffColor);
    dialog_.SetText(name, tag);
    chips_.push_back(tag);
  }
  // A second row moves the bottom line down from 40 to 65 and adds a 15-pixel offset before the
  // content.
  bool two_rows = chips_.size() > kChipsInFirstRow;
  dialog_.SetAttribute("wnd_bottom_line", "pos", two_rows ? "0,65" : "0,40");
  dialog_.SetAttribute("wnd_content", "pos", two_rows ? "0,[15" : "0,[0");
}

void ModelListAdapter::StyleChip(std::string_view name, bool on) {
  dialog_.SetAttribute(name, "font", on ? "bold:1" : "bold:0");
  dialog_.SetAttribute(name, "colorText", on ? kChipOnColor : kChipOffColor);
}

void ModelListAdapter::OnAllTags() {
  StyleChip("wnd_tag_all", true);
  for (const auto& tag : chips_) StyleChip(FilterChipName(tag), false);
  selected_tags_.clear();
  Refresh();
  ShowEmptyOrList();
}

void ModelListAdapter::OnTagChip(const std::string& tag) {
  StyleChip("wnd_tag_all", false);
  // erase returns the count removed, so clicking a chip that is on turns it off. When that empties
  // the selection, "全部" is styled on again.
  if (selected_tags_.erase(tag)) {
    StyleChip(FilterChipName(tag), false);
    if (selected_tags_.empty()) StyleChip("wnd_tag_all", true);
  } else {
    StyleChip(FilterChipName(tag), true);
    selected_tags_.insert(tag);
  }
  Refresh();
  ShowEmptyOrList();
}

void ModelListAdapter::ShowEmptyOrList() {
  // A non-empty list hides the status area; an empty one turns it into the empty state with no
  // dots line.
  if (!shown_.empty()) {
    dialog_.SetAttribute("wnd_status", "visible", "0");
    return;
  }
  dialog_.SetAttribute("wnd_status", "visible", "1");
  dialog_.SetAttribute("icon_status", "skin", kSkinEmpty);
  dialog_.SetText("text_status", kEmptyText);
  dialog_.SetAttribute("text_status_ex", "visible", "0");
}

void ModelListAdapter::SetItems(std::vector<ModelInfo> items) {
  items_ = std::move(items);
  Refresh();
}

void ModelListAdapter::Refresh() {
  shown_.clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    // An item passes when it carries every selected tag. With no tag selected, all_of over the
    // empty set is true, so every item is shown.
    bool passes = std::all_of(selected_tags_.begin(), selected_tags_.end(),
                              [&](const std::string& tag) { return Carries(items_[i], tag); });
    if (passes) shown_.push_back(i);
  }
  cards_.SetCardCount(shown_.size());
  // card_ids_ matches the shown count exactly, while card_chips_ only grows, because hidden cards
  // stay with the host for reuse and keep the chips they were given.
  card_ids_.resize(shown_.size());
  if (card_chips_.size() < shown_.size()) card_chips_.resize(shown_.size());
  // The highlighted card is found anew: FillCard sets it for the card whose ID equals
  // selected_position_, and it stays empty if none matches.
  selected_card_.reset();
  for (size_t index = 0; index < shown_.size(); ++index) FillCard(index);
}

void ModelListAdapter::FillCard(size_t index) {
  size_t all_index = shown_[index];
  const ModelInfo& model = items_[all_index];
  ui::NamedControls& card = cards_.Card(index);
  // Without a stored hardware profile, the one-argument ModelFits is used for every card.
  ModelItemTexts texts = MakeItemTexts(model, hardware_ ? ModelFits(model, *hardware_) : ModelFits(model));

  card.SetText("text_model_recommended", texts.recommended);
  card.SetAttribute("icon_model_recommended", "skin", texts.badge_skin);

  std::vector<std::string>& chips = card_chips_[index];
  for (const auto& tag : model.tags) {
    // A chip already created in this card is reused rather than created twice.
    if (std::find(chips.begin(), chips.end(), tag.tag_name) != chips.end()) continue;
    std::string name = CardChipName(tag.tag_name);
    cards_.CreateCardChip(index, name);
    card.SetAttribute(name, "skin", kSkinCardTag);
    card.SetAttribute(name, "colorText", "#FE984F");
    card.SetAttribute(name, "font", "size:12");
    card.SetText(name, tag.tag_name);
    chips.push_back(tag.tag_name);
  }
  // Every chip this card has ever held is visited, because a reused card may keep chips from a
  // model it showed before. A chip stays visible only if the current model carries its tag and the
  // rules do not hide all tags. Setting "display" to 0 lets hidden chips give up their space.
  bool hide_all = rules_.hide_tags(all_index);
  for (const auto& chip : chips) {
    bool on = !hide_all && Carries(model, chip);
    card.SetAttribute(CardChipName(chip), "visible", on ? "1" : "0");
    card.SetAttribute(CardChipName(chip), "display", on ? "1" : "0");
  }

  int id = rules_.card_id(all_index, index);
  card_ids_[index] = id;
  bool selected = id == selected_position_;
  card.SetChecked("chk_model", selected);
  card.SetAttribute("btn_system_image", "skin", selected ? kSkinCardSelected : kSkinCardUnselected);
  // on_selected runs on every refill of the highlighted card, not only when the user clicks it.
  if (selected) {
    selected_card_ = index;
    rules_.on_selected(model);
  }

  card.SetText("text_display_name", texts.display_name);
  card.SetText("text_model_size", texts.size);
  card.SetText("text_cpu_core_num", texts.cpu);
  card.SetText("text_ram_gb", texts.ram);
  card.SetText("text_gpu_mem_gb", texts.gpu);
  card.SetText("text_update_time", texts.update_time);
  rules_.fill_extra(card, all_index);
}

void ModelListAdapter::OnCardClicked(size_t index) {
  if (index >= shown_.size()) return;
  std::optional<size_t> previous = selected_card_;
  // The ID is stored, not the index, so the highlight survives the Refresh below as long as some
  // refilled card gets the same ID.
  selected_position_ = card_ids_[index];
  // The old card is cleared by hand only when it is a different card that is still shown. Refresh
  // then redraws every card from selected_position_ in any case.
  if (previous && *previous != index && *previous < shown_.size()) {
    ui::NamedControls& old_card = cards_.Card(*previous);
    old_card.SetAttribute("btn_system_image", "skin", kSkinCardUnselected);
    old_card.SetChecked("chk_model", false);
  }
  ui::NamedControls& card = cards_.Card(index);
  card.SetAttribute("btn_system_image", "skin", kSkinCardSelected);
  card.SetChecked("chk_model", true);
  Refresh();
}

std::optional<int> ModelListAdapter::CardId(size_t index) const {
  // Indices past the shown cards give no ID rather than reading stale entries.
  if (index >= shown_.size()) return std::nullopt;
  return card_ids_[index];
}

}  // namespace vantrel::present
