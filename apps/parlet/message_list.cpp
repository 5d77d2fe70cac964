#include "message_list.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

namespace parlet {
namespace {

constexpr int kColumnWidth = 860;
constexpr int kSideMargin = 24;
constexpr int kFollowSlack = 8;  // this close to the end counts as at the end
constexpr int kPasses = 4;       // measuring may bring further messages into view

// A message's widget may be the one whose button started the change (regenerate, a
// version): it goes once control is back in the event loop. It stays on the canvas,
// hidden, until then: taking a whole view's widgets off it at a jump of the scroll bar
// cost as much as building the next view.
void Discard(QWidget* widget) {
  widget->hide();
  widget->deleteLater();
}

}  // namespace

MessageList::MessageList(QWidget* parent) : QScrollArea(parent), canvas_(new QWidget(this)) {
  canvas_->setObjectName("canvas");
  setWidget(canvas_);
  setWidgetResizable(false);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (placing_) return;
    following_ = value >= verticalScrollBar()->maximum() - kFollowSlack;
    Place();
  });
  prebuild_.setSingleShot(true);
  prebuild_.setInterval(0);
  connect(&prebuild_, &QTimer::timeout, this, [this] {
    spare_builds_ = 1;
    Place();
  });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
    if (following_ && !placing_) verticalScrollBar()->setValue(maximum);
  });
}

int MessageList::ColumnWidth() const {
  return std::max(200, std::min(kColumnWidth, viewport()->width() - 2 * kSideMargin));
}

int MessageList::Measure(QWidget* widget) const {
  const int width = ColumnWidth();
  const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
  return std::max(height > 0 ? height : widget->sizeHint().height(), 1);
}

QWidget* MessageList::WidgetAt(size_t index) const {
  const auto found = live_.find(index);
  return found == live_.end() ? nullptr : found->second;
}

void MessageList::Reset(size_t count) {
  for (auto& [index, widget] : live_) Discard(widget);
  live_.clear();
  heights_.assign(count, 0);
  measured_.assign(count, false);
  width_ = ColumnWidth();
  for (size_t i = 0; i < count; ++i) heights_[i] = estimate ? estimate(i, width_) : 80;
  following_ = true;
  Place();
}

void MessageList::ChangedFrom(size_t first, size_t count) {
  for (auto it = live_.begin(); it != live_.end();) {
    if (it->first >= first) {
      Discard(it->second);
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
  heights_.resize(count);
  measured_.resize(count);
  for (size_t i = first; i < count; ++i) {
    heights_[i] = estimate ? estimate(i, ColumnWidth()) : 80;
    measured_[i] = false;
  }
  Place();
}

void MessageList::Updated(size_t index) {
  if (index >= heights_.size()) return;
  if (QWidget* widget = WidgetAt(index)) {
    if (fill) fill(widget, index);
  } else if (estimate) {
    heights_[index] = estimate(index, ColumnWidth());
  }
  measured_[index] = false;
  Place();
}

void MessageList::ScrollToEnd() {
  following_ = true;
  Place();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void MessageList::ScrollToMessage(size_t index) {
  if (index >= heights_.size()) return;
  following_ = false;
  // Build it first, so that its offset and height are measured ones.
  int offset = margin_;
  for (size_t i = 0; i < index; ++i) offset += heights_[i] + spacing_;
  verticalScrollBar()->setValue(offset - viewport()->height() / 2 + heights_[index] / 2);
  Place();
  offset = margin_;
  for (size_t i = 0; i < index; ++i) offset += heights_[i] + spacing_;
  verticalScrollBar()->setValue(
      std::max(0, offset - std::max(0, viewport()->height() - heights_[index]) / 2));
}

void MessageList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  Place();
}

void MessageList::Place() {
  if (placing_) return;
  placing_ = true;
  const int width = ColumnWidth();
  if (width != width_) {
    // Measured heights are for the old width: good estimates until measured again.
    width_ = width;
    std::fill(measured_.begin(), measured_.end(), false);
  }
  const int view_height = viewport()->height();
  int spare_builds = spare_builds_;
  spare_builds_ = 0;
  bool unbuilt_near = false;
  const int left = std::max(kSideMargin, (viewport()->width() - width) / 2);
  std::vector<int> offsets(heights_.size());
  auto lay_out = [&] {
    int y = margin_;
    for (size_t i = 0; i < heights_.size(); ++i) {
      offsets[i] = y;
      y += heights_[i] + spacing_;
    }
    const int total = heights_.empty() ? 0 : y - spacing_ + margin_;
    canvas_->setFixedSize(viewport()->width(), std::max(total, view_height));
    return total;
  };
  int total = lay_out();
  for (int pass = 0; pass < kPasses; ++pass) {
    const int top = following_ ? std::max(0, total - view_height) : verticalScrollBar()->value();
    const int from = top - view_height / 2;
    const int to = top + view_height + view_height / 2;
    // Widgets that scrolled far away go; the ones in view (and half a view around) come.
    for (auto it = live_.begin(); it != live_.end();) {
      const size_t i = it->first;
      if (i >= heights_.size() || offsets[i] + heights_[i] < from || offsets[i] > to) {
        Discard(it->second);
        it = live_.erase(it);
      } else {
        ++it;
      }
    }
    int shift = 0;  // growth above the top, to keep what is on screen in place
    bool changed = false;
    const auto first = std::lower_bound(offsets.begin(), offsets.end(), from) - offsets.begin();
    for (size_t i = first > 0 ? static_cast<size_t>(first) - 1 : 0; i < heights_.size() && offsets[i] <= to;
         ++i) {
      if (offsets[i] + heights_[i] < from) continue;
      QWidget* widget = WidgetAt(i);
      // Messages in the view are built now; those half a view around it one at a time
      // while the event loop is idle, so that a jump of the scroll bar builds one view.
      const bool in_view = offsets[i] + heights_[i] >= top && offsets[i] <= top + view_height;
      if (!widget && make && !in_view && spare_builds <= 0) {
        unbuilt_near = true;
        continue;
      }
      if (!widget && make) {
        if (!in_view) --spare_builds;
        widget = make(i);
        widget->setParent(canvas_);
        widget->ensurePolished();
        if (fill) fill(widget, i);
        live_[i] = widget;
        measured_[i] = false;
      }
      if (!widget || measured_[i]) continue;
      const int height = Measure(widget);
      measured_[i] = true;
      if (height == heights_[i]) continue;
      if (offsets[i] + heights_[i] <= top) shift += height - heights_[i];
      heights_[i] = height;
      changed = true;
    }
    if (changed) total = lay_out();
    if (!following_ && shift != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + shift);
    if (!changed) break;
  }
  for (auto& [i, widget] : live_) {
    widget->setGeometry(left, offsets[i], width, heights_[i]);
    widget->show();
  }
  if (following_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  placing_ = false;
  if (unbuilt_near) prebuild_.start();
}

}  // namespace parlet
