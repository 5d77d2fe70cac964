/*
 * Decides how a frameless window is drawn. With a compositor, the window is made translucent.
 * Without one, a CardShape filter on the card recomputes the window mask from the card's rounded
 * rectangle each time the card resizes, moves or is shown. CompositorSelection turns a DISPLAY
 * string into the X11 selection name that the platform check asks about.
 */
#include "ui/qt/compositing.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cctype>

namespace vantrel::ui {

namespace {

// Keeps the window's mask on the card's rounded rectangle.
class CardShape : public QObject {
 public:
  // Parented to the card, so the filter is deleted along with the card.
  CardShape(QWidget* window, QWidget* card, int radius)
      : QObject(card), window_(window), card_(card), radius_(radius) {
    card->installEventFilter(this);
    Apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == card_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
      Apply();
    return false;
  }

 private:
  void Apply() {
    // Maps the card's origin into window coordinates, so the mask sits on the card inside any
    // shadow margin around it.
    const QPoint origin = card_ == window_ ? QPoint() : card_->mapTo(window_, QPoint());
    QPainterPath path;
    path.addRoundedRect(QRectF(QRect(origin, card_->size())), radius_, radius_);
    window_->setMask(QRegion(path.toFillPolygon().toPolygon()));
  }

  QWidget* window_;
  QWidget* card_;
  int radius_;
};

}  // namespace

std::string CompositorSelection(std::string_view display) {
  int screen = 0;
  const size_t colon = display.rfind(':');
  // The dot is searched for only after the last colon, so a dot in a host name such as
  // "host.lan:0" is not read as the screen separator.
  const size_t dot = display.find('.', colon == std::string_view::npos ? 0 : colon);
  if (colon != std::string_view::npos && dot != std::string_view::npos) {
    std::string_view digits = display.substr(dot + 1);
    // At most three digits keeps stoi in range; ":0.1" gives "1" and so "_NET_WM_CM_S1", while
    // ":0" or ":0.x" keep screen 0.
    if (!digits.empty() && digits.size() < 4 && std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        }))
      screen = std::stoi(std::string(digits));
  }
  return "_NET_WM_CM_S" + std::to_string(screen);
}

void SetTranslucentIfComposed(QWidget* window) {
  window->setAttribute(Qt::WA_TranslucentBackground, ScreenHasCompositor());
}

void ShapeToCard(QWidget* window, QWidget* card, int radius) {
  if (window && card) new CardShape(window, card, radius);
}

void ShapeToCardWithoutCompositor(QWidget* window, QWidget* card, int radius) {
  if (!ScreenHasCompositor()) ShapeToCard(window, card, radius);
}

}  // namespace vantrel::ui
