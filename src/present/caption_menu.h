#pragma once
// The main window's caption menu: its entries in order, and what each one does. Entries
// with a page key open that page (its address from services.ini); the others are
// commands of the main window.
#include <optional>
#include <span>
#include <string>

namespace vantrel::present {

inline constexpr int kCommandRepair = 666;
inline constexpr int kCommandCleanCache = 667;
inline constexpr int kCommandSwitchSource = 668;
inline constexpr int kCommandDoctor = 669;

struct CaptionMenuEntry {
  int id;
  const char* text;
  const char* url_key;  // services.ini key of the page it opens; none: the main window acts
};

std::span<const CaptionMenuEntry> CaptionMenu();

// True when the entry `id` opens a page rather than running a window command.
bool OpensPage(int id);

// The address of the page of entry `id`: empty when the key is not configured, none
// when the entry opens no page.
std::optional<std::string> PageAddress(int id);

}  // namespace vantrel::present
