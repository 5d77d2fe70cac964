#pragma once
// NamedControls over a Qt widget tree: a name is a widget's objectName, looked up
// among the descendants of the root (the root itself included).
#include <QPointer>
#include <QWidget>
#include <string>

#include "present/named_controls.h"

namespace vantrel::ui {

class QtControls : public NamedControls {
 public:
  explicit QtControls(QWidget* root) : root_(root) {}

  bool SetText(std::string_view name, std::string_view text) override;
  bool SetVisible(std::string_view name, bool visible) override;
  bool SetEnabled(std::string_view name, bool enabled) override;
  bool SetChecked(std::string_view name, bool checked) override;
  bool SetProgress(std::string_view name, int value) override;
  bool SetAttribute(std::string_view name, std::string_view attribute, std::string_view value) override;
  bool SetSize(std::string_view name, int width, int height) override;

  QWidget* Find(std::string_view name) const;

 private:
  QPointer<QWidget> root_;
};

// The property that keeps the text a presenter set (before WindowText), for code that
// hands a shown text back to a presenter.
inline constexpr char kSourceTextProperty[] = "sourceText";
// The text a presenter set on `widget` (the shown text when none was set).
std::string SourceText(const QWidget* widget);

// Applies one layout attribute to a widget; false for an unknown attribute or value.
bool ApplyAttribute(QWidget* widget, std::string_view attribute, std::string_view value);
// Sets the "skin" property and lets the style sheet pick the new rules up.
void SetSkin(QWidget* widget, const QString& skin);

}  // namespace vantrel::ui
