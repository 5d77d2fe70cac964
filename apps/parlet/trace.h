#pragma once
// Timing figures for the benchmark, printed on stderr only when PARLET_TRACE=1:
// "first paint at <epoch ms>", "conversation list: <n> items in <ms> ms", "stop at
// <epoch ms>", and after each streamed answer the event loop's stalls and how far the
// text on screen trailed the last received token. Costs nothing when off.
class QApplication;

namespace parlet::trace {

bool Enabled();
// Watches for the first paint of any window.
void Install(QApplication& app);
void ListLoaded(int items, double milliseconds);
void StreamStarted();
void DeltaReceived();
void Rendered();
void StopClicked();
void StreamFinished();

}  // namespace parlet::trace
