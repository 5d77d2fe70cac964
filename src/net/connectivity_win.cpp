#include "net/connectivity.h"

#include <windows.h>

#include <netlistmgr.h>

namespace vantrel {

// The network list manager's own verdict (COM, initialised here for the call when the
// thread has not done it). Unreachable manager: not connected.
bool IsInternetConnected() {
  HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  bool connected = false;
  INetworkListManager* manager = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                   reinterpret_cast<void**>(&manager))) &&
      manager) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    connected = SUCCEEDED(manager->IsConnectedToInternet(&answer)) && answer == VARIANT_TRUE;
    manager->Release();
  }
  if (SUCCEEDED(init)) ::CoUninitialize();
  return connected;
}

}  // namespace vantrel
