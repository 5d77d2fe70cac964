#pragma once
// Timing figures for the benchmark, printed on stderr only when PARLET_TRACE=1:
// "first paint at <epoch ms>", "conversation list: <n> items in <ms> ms", "search: <n>
// hits in <ms> ms", "conversation opened: <n> messages, painted after <ms> ms", "stop at
// <epoch ms>", and after each streamed answer the event loop's stalls and how far the
// text on screen trailed the last received token. Costs nothing when off.
class QApplication;
class QObject;

namespace parlet::trace {

bool Enabled();
// Watches for the first paint of any window.
void Install(QApplication& app);
void ListLoaded(int items, double milliseconds);
void Searched(int hits, double milliseconds);
// From the click on a conversation (`spent_ms` before this call) to the first paint of
// `painted` after it; also prints the event loop's stalls since the previous open
// ("ui stall while the previous conversation was open").
void OpenStarted(QObject* painted, int messages, double spent_ms);
void StreamStarted();
void DeltaReceived();
void Rendered();
void StopClicked();
void StreamFinished();

}  // namespace parlet::trace
