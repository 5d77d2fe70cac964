#pragma once
// Names of this project's functions that the Windows headers also define as macros
// (their ANSI/wide pairs: ReportEvent -> ReportEventW). A header declaring such a
// function includes this one first, so that the name means the project's function in
// every file whatever else it includes: on Windows the system headers are read here once
// and those macros removed (the headers are not read again); elsewhere this is empty.
#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#undef ReportEvent
#undef SetCurrentDirectory
#endif
