#pragma once
// Opening the maker's web pages from the window: the address comes from services.ini.
#include <string>

class QWidget;

namespace vantrel::ui {

// Opens the address that services.ini gives the key; without one, a short message
// "暂未配置" over the owner (the key goes to the log).
void OpenConfiguredAddress(QWidget* owner, const std::string& key);

}  // namespace vantrel::ui
