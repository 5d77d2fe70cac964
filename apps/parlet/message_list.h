#pragma once
// The messages of the shown conversation in a scroll area that builds only what is on
// screen: each message has a height (an estimate from its text until it has been shown,
// then its measured height at the current width), the canvas is as tall as their sum, and
// only the messages in and near the viewport have a widget (those in it at once, those
// near it while the event loop is idle), placed at its offset. A
// widget whose measured height differs from the estimate moves what is below it; while
// the view follows the end (it opens there, and stays there while an answer streams
// unless the user scrolled up), it stays at the end. The widgets on screen are ordinary
// widgets, so the accessibility bus reads them as it reads any other.
#include <QScrollArea>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

namespace parlet {

class MessageList : public QScrollArea {
  Q_OBJECT
 public:
  explicit MessageList(QWidget* parent = nullptr);

  // Makes the widget of message `index`; the list owns it and deletes it when it scrolls away.
  std::function<QWidget*(size_t index)> make;
  // Fills the widget of message `index` with its current state.
  std::function<void(QWidget* widget, size_t index)> fill;
  // A height for message `index` at `width` without building it.
  std::function<int(size_t index, int width)> estimate;

  // All messages are new (another conversation).
  void Reset(size_t count);
  // Messages from `first` on changed or went; there are `count` now.
  void ChangedFrom(size_t first, size_t count);
  // Message `index` changed (its text grew): fills and measures it again when shown.
  void Updated(size_t index);
  void ScrollToEnd();
  // Brings message `index` to the middle of the view and stops following the end.
  void ScrollToMessage(size_t index);
  bool following() const { return following_; }
  // The widget of message `index` when it is built.
  QWidget* WidgetAt(size_t index) const;
  size_t count() const { return heights_.size(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Place();  // builds, measures and positions what the viewport shows
  int Measure(QWidget* widget) const;
  int ColumnWidth() const;

  QWidget* canvas_;
  std::vector<int> heights_;
  std::vector<bool> measured_;
  std::map<size_t, QWidget*> live_;
  int width_ = 0;  // the width the measured heights are for
  bool following_ = true;
  bool placing_ = false;
  QTimer prebuild_;       // builds one more message near the view when the loop is idle
  int spare_builds_ = 0;  // how many messages outside the view the next Place() may build
  int spacing_ = 10;
  int margin_ = 16;
};

}  // namespace parlet
