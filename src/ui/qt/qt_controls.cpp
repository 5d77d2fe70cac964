/*
 * Implements named-control updates over a Qt widget tree. Each setter finds the widget by object
 * name and answers whether the change applied, so a missing or wrongly typed control reports
 * false. colorText and font are stored as properties and rebuilt together into the widget's own
 * style sheet. skin is a property the application sheet matches on, and pos is read relative to
 * the previous sibling. Shown text goes through WindowText, while the raw text is kept for
 * SourceText.
 */
#include "ui/qt/qt_controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>

#include "ui/qt/window_text.h"

namespace vantrel::ui {

namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "#RRGGBB" or "#RRGGBBAA" (alpha last, as the layouts write it).
QString CssColour(std::string_view value) {
  QString text = ToQString(value).trimmed();
  // Only the nine-character form is converted by hand, because QColor reads eight hex digits with
  // alpha first. "#11223380" becomes rgba(17,34,51,0.502); any other form passes through only if
  // QColor accepts it.
  if (text.size() == 9 && text.startsWith('#')) {
    bool ok = false;
    uint rgba = text.mid(1).toUInt(&ok, 16);
    if (!ok) return {};
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(rgba >> 24)
        .arg((rgba >> 16) & 0xff)
        .arg((rgba >> 8) & 0xff)
        .arg(QString::number(((rgba & 0xff) / 255.0), 'f', 3));
  }
  return QColor(text).isValid() ? text : QString();
}

// The widget's own style sheet is rebuilt from its "colorText" and "font" attributes.
void RebuildOwnStyle(QWidget* widget) {
  // The sheet is rebuilt from empty using both stored properties, so setting the colour keeps the
  // font rules and the other way round.
  QString style;
  QString colour = widget->property("colorText").toString();
  if (!colour.isEmpty()) style += QStringLiteral("color:%1;").arg(colour);
  // The value holds comma-separated key:value pairs, so "bold:1,size:16" gives
  // font-weight:bold;font-size:16px; and unknown keys are ignored.
  for (const QString& part : widget->property("font").toString().split(',', Qt::SkipEmptyParts)) {
    QString key = part.section(':', 0, 0).trimmed();
    QString value = part.section(':', 1).trimmed();
    if (key == "bold") style += value == "1" ? "font-weight:bold;" : "font-weight:normal;";
    if (key == "underline") style += value == "1" ? "text-decoration:underline;" : "text-decoration:none;";
    if (key == "size") style += QStringLiteral("font-size:%1px;").arg(value.toInt());
  }
  widget->setStyleSheet(style);
}

bool ParsePos(QWidget* widget, std::string_view value) {
  QStringList parts = ToQString(value).split(',');
  if (parts.size() != 2 && parts.size() != 4) return false;
  // The previous sibling is the last widget child of the parent that comes before this one in
  // child order.
  QWidget* previous = nullptr;
  if (QWidget* parent = widget->parentWidget()) {
    for (QObject* child : parent->children()) {
      if (child == widget) break;
      if (auto* sibling = qobject_cast<QWidget*>(child)) previous = sibling;
    }
  }
  // Only the four-part form reads parts 3 and 4, and there they are the right and bottom edges,
  // not a width and height.
  int numbers[4] = {0, 0, widget->width(), widget->height()};
  for (int i = 0; i < parts.size(); ++i) {
    QString part = parts[i].trimmed();
    bool after_previous = part.startsWith('[');
    bool from_previous = part.startsWith('{');
    if (after_previous || from_previous) part.remove(0, 1);
    bool ok = false;
    int number = part.toInt(&ok);
    if (!ok) return false;
    // A "[" offset counts from just past the previous sibling's right or bottom edge, and a "{"
    // offset from its left or top edge. With a sibling at (10,20) that is 30 wide, "[4,{0" moves
    // the widget to (44,20). Only the first two parts can be relative, and without a sibling the
    // numbers stay absolute.
    if ((after_previous || from_previous) && previous && i < 2) {
      QRect r = previous->geometry();
      int edge =
          i == 0 ? (after_previous ? r.right() + 1 : r.left()) : (after_previous ? r.bottom() + 1 : r.top());
      number += edge;
    }
    numbers[i] = number;
  }
  if (parts.size() == 4)
    widget->setGeometry(numbers[0], numbers[1], numbers[2] - numbers[0], numbers[3] - numbers[1]);
  else
    widget->move(numbers[0], numbers[1]);
  return true;
}

}  // namespace

