#pragma once
// Opening the maker's web pages from the window: the address comes from services.ini.
#include <string>

#include "present/web_pages.h"

class QWidget;

namespace vantrel::ui {

// Opens the page; when its key has no address, a short message "暂未配置" over the
// owner instead (the key goes to the log).
void OpenConfiguredPage(QWidget* owner, const present::WebPage& page);

// The same for a key that holds a whole address.
void OpenConfiguredAddress(QWidget* owner, const std::string& key);

}  // namespace vantrel::ui
