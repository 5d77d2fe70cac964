#pragma once
// The window seen by handlers and flows: controls addressed by their layout name.
// Every operation answers false when no control has that name. Attributes are the
// layout attributes "skin", "font" ("bold:1", "underline:0", "size:12", comma
// separated), "colorText" ("#RRGGBB" or "#RRGGBBAA"), "pos" ("x,y" or "x,y,w,h"; a
// "[" before a coordinate places it after the previous sibling), "visible" and
// "display" ("1" or "0"; "display" 0 lets a hidden control give up its space).
#include <string>
#include <string_view>

namespace vantrel::ui {

class NamedControls {
 public:
  virtual ~NamedControls() = default;
  virtual bool SetText(std::string_view name, std::string_view text) = 0;
  virtual bool SetVisible(std::string_view name, bool visible) = 0;
  virtual bool SetEnabled(std::string_view name, bool enabled) = 0;
  virtual bool SetChecked(std::string_view name, bool checked) = 0;
  virtual bool SetProgress(std::string_view name, int value) = 0;
  virtual bool SetAttribute(std::string_view name, std::string_view attribute, std::string_view value) = 0;
  virtual bool SetSize(std::string_view name, int width, int height) = 0;

  bool Show(std::string_view name) { return SetVisible(name, true); }
  bool Hide(std::string_view name) { return SetVisible(name, false); }
};

}  // namespace vantrel::ui
