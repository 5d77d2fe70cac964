#pragma once
// What Parlet asks of the machine it runs on; one source file per system
// (machine_posix.cpp, machine_win.cpp). Folders come without a trailing separator.
#include <cstdint>
#include <string>

namespace parlet {

// Where the configuration lives: $XDG_CONFIG_HOME or ~/.config on POSIX, the user's
// roaming application data folder on Windows (where Vantrel writes Parlet's config.json).
std::string ConfigFolder();
// Where the history lives: $XDG_DATA_HOME or ~/.local/share on POSIX, the user's local
// application data folder on Windows.
std::string DataFolder();
// The machine's physical memory in bytes; 0 when unknown.
uint64_t MachineMemoryBytes();
// The memory programs can still have without swapping, in bytes; 0 when unknown.
uint64_t AvailableMemoryBytes();
// Whether a window can be shown at all (Qt aborts without a display to reach).
bool DisplayAvailable();

}  // namespace parlet
