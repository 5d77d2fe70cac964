#pragma once
// A NamedControls that only remembers: the last state of every control and the list
// of calls in order. Handlers run against it in tests without any window.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "present/named_controls.h"

namespace vantrel::ui {

struct ControlState {
  std::string text;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  int progress = 0;
  int width = -1;
  int height = -1;
  std::map<std::string, std::string> attributes;
};

class RecordingControls : public NamedControls {
 public:
  RecordingControls() = default;
  // Only these names exist; every other name answers false.
  explicit RecordingControls(std::set<std::string> names) : names_(std::move(names)) {}

  bool SetText(std::string_view name, std::string_view text) override;
  bool SetVisible(std::string_view name, bool visible) override;
  bool SetEnabled(std::string_view name, bool enabled) override;
  bool SetChecked(std::string_view name, bool checked) override;
  bool SetProgress(std::string_view name, int value) override;
  bool SetAttribute(std::string_view name, std::string_view attribute, std::string_view value) override;
  bool SetSize(std::string_view name, int width, int height) override;

  // The state of a control touched so far; a default state for others.
  ControlState State(std::string_view name) const;
  // "SetText(name,text)" style lines, one per call, in order.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  ControlState* Touch(std::string_view name, std::string call);

  std::optional<std::set<std::string>> names_;
  std::map<std::string, ControlState, std::less<>> states_;
  std::vector<std::string> calls_;
};

}  // namespace vantrel::ui
