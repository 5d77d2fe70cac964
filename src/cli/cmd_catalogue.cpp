// vantrel-cli models: the catalogue for the current model source, default model first,
// each model with its fit and the texts the model dialogs show.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "catalogue/model_catalogue.h"
#include "catalogue/model_fit.h"
#include "cli/commands.h"
#include "net/proxy_probe.h"
#include "present/flow_texts.h"

namespace vantrel::cli {

namespace {

constexpr int kExitFetchFailed = 2;

// The same object feeds both the --json output and PrintModel, so every key PrintModel reads must
// be set here.
nlohmann::json ModelJson(const ModelInfo& model, bool fits, bool is_default) {
  ModelItemTexts texts = MakeItemTexts(model, fits);
  return {
      {"display_model_name", model.display_model_name},
      {"ollama_model_name", model.ollama_model_name},
      {"model_name", model.model_name},
      {"provider", model.provider},
      {"model_size", model.model_size},
      {"fits", fits},
      {"default", is_default},
      {"box_text", is_default ? DefaultModelBoxText(model) : PickedModelBoxText(model, fits)},
      {"texts",
       {{"size", texts.size},
        {"cpu", texts.cpu},
        {"ram", texts.ram},
        {"gpu", texts.gpu},
        {"update_time", texts.update_time}}},
  };
}

void PrintModel(const nlohmann::json& model) {
  const auto& texts = model["texts"];
  // The mark is ✓ when the model fits the probed hardware and ✗ otherwise; the indented second
  // line lists the ollama name and the dialog texts.
  std::printf("%s %s\n    %s  %s  %s  %s  %s  更新时间:%s\n", model["fits"].get<bool>() ? "✓" : "✗",
              model["box_text"].get<std::string>().c_str(),
              model["ollama_model_name"].get<std::string>().c_str(), texts["size"].get<std::string>().c_str(),
              texts["cpu"].get<std::string>().c_str(), texts["ram"].get<std::string>().c_str(),
              texts["gpu"].get<std::string>().c_str(), texts["update_time"].get<std::string>().c_str());
}

int RunModels(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("models");
  std::string provider;
  bool json = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--json") {
      json = true;
    } else if (arguments[i] == "--provider" && i + 1 < arguments.size()) {
      provider = arguments[++i];
      if (provider != "ollama" && provider != "modelscope")
        return UsageError(self, "unknown provider: " + provider);
    } else {
      return UsageError(self, "unknown argument: " + arguments[i]);
    }
  }
  // Without --provider the catalogue's current source is used.
  if (provider.empty()) provider = CatalogueProviderName();

  auto models = FetchModelList(services.product(), provider);
  if (!models) {
    ReportCatalogueFailure(services);
    // Exit code 2 tells a failed fetch apart from success and from usage errors.
    return kExitFetchFailed;
  }
  // Index 0 is marked as the default in the loop below, so this must run before it to bring the
  // default to the front.
  ChooseDefaultModel(*models);
  HardwareProfile hardware = ProbeHardware();
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < models->size(); ++i) {
    list.push_back(ModelJson((*models)[i], ModelFits((*models)[i], hardware), i == 0));
  }
  if (json) {
    std::printf("%s\n", list.dump(2).c_str());
  } else {
    for (const auto& model : list) PrintModel(model);
  }
  return kExitOk;
}

}  // namespace

// Probes the proxy only when an api_base_url is configured, using the catalogue endpoint under it,
// and prints the proxy texts only when the probe returns a failure.
void ReportCatalogueFailure(AppServices& services) {
  std::fprintf(stderr, "加载失败，请稍后重试\n");
  const std::string api = services.product().ConfigValue("api_base_url");
  if (api.empty()) return;
  if (const auto failure = ProbeProxyFor(api + "/Index/Ds/getModelListV2")) {
    std::fprintf(stderr, "%s\n%s\n", present::ProxyRefusedText(*failure).c_str(),
                 ProxyFailureText(*failure).c_str());
  }
}

void AddCatalogueCommands(std::vector<Command>& commands) {
  commands.push_back({"models", "models [--provider ollama|modelscope] [--json]",
                      "list the catalogue's models, the default first, with their fit", RunModels});
}

}  // namespace vantrel::cli
