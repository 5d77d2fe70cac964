/*
 * Gives a shadow-skinned frame a painted soft shadow, or cuts its window to its card where there
 * is no compositor. The card is the frame's first child widget. The filter repaints from a cached
 * pixmap and renders again only when the frame size or the card geometry changes. Rendering draws
 * a rounded rectangle at half size, blurs it, tints it and stretches the result over the frame.
 */
#include "ui/qt/shadow_frame.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "ui/qt/compositing.h"

namespace vantrel::ui {

namespace {

constexpr int kCardRadius = 12;
constexpr int kDialogCardRadius = 10;  // the skins "bg_tip" and "bg_dialog"

QWidget* FirstChildWidget(QWidget* frame) {
  for (QObject* child : frame->children())
    if (auto* widget = qobject_cast<QWidget*>(child)) return widget;
  return nullptr;
}

// One box-blur pass over the alpha channel, horizontally then vertically.
void BoxBlurAlpha(QImage& image, int radius) {
  const int width = image.width();
  const int height = image.height();
  std::vector<int> line(static_cast<size_t>(std::max(width, height)));
  auto pass = [&](int count, int length, auto pixel) {
    for (int i = 0; i < count; ++i) {
      int sum = 0;
      // Running sum seeded over -radius..radius, with clamped indices so edge pixels repeat past
      // the border; each step adds the entering pixel and drops the leaving one.
      for (int k = -radius; k <= radius; ++k) sum += qAlpha(*pixel(i, std::clamp(k, 0, length - 1)));
      for (int j = 0; j < length; ++j) {
        // Results go to a buffer first, since writing them in place would feed blurred values back
        // into the running sum.
        line[static_cast<size_t>(j)] = sum / (2 * radius + 1);
        sum += qAlpha(*pixel(i, std::min(j + radius + 1, length - 1)));
        sum -= qAlpha(*pixel(i, std::max(j - radius, 0)));
      }
      for (int j = 0; j < length; ++j) *pixel(i, j) = qRgba(0, 0, 0, line[static_cast<size_t>(j)]);
    }
  };
  pass(height, width, [&](int y, int x) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; });
  pass(width, height, [&](int x, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; });
}

class ShadowFilter : public QObject {
 public:
  explicit ShadowFilter(QWidget* frame) : QObject(frame), frame_(frame) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == frame_ && event->type() == QEvent::Paint) Paint();
    // Returning false lets the frame's own painting run after the shadow has been drawn beneath
    // it.
    return false;
  }

 private:
  void Paint() {
    QWidget* card = FirstChildWidget(frame_);
    if (!card) return;
    QRect card_rect = card->geometry();
    if (frame_->size() != size_ || card_rect != card_rect_) Render(card_rect);
    QPainter painter(frame_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(frame_->rect(), pixmap_);
  }

  // Rendered at half size: the blur hides the lost detail and costs a quarter.
  void Render(QRect card_rect) {
    size_ = frame_->size();
    card_rect_ = card_rect;
    // The margin is the smallest of the card's left, top and right gaps, and the blur is a third
    // of it with a minimum of 1; a 24 px margin gives a blur radius of 8.
    int margin = std::min({card_rect.left(), card_rect.top(), size_.width() - card_rect.right() - 1});
    int blur = std::max(1, margin / 3);
    QImage image(size_ / 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      // Half-scale coordinates, moved down one pixel so the shadow falls a little below the card.
      QRectF shape(card_rect.left() / 2.0, card_rect.top() / 2.0 + 1, card_rect.width() / 2.0,
                   card_rect.height() / 2.0);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(30, 40, 90, 70));
      painter.drawRoundedRect(shape, kCardRadius / 2.0, kCardRadius / 2.0);
    }
    // Three box passes in a row approximate a Gaussian blur.
    for (int i = 0; i < 3; ++i) BoxBlurAlpha(image, blur);
    // Keep the tint: the blur wrote black, so colour the alpha mask.
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(QColor(30, 40, 90));
    QPainter painter(&tinted);
    // DestinationIn keeps the tint only where the blurred mask has alpha, scaled by that alpha.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, image);
    painter.end();
    pixmap_ = QPixmap::fromImage(tinted);
  }

  QWidget* frame_;
  QSize size_;
  QRect card_rect_;
  QPixmap pixmap_;
};

}  // namespace

void InstallShadowFrame(QWidget* frame) {
  if (ScreenHasCompositor()) {
    frame->installEventFilter(new ShadowFilter(frame));
    return;
  }
  // No shadow without a compositor: the window is cut to its card.
  QWidget* card = FirstChildWidget(frame);
  // A card with the skin "bg_main" uses the larger radius; any other card uses the dialog radius.
  const bool main_card = card && card->property("skin").toString() == QLatin1String("bg_main");
  ShapeToCardWithoutCompositor(frame->window(), card, main_card ? kCardRadius : kDialogCardRadius);
}

}  // namespace vantrel::ui