void SetSkin(QWidget* widget, const QString& skin) {
  widget->setProperty("skin", skin);
  // Unpolishing and then polishing makes the style re-read the selectors that test the changed
  // property.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

bool ApplyAttribute(QWidget* widget, std::string_view attribute, std::string_view value) {
  if (attribute == "skin") {
    SetSkin(widget, ToQString(value));
    return true;
  }
  if (attribute == "colorText") {
    QString colour = CssColour(value);
    if (colour.isEmpty()) return false;
    widget->setProperty("colorText", colour);
    RebuildOwnStyle(widget);
    return true;
  }
  if (attribute == "font") {
    widget->setProperty("font", ToQString(value));
    RebuildOwnStyle(widget);
    return true;
  }
  if (attribute == "visible") {
    widget->setVisible(value == "1");
    return true;
  }
  if (attribute == "display") {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(value == "1");
    widget->setSizePolicy(policy);
    return true;
  }
  if (attribute == "pos") return ParsePos(widget, value);
  return false;
}

QWidget* QtControls::Find(std::string_view name) const {
  if (!root_) return nullptr;
  QString key = ToQString(name);
  // The root can match its own name; otherwise findChild searches all descendants and answers the
  // first match.
  if (root_->objectName() == key) return root_;
  return root_->findChild<QWidget*>(key);
}

std::string SourceText(const QWidget* widget) {
  const QVariant source = widget->property(kSourceTextProperty);
  // A stored text wins even when it is empty, because the check is for validity, not emptiness.
  if (source.isValid()) return source.toString().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text().toStdString();
  return {};
}

bool QtControls::SetText(std::string_view name, std::string_view text) {
  QWidget* widget = Find(name);
  // The raw text is stored before the type checks, so SourceText returns it for any kind of
  // widget.
  if (widget) widget->setProperty(kSourceTextProperty, ToQString(text));
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(WindowText(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(WindowText(text));
  } else if (widget) {
    // A container's text is its window title (what a window's caption shows).
    widget->setWindowTitle(WindowText(text));
  }
  return widget;
}

bool QtControls::SetVisible(std::string_view name, bool visible) {
  QWidget* widget = Find(name);
  if (widget) widget->setVisible(visible);
  return widget;
}

bool QtControls::SetEnabled(std::string_view name, bool enabled) {
  QWidget* widget = Find(name);
  if (widget) widget->setEnabled(enabled);
  return widget;
}

bool QtControls::SetChecked(std::string_view name, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(Find(name));
  if (!button) return false;
  // Made checkable first, because setChecked does nothing on a button that is not checkable.
  button->setCheckable(true);
  button->setChecked(checked);
  return true;
}

bool QtControls::SetProgress(std::string_view name, int value) {
  auto* bar = qobject_cast<QProgressBar*>(Find(name));
  if (bar) bar->setValue(value);
  return bar;
}

bool QtControls::SetAttribute(std::string_view name, std::string_view attribute, std::string_view value) {
  QWidget* widget = Find(name);
  return widget && ApplyAttribute(widget, attribute, value);
}

bool QtControls::SetSize(std::string_view name, int width, int height) {
  QWidget* widget = Find(name);
  if (widget) widget->resize(width, height);
  return widget;
}

}  // namespace vantrel::ui
