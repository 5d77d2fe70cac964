// Connectivity on Windows: the network list manager answers, the same way twice, on a
// thread that has or has not initialised COM itself.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include "net/connectivity.h"

TEST(WinConnectivity, AnswersAlikeWithAndWithoutTheCallersCom) {
  const bool first = vantrel::IsInternetConnected();
  EXPECT_EQ(first, vantrel::IsInternetConnected());
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  EXPECT_EQ(first, vantrel::IsInternetConnected());
  ::CoUninitialize();
}
