#pragma once
// Cards and chips as recording controls: one RecordingControls per card, kept when
// the list shrinks so that a later refresh reuses it as the window would.
#include <deque>
#include <string>
#include <vector>

#include "present/model_list_adapter.h"
#include "support/recording_controls.h"

namespace vantrel::present::testing {

class FakeCardHost : public ModelCardHost {
 public:
  void CreateFilterChip(std::string_view parent, std::string_view name) override {
    filter_chips.push_back({std::string(parent), std::string(name)});
  }
  void SetCardCount(size_t count) override {
    while (cards.size() < count) cards.emplace_back();
    shown = count;
  }
  ui::NamedControls& Card(size_t index) override { return cards.at(index); }
  void CreateCardChip(size_t index, std::string_view name) override {
    card_chips.push_back({index, std::string(name)});
  }

  struct FilterChip {
    std::string parent, name;
  };
  struct CardChip {
    size_t card;
    std::string name;
  };
  std::vector<FilterChip> filter_chips;
  std::vector<CardChip> card_chips;
  std::deque<ui::RecordingControls> cards;
  size_t shown = 0;
};

inline ModelInfo Model(std::string name, std::vector<std::pair<std::string, int>> tags = {}) {
  ModelInfo model;
  model.display_model_name = "DeepSeek " + name;
  model.ollama_model_name = name;
  model.model_name = name;
  model.model_size = 1100000000;
  for (auto& [tag, order] : tags) model.tags.push_back(ModelTag{.tag_name = tag, .tag_order = order});
  return model;
}

}  // namespace vantrel::present::testing
