/*
 * Records setter calls on named controls instead of drawing anything. Each Set* method builds a
 * "Name(args)" line and passes it to Touch. Touch turns away names outside the optional
 * allow-list, appends the line to calls_, and returns the control's state, making a default one on
 * first use. The setter then stores its value in that state and returns whether the name was
 * accepted. State reads the stored values back without creating entries.
 */
#include "support/recording_controls.h"

namespace vantrel::ui {

// A rejected name leaves no trace: no call line and no state, so calls() lists accepted calls
// only. states_ uses std::less<>, so find takes a string_view without building a std::string.
ControlState* RecordingControls::Touch(std::string_view name, std::string call) {
  if (names_ && !names_->count(std::string(name))) return nullptr;
  calls_.push_back(std::move(call));
  auto it = states_.find(name);
  if (it == states_.end()) it = states_.emplace(std::string(name), ControlState{}).first;
  return &it->second;
}

bool RecordingControls::SetText(std::string_view name, std::string_view text) {
  auto* state = Touch(name, "SetText(" + std::string(name) + "," + std::string(text) + ")");
  if (state) state->text = text;
  // The pointer converts to bool, which is true only when Touch accepted the name.
  return state;
}

bool RecordingControls::SetVisible(std::string_view name, bool visible) {
  auto* state = Touch(name, "SetVisible(" + std::string(name) + "," + (visible ? "1" : "0") + ")");
  if (state) state->visible = visible;
  return state;
}

bool RecordingControls::SetEnabled(std::string_view name, bool enabled) {
  auto* state = Touch(name, "SetEnabled(" + std::string(name) + "," + (enabled ? "1" : "0") + ")");
  if (state) state->enabled = enabled;
  return state;
}

bool RecordingControls::SetChecked(std::string_view name, bool checked) {
  auto* state = Touch(name, "SetChecked(" + std::string(name) + "," + (checked ? "1" : "0") + ")");
  if (state) state->checked = checked;
  return state;
}

bool RecordingControls::SetProgress(std::string_view name, int value) {
  auto* state = Touch(name, "SetProgress(" + std::string(name) + "," + std::to_string(value) + ")");
  if (state) state->progress = value;
  return state;
}

bool RecordingControls::SetAttribute(std::string_view name, std::string_view attribute,
                                     std::string_view value) {
  auto* state = Touch(name, "SetAttribute(" + std::string(name) + "," + std::string(attribute) + "," +
                                std::string(value) + ")");
  if (!state) return false;
  state->attributes[std::string(attribute)] = value;
  // Setting the "visible" attribute also updates the visible flag. Only the exact text "1" counts
  // as shown, so "true" or "yes" hide the control.
  if (attribute == "visible") state->visible = value == "1";
  return true;
}

bool RecordingControls::SetSize(std::string_view name, int width, int height) {
  auto* state = Touch(name, "SetSize(" + std::string(name) + "," + std::to_string(width) + "," +
                                std::to_string(height) + ")");
  if (state) {
    state->width = width;
    state->height = height;
  }
  return state;
}

// Unlike the setters, this never inserts. An untouched or rejected name yields a fresh
// ControlState: visible, enabled, unchecked, width and height -1.
ControlState RecordingControls::State(std::string_view name) const {
  auto it = states_.find(name);
  return it == states_.end() ? ControlState{} : it->second;
}

}  // namespace vantrel::ui
