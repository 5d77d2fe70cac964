/*
 * Collects timing figures and prints them on stderr. One static Stream holds a clock and a 4 ms
 * precise heartbeat timer; each tick records how late it fired. StreamFinished() summarises these
 * stalls and the delta-to-paint lags as percentiles, and the next OpenStarted() does the same for
 * the time a conversation was open. Paint timings come from event filters that print once and then
 * remove themselves.
 */
#include "trace.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace parlet::trace {
namespace {

constexpr int kHeartbeatMs = 4;

class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      std::fprintf(stderr, "first paint at %lld ms\n",
                   static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
      std::fflush(stderr);
      // The filter is removed after the first paint of any object, so the line prints only once.
      qApp->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
  }
};

struct Stream {
  QElapsedTimer clock;
  QTimer heartbeat;
  qint64 last_beat = -1;
  qint64 last_delta = -1;
  std::vector<double> stalls;  // ms beyond the heartbeat interval
  std::vector<double> lags;    // ms from the last received token to its paint
  bool while_open = false;     // the stalls are those since a conversation was opened
};

Stream& State() {
  static Stream stream;
  return stream;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // The index is floor(p × n), clamped to the last sample. With 10 samples, p=0.95 gives index 9
  // and p=1.0 gives the maximum; an empty list reports 0.
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

void Print(const char* name, const std::vector<double>& values) {
  std::fprintf(stderr, "%s: n=%zu p50=%.1f p90=%.1f p95=%.1f p99=%.1f max=%.1f ms\n", name, values.size(),
               Percentile(values, 0.5), Percentile(values, 0.9), Percentile(values, 0.95),
               Percentile(values, 0.99), Percentile(values, 1.0));
}

}  // namespace

bool Enabled() {
  // The variable is read once, on the first call, and only the exact value 1 turns tracing on.
  static const bool enabled = [] {
    const char* value = std::getenv("PARLET_TRACE");
    return value && std::string_view(value) == "1";
  }();
  return enabled;
}

void Install(QApplication& app) {
  if (!Enabled()) return;
  app.installEventFilter(new FirstPaint());
  Stream& s = State();
  s.heartbeat.setInterval(kHeartbeatMs);
  s.heartbeat.setTimerType(Qt::PreciseTimer);
  // The timer is connected here but not started; StreamStarted() and OpenStarted() start it.
  QObject::connect(&s.heartbeat, &QTimer::timeout, [] {
    Stream& state = State();
    const qint64 now = state.clock.nsecsElapsed();
    if (state.last_beat >= 0) {
      // Records lateness beyond the interval, clamped at zero: ticks 10 ms apart record a 6 ms
      // stall, and ticks 3 ms apart record 0. The first tick after a reset only sets last_beat.
      state.stalls.push_back(std::max(0.0, (now - state.last_beat) / 1e6 - kHeartbeatMs));
    }
    state.last_beat = now;
  });
}

void ListLoaded(int items, double milliseconds) {
  if (!Enabled()) return;
  std::fprintf(stderr, "conversation list: %d items in %.2f ms\n", items, milliseconds);
}

void StreamStarted() {
  if (!Enabled()) return;
  Stream& s = State();
  // This keeps the next OpenStarted() from reporting a stream's stalls as those of the open
  // conversation.
  s.while_open = false;
  s.clock.start();
  s.last_beat = s.last_delta = -1;
  s.stalls.clear();
  s.lags.clear();
  s.heartbeat.start();
}

void DeltaReceived() {
  if (Enabled()) State().last_delta = State().clock.nsecsElapsed();
}

void Rendered() {
  if (!Enabled()) return;
  Stream& s = State();
  // Each render after a delta adds a lag measured from that latest delta, so one delta can
  // contribute several samples.
  if (s.last_delta >= 0) s.lags.push_back((s.clock.nsecsElapsed() - s.last_delta) / 1e6);
}

void Searched(int hits, double milliseconds) {
  if (!Enabled()) return;
  std::fprintf(stderr, "search: %d hits in %.2f ms\n", hits, milliseconds);
}

namespace {

class OpenPaint : public QObject {
 public:
  OpenPaint(int messages, double spent_ms) : messages_(messages), spent_ms_(spent_ms) { clock_.start(); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      std::fprintf(stderr, "conversation opened: %d messages, painted after %.1f ms\n", messages_,
                   spent_ms_ + clock_.nsecsElapsed() / 1e6);
      std::fflush(stderr);
      // The filter removes itself from the watched object and is deleted later, so only the first
      // paint after the click is timed.
      watched->removeEventFilter(this);
      deleteLater();
    }
    // Returns false so the paint still goes ahead.
    return false;
  }

 private:
  int messages_;
  double spent_ms_;
  QElapsedTimer clock_;
};

}  // namespace

void OpenStarted(QObject* painted, int messages, double spent_ms) {
  if (!Enabled() || !painted) return;
  painted->installEventFilter(new OpenPaint(messages, spent_ms));
  // The event loop's stalls while a conversation is open (scrolling it), reported when
  // the next one opens.
  Stream& s = State();
  // This prints only when the previous stall window was started by OpenStarted(), not by a stream.
  if (s.while_open) Print("ui stall while the previous conversation was open", s.stalls);
  s.clock.start();
  s.last_beat = -1;
  s.stalls.clear();
  s.while_open = true;
  s.heartbeat.start();
}

void StopClicked() {
  if (!Enabled()) return;
  std::fprintf(stderr, "stop at %lld ms\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
}

void StreamFinished() {
  if (!Enabled()) return;
  Stream& s = State();
  // Stopping the heartbeat ends stall sampling until the next stream or open.
  s.heartbeat.stop();
  Print("ui stall beyond the 4 ms heartbeat", s.stalls);
  Print("screen behind the last token", s.lags);
  std::fprintf(stderr, "stream finished after %.0f ms\n", s.clock.nsecsElapsed() / 1e6);
  std::fflush(stderr);
}

}  // namespace parlet::trace
