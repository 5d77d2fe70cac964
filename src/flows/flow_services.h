#pragma once
// The outside world of the deployment, launch and maintenance flows: one named seam per
// concern. The composition root (app_services.h) makes the real ones; tests fake one
// seam at a time.
#include "app/clock.h"
#include "catalogue/catalogue.h"
#include "chat/chat_client.h"
#include "net/reporter.h"
#include "ollama/ollama_runtime.h"
#include "probe/workspace.h"

namespace vantrel {

struct FlowServices {
  Workspace& workspace;
  OllamaRuntime& ollama;
  ChatClient& chat;
  Catalogue& catalogue;
  Reporter& reporter;
  Clock& clock;
};

}  // namespace vantrel
