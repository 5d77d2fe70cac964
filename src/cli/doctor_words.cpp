/*
 * Turns the health check's results into a finding sentence and, when something needs doing, a
 * next-step sentence. It also gives checks, findings, fallback causes and placements stable names
 * for --json. WordsFor dispatches on the check and then on the finding; the GPU check goes through
 * GpuWords, which builds on PlacementWords. PlacementWords gets its verdict from JudgeGpu, and
 * both it and GpuWords take a CPU fallback's wording from FallbackWords. In most checks a finding
 * not matched by the switch is worded as a pass.
 */
#include "cli/doctor_words.h"

#include "catalogue/model_fit.h"
#include "present/gpu_texts.h"

namespace vantrel::cli {

namespace {

using enum DoctorFinding;

// Decimal gigabytes, truncated: 7,999,999,999 bytes gives "7 GB", and anything under 1,000,000,000
// gives "0 GB".
std::string Gigabytes(uint64_t bytes) { return std::to_string(bytes / 1000000000ull) + " GB"; }

// Joined with &&, so in a shell the pull runs only when the removal succeeds.
std::string Repull(const std::string& model) {
  return "vantrel-cli rm " + model + " && vantrel-cli pull " + model;
}

DoctorWords GpuWords(const DoctorResult& result) {
  // With no model loaded there is no placement to describe, so the card is described by the
  // probe's byte count. Zero bytes means no card was seen.
  if (result.finding == kGpuNotLoaded) {
    const std::string card = result.bytes
                                 ? "the probe sees " + Gigabytes(result.bytes) + " of graphics memory"
                                 : "the probe sees no graphics card";
    return {"no model is loaded now (" + card + "; chat once and run doctor again to see where it runs)", {}};
  }
  // Every other GPU finding dereferences result.placement, so a report must be present.
  const PlacementReport& report = *result.placement;
  std::string text = report.model + " runs on: " + PlacementWords(report);
  // A fallback also needs report.fallback set; its fix becomes the next step.
  if (result.finding == kGpuFallback) {
    const DoctorWords cause = FallbackWords(*report.fallback, report.log_path);
    return {text, cause.fix};
  }
  return {text, {}};
}

}  // namespace

DoctorWords FallbackWords(const GpuFallback& fallback, const std::string& log_path) {
  switch (fallback.cause) {
    // The devices value is shown as found, followed by the repair command that undoes it.
    case GpuFallbackCause::kDevicesHidden:
      return {"CUDA_VISIBLE_DEVICES=" + fallback.devices +
                  " hides the graphics card from Ollama (left by an earlier repair)",
              "run vantrel-cli repair once more: it shows Ollama the card again and restarts it"};
    // Each driver version appears only when known. Driver 470 needing 525 gives "(driver 470,
    // needs 525)"; only the requirement gives "(needs 525)"; neither gives no parentheses.
    case GpuFallbackCause::kDriverTooOld: {
      std::string text = "the graphics driver is too old for Ollama's CUDA";
      if (!fallback.driver.empty()) text += " (driver " + fallback.driver;
      if (!fallback.required_driver.empty())
        text += (fallback.driver.empty() ? " (needs " : ", needs ") + fallback.required_driver;
      if (!fallback.driver.empty() || !fallback.required_driver.empty()) text += ")";
      return {text, "update the graphics driver, then start Ollama again (vantrel-cli launch)"};
    }
    case GpuFallbackCause::kNoCompatibleGpu:
      return {"Ollama found no graphics card it can use",
              "check that the graphics driver is installed (nvidia-smi lists the card), then start Ollama "
              "again (vantrel-cli launch)"};
    case GpuFallbackCause::kOutOfGraphicsMemory: {
      std::string text = "the model does not fit into the free graphics memory";
      // Free and needed memory are added only when both are known.
      if (!fallback.available.empty() && !fallback.required.empty())
        text += " (" + fallback.available + " free, " + fallback.required + " needed)";
      return {text,
              "close the programs that hold graphics memory (games, other models), then start Ollama again "
              "(vantrel-cli launch), or choose a smaller model"};
    }
    // An unknown cause falls through to the shared text below. That text points at the log path,
    // or at Ollama's log in general when no path is known.
    case GpuFallbackCause::kUnknown:
      break;
  }
  return {"Ollama's log names no cause",
          log_path.empty() ? "look into Ollama's log" : "look into " + log_path};
}

std::string PlacementWords(const PlacementReport& report) {
  // When PlacementLabel has no label, the raw byte count and GPU share reported by Ollama are
  // shown instead.
  std::string label = present::PlacementLabel(report.placement);
  if (label.empty())
    label = "unknown (Ollama reports " + std::to_string(report.model_bytes) + " bytes, " +
            std::to_string(report.placement.gpu_percent) + "% of them in graphics memory)";
  // JudgeGpu's verdict adds a reason. A fallback needs report.fallback set; a card too small names
  // both sizes. Any other verdict leaves the bare label.
  switch (JudgeGpu(report).finding) {
    case kGpuFallback:
      return label + ", although the graphics card (" + Gigabytes(report.probe_gpu_bytes) +
             ") would hold it: " + FallbackWords(*report.fallback, report.log_path).text;
    case kGpuNoCard:
      return label + " (no graphics card seen)";
    case kGpuCardTooSmall:
      return label + " (the graphics card's " + Gigabytes(report.probe_gpu_bytes) +
             " cannot hold all of its " + FormatByteSize(report.model_bytes) + ")";
    default:
      return label;
  }
}

DoctorWords WordsFor(const DoctorResult& result) {
  const std::string& subject = result.subject;
  const std::string& detail = result.detail;
  switch (result.check) {
    case DoctorCheck::kOllamaInstalled:
      // A missing Ollama has a next step. Otherwise an empty subject means the version could not
      // be read, and detail is shown in parentheses either way.
      if (result.finding == kOllamaMissing)
        return {"Ollama is not installed in any workspace", "vantrel-cli deploy"};
      return {subject.empty() ? "Ollama is installed (" + detail + "); its version could not be read"
                              : "Ollama " + subject + " is installed (" + detail + ")",
              {}};
    case DoctorCheck::kOllamaServer:
      // subject is the address probed; a foreign answer sends the user to stop the other program
      // or relaunch.
      if (result.finding == kServerNotRunning)
        return {"nothing answers on " + subject, "vantrel-cli launch starts Ollama"};
      if (result.finding == kServerForeign)
        return {
            "another program answers on " + subject + ", not the workspace's Ollama",
            "stop that program, or run vantrel-cli launch: it moves the workspace's Ollama to a free port"};
      // The version in detail is added only when present.
      return {"the server on " + subject + " is the workspace's Ollama" +
                  (detail.empty() ? std::string() : " (version " + detail + ")"),
              {}};
    case DoctorCheck::kModelStore:
      // Only an unset, missing or low-space store gets a next step; any other finding reports the
      // free space.
      switch (result.finding) {
        case kStoreUnset:
          return {"OLLAMA_MODELS is not set: there is no model store", "vantrel-cli deploy sets it"};
        case kStoreMissing:
          return {"the model store " + subject + " does not exist",
                  "vantrel-cli deploy makes it again (or set OLLAMA_MODELS to the store's folder)"};
        case kStoreLowSpace:
          return {"only " + FormatByteSize(result.bytes) + " free for the model store " + subject,
                  "free space on that drive (vantrel-cli rm MODEL removes a model)"};
        default:
          return {"model store " + subject + ": " + FormatByteSize(result.bytes) + " free", {}};
      }
    case DoctorCheck::kModelFiles:
      // Each broken file finding points at removing and pulling the named model again. The default
      // line prints detail before "files match their digests".
      switch (result.finding) {
        case kNoModels:
          return {"the model store " + subject + " holds no model", "vantrel-cli pull MODEL"};
        case kManifestUnreadable:
          return {"model " + subject + ": its manifest cannot be read (" + detail + ")", Repull(subject)};
        case kBlobMissing:
          return {"model " + subject + ": its file " + detail + " is missing", Repull(subject)};
        case kBlobSizeWrong:
          return {"model " + subject + ": its file " + detail + " has the wrong size", Repull(subject)};
        case kBlobDigestWrong:
          return {"model " + subject + ": its file " + detail + " does not match its digest",
                  Repull(subject)};
        default:
          return {"model " + subject + ": " + detail + " files match their digests (" +
                      FormatByteSize(result.bytes) + ")",
                  {}};
      }
    case DoctorCheck::kChatClient:
      // Every Parlet finding except the default names a command; subject is the model Parlet's
      // configuration names.
      switch (result.finding) {
        case kChatMissing:
          return {"Parlet is not installed", "vantrel-cli deploy"};
        case kChatNoModel:
          return {"Parlet's configuration names no model",
                  "vantrel-cli select MODEL (vantrel-cli list shows Ollama's models)"};
        case kChatModelNotInOllama:
          return {"Parlet chats with " + subject + ", which Ollama does not have",
                  "vantrel-cli pull " + subject + ", or vantrel-cli select one that vantrel-cli list shows"};
        case kChatOllamaSilent:
          return {
              "Parlet chats with " + subject + "; Ollama does not answer, so its models cannot be checked",
              "vantrel-cli launch starts Ollama"};
        default:
          return {"Parlet chats with " + subject + ", which Ollama has", {}};
      }
    case DoctorCheck::kGpu:
      return GpuWords(result);
    case DoctorCheck::kProxy:
      // The refused case puts detail first and the proxy in subject in parentheses.
      switch (result.finding) {
        case kProxyDirect:
          return {"no proxy: every request goes direct", {}};
        case kProxyCatchesOllama:
          return {"requests to Ollama at " + detail + " would go through the proxy (" + subject + ")",
                  "add Ollama's host to no_proxy (in services.ini, or the no_proxy variable)"};
        case kProxyRefused:
          return {detail + " (" + subject + ")",
                  "check the proxy's address, user name and password (proxy in services.ini, or the "
                  "https_proxy variable; vantrel-cli config shows which is in effect)"};
        default:
          return {"proxy: " + subject, {}};
      }
    case DoctorCheck::kRegistry:
      // The registry check is judged by passed alone, not by its finding.
      if (!result.passed)
        return {"the model registry " + subject + " does not answer",
                "check the network and the proxy (registry_base_url in services.ini), or take models from "
                "ModelScope: vantrel-cli source modelscope"};
      return {"the model registry " + subject + " answers", {}};
    case DoctorCheck::kModelScope:
      // A missing address is checked before passed, so it gets its own advice instead of "does not
      // answer".
      if (result.finding == kNoAddress)
        return {"the ModelScope catalogue names no model file to ask for",
                "check api_base_url in services.ini (vantrel-cli config)"};
      if (!result.passed)
        return {
            "ModelScope does not answer (" + subject + (detail.empty() ? "" : ", " + detail) + ")",
            "check the network and the proxy, or take models from the registry: vantrel-cli source ollama"};
      return {"ModelScope answers (" + subject + ")", {}};
    case DoctorCheck::kSettingsFile:
      // The settings file's findings each have their own next step; any other finding reads as
      // readable.
      switch (result.finding) {
        case kFileMissing:
          return {"the settings file " + subject + " is missing",
                  "start vantrel or vantrel-cli launch: both write it"};
        case kFileUnreadable:
          return {"the settings file " + subject + " cannot be read", "give your user read access to it"};
        case kFileDamaged:
          return {"the settings file " + subject + " is not a settings file",
                  "delete it: vantrel-cli launch writes it again"};
        default:
          return {"the settings file " + subject + " can be read", {}};
      }
    case DoctorCheck::kKeyStore:
      // An empty subject is shown as "(the registry)".
      switch (result.finding) {
        case kFileUnreadable:
          return {"the key store " + subject + " cannot be read", "give your user read access to it"};
        case kFileDamaged:
          return {"the key store " + subject + " is damaged",
                  "vantrel-cli source ollama (or modelscope) writes a new one and keeps the damaged file "
                  "beside it"};
        default:
          return {
              "the key store " + (subject.empty() ? std::string("(the registry)") : subject) + " can be read",
              {}};
      }
  }
  // Reached only for a check outside the enum, giving empty words.
  return {};
}

// These names are the --json output; changing one changes what consumers match on.
const char* CheckName(DoctorCheck check) {
  switch (check) {
    case DoctorCheck::kOllamaInstalled:
      return "ollama-installed";
    case DoctorCheck::kOllamaServer:
      return "ollama-server";
    case DoctorCheck::kModelStore:
      return "model-store";
    case DoctorCheck::kModelFiles:
      return "model-files";
    case DoctorCheck::kChatClient:
      return "chat-client";
    case DoctorCheck::kGpu:
      return "gpu";
    case DoctorCheck::kProxy:
      return "proxy";
    case DoctorCheck::kRegistry:
      return "registry";
    case DoctorCheck::kModelScope:
      return "modelscope";
    case DoctorCheck::kSettingsFile:
      return "settings-file";
    case DoctorCheck::kKeyStore:
      return "key-store";
  }
  return "";
}

// One stable name per finding, shared by every check that reports it.
const char* FindingName(DoctorFinding finding) {
  switch (finding) {
    case kOk:
      return "ok";
    case kOllamaMissing:
      return "ollama-missing";
    case kServerNotRunning:
      return "server-not-running";
    case kServerForeign:
      return "server-foreign";
    case kStoreUnset:
      return "store-unset";
    case kStoreMissing:
      return "store-missing";
    case kStoreLowSpace:
      return "store-low-space";
    case kNoModels:
      return "no-models";
    case kManifestUnreadable:
      return "manifest-unreadable";
    case kBlobMissing:
      return "blob-missing";
    case kBlobSizeWrong:
      return "blob-size-wrong";
    case kBlobDigestWrong:
      return "blob-digest-wrong";
    case kChatMissing:
      return "chat-missing";
    case kChatNoModel:
      return "chat-no-model";
    case kChatModelNotInOllama:
      return "chat-model-not-in-ollama";
    case kChatOllamaSilent:
      return "chat-ollama-silent";
    case kGpuNotLoaded:
      return "gpu-not-loaded";
    case kGpuNoCard:
      return "gpu-no-card";
    case kGpuCardTooSmall:
      return "gpu-card-too-small";
    case kGpuFallback:
      return "gpu-fallback";
    case kProxyDirect:
      return "proxy-direct";
    case kProxyCatchesOllama:
      return "proxy-catches-ollama";
    case kProxyRefused:
      return "proxy-refused";
    case kUnreachable:
      return "unreachable";
    case kNoAddress:
      return "no-address";
    case kFileMissing:
      return "file-missing";
    case kFileUnreadable:
      return "file-unreadable";
    case kFileDamaged:
      return "file-damaged";
  }
  return "";
}

// Stable names for the fallback causes worded by FallbackWords.
const char* CauseName(GpuFallbackCause cause) {
  switch (cause) {
    case GpuFallbackCause::kUnknown:
      return "unknown";
    case GpuFallbackCause::kOutOfGraphicsMemory:
      return "out-of-graphics-memory";
    case GpuFallbackCause::kNoCompatibleGpu:
      return "no-compatible-gpu";
    case GpuFallbackCause::kDriverTooOld:
      return "driver-too-old";
    case GpuFallbackCause::kDevicesHidden:
      return "devices-hidden";
  }
  return "";
}

// Stable names for the placement kinds that PlacementWords turns into labels.
const char* PlacementName(PlacementKind kind) {
  switch (kind) {
    case PlacementKind::kGpu:
      return "gpu";
    case PlacementKind::kCpu:
      return "cpu";
    case PlacementKind::kSplit:
      return "split";
    case PlacementKind::kUnknown:
      return "unknown";
  }
  return "";
}

}  // namespace vantrel::cli
