/*
 * Runs the deployment health checks one after another and hands each DoctorResult to a report
 * callback as soon as it is made; the vector form of RunDoctor only collects them. Failed and
 * Passed build nearly every result, so a result's passed flag follows from which of them is
 * called; JudgeGpu alone fills its fields directly. Little state crosses checks: RunDoctor carries
 * whether the server answered into the chat client check, and CheckModelFiles carries a digest
 * cache across models. A cancel function is polled between checks and inside blob hashing, and
 * once it says stop the run returns with only what was already reported.
 */
#include "flows/doctor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/model_source.h"
#include "app/paths.h"
#include "catalogue/model_catalogue.h"
#include "chat/chat_client.h"
#include "download/file_digest.h"
#include "net/http_client.h"
#include "net/proxy.h"
#include "net/proxy_probe.h"
#include "ollama/ollama_control.h"
#include "ollama/ollama_pull.h"
#include "ollama/ollama_store.h"
#include "ollama/registry_download.h"
#include "platform/command_interaction.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/loopback.h"
#include "platform/registry_store.h"
#include "probe/drives.h"

namespace vantrel {

namespace {

namespace ci = command_interaction;
namespace fs = std::filesystem;

// Bounds for running ollama --version: ten seconds and 64 KiB of output at most, so a hung or
// noisy executable cannot stall the check.
constexpr int kVersionCommandMs = 10000;
constexpr size_t kVersionOutputBytes = 64 * 1024;
// Manifests above 4 MiB (4 << 20 bytes) are never read and count as unreadable.
constexpr uint64_t kMaxManifestBytes = 4 << 20;
// Connect and total timeouts for the download address probe; the total also bounds the proxy
// probe.
constexpr long kSourceConnectMs = 5000;
constexpr long kSourceTotalMs = 15000;

// Subject and detail default to empty, which suits findings such as kStoreUnset that name nothing.
DoctorResult Failed(DoctorCheck check, DoctorFinding finding, std::string subject = {},
                    std::string detail = {}) {
  return {check, finding, false, std::move(subject), std::move(detail)};
}

// A passing check may still carry an informative finding, such as kProxyDirect or kGpuNotLoaded,
// through the last argument.
DoctorResult Passed(DoctorCheck check, std::string subject = {}, std::string detail = {},
                    DoctorFinding finding = DoctorFinding::kOk) {
  return {check, finding, true, std::move(subject), std::move(detail)};
}

// An empty cancel function means the run cannot be cancelled.
bool Stopped(const std::function<bool()>& cancelled) { return cancelled && cancelled(); }

// What a command prints on its standard output and error, waited for at most timeout_ms.
std::string CommandOutput(const std::vector<std::string>& argv, int timeout_ms) {
  ci::CommandInteractor interactor;
  ci::CommandSession* session = interactor.RunCommand(std::string(), argv);
  if (!session) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string output;
  // Waits in 100 ms steps until the output ends, the 64 KiB cap is reached or the deadline passes;
  // each take asks only for the room left under the cap.
  while (!session->output_ended() && output.size() < kVersionOutputBytes &&
         std::chrono::steady_clock::now() < deadline) {
    session->dataEvent.Wait(100);
    output += session->TakeOutput(kVersionOutputBytes - output.size());
  }
  // A last take collects what arrived after the final wait; the min keeps the subtraction from
  // wrapping once output has reached the cap.
  output += session->TakeOutput(kVersionOutputBytes - std::min(output.size(), kVersionOutputBytes));
  return output;
}

// The body of a GET of `url`, at most `limit` bytes; none when it does not answer 200.
std::optional<std::string> GetText(const std::string& url, size_t limit) {
  try {
    async_http_client::HttpClient client(url);
    // Short timeouts, since this only asks the local server on loopback.
    client.SetConnectTimeoutMs(1000);
    client.SetTimeoutMs(5000);
    std::string body;
    const auto [response, code] = client.Get([&](const char* data, size_t size) {
      // Returning false stops the transfer once the body would pass the limit, so at most limit
      // bytes are kept.
      if (body.size() + size > limit) return false;
      body.append(data, size);
      return true;
    });
    // A transport error, a missing response or any status other than 200 gives none, as does an
    // exception from the client.
    if (code != 0 || !response || response->status != 200) return std::nullopt;
    return body;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Copies the path's UTF-8 bytes into a std::string; PathOf does the reverse, so names outside the
// local code page keep their characters.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// "<store>/manifests/<host>/<namespace>/<model>/<tag>" files, each with the name Ollama
// lists it by ("model:tag" for the library of the configured registry).
std::map<std::string, std::string> Manifests(const std::string& store) {
  std::map<std::string, std::string> found;
  const fs::path root = PathOf(JoinPath(store, "manifests"));
  std::error_code error;
  // Errors end the walk quietly: a missing manifests folder yields an empty map, which
  // CheckModelFiles turns into kNoModels.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    // Depth 3 below root is the tag file of host/namespace/model/tag; anything shallower, deeper
    // or not a regular file is skipped.
    if (it.depth() != 3 || !it->is_regular_file(error)) continue;
    const fs::path relative = it->path().lexically_relative(root);
    std::vector<std::string> parts;
    for (const fs::path& part : relative) parts.push_back(Utf8(part));
    if (parts.size() != 4) continue;
    const std::string short_name = parts[2] + ":" + parts[3];
    // Example: <host>/library/llama3/8b is keyed llama3:8b when <host> equals RegistryHost(),
    // while <host>/someone/llama3/8b keeps the key <host>/someone/llama3:8b. The map keeps keys in
    // name order.
    const bool library = parts[0] == RegistryHost() && parts[1] == "library";
    found[library ? short_name : parts[0] + "/" + parts[1] + "/" + short_name] = Utf8(it->path());
  }
  return found;
}

// None when cancelled before every blob was read.
std::optional<DoctorResult> CheckOneModel(const std::string& store, const std::string& name,
                                          const std::string& manifest_path,
                                          std::map<std::string, bool>& digests_checked,
                                          const std::function<bool()>& cancelled) {
  // The size is checked before reading, so an oversized or non-regular manifest is never loaded;
  // either case, like a parse failure, ends as kManifestUnreadable with the manifest path as
  // detail.
  const std::optional<uint64_t> size = platform::RegularFileSize(manifest_path);
  std::optional<std::string> text;
  if (size && *size <= kMaxManifestBytes) text = platform::ReadWholeFile(manifest_path);
  const std::optional<ManifestBlobs> blobs = text ? ReadManifestBlobs(*text) : std::nullopt;
  if (!blobs)
    return Failed(DoctorCheck::kModelFiles, DoctorFinding::kManifestUnreadable, name, manifest_path);
  for (const BlobEntry& entry : blobs->entries) {
    // An entry without a digest has no blob file to check.
    if (entry.digest.empty()) continue;
    const std::string blob = JoinPath(BlobsFolder(store), BlobFileName(entry.digest));
    // Checks go cheapest first: existence, then size against the manifest, then the full hash; the
    // first fault ends this model's check.
    const std::optional<uint64_t> blob_size = platform::RegularFileSize(blob);
    if (!blob_size) return Failed(DoctorCheck::kModelFiles, DoctorFinding::kBlobMissing, name, entry.digest);
    if (*blob_size != entry.size)
      return Failed(DoctorCheck::kModelFiles, DoctorFinding::kBlobSizeWrong, name, entry.digest);
    // The cache outlives this model, so a blob named by several manifests is hashed once and its
    // verdict reused, a mismatch included.
    auto checked = digests_checked.find(entry.digest);
    if (checked == digests_checked.end()) {
      const bool matches = FileMatchesDigest(blob, entry.digest, cancelled);
      // A cancel during hashing leaves matches meaningless, so nothing is cached or reported for
      // this model.
      if (Stopped(cancelled)) return std::nullopt;
      checked = digests_checked.emplace(entry.digest, matches).first;
    }
    if (!checked->second)
      return Failed(DoctorCheck::kModelFiles, DoctorFinding::kBlobDigestWrong, name, entry.digest);
  }
  // detail is the count of manifest entries, those skipped for lacking a digest included; bytes is
  // the total the manifest declares.
  DoctorResult result = Passed(DoctorCheck::kModelFiles, name, std::to_string(blobs->entries.size()));
  result.bytes = blobs->expected_total;
  return result;
}

}  // namespace

// Takes the last "version is " so an earlier line cannot win, and stops at the first space, tab or
// line break: "x version is 1.2\r\ny" gives "1.2". Without trailing whitespace the rest of the
// output is returned.
std::string VersionFromOllamaOutput(std::string_view output) {
  constexpr std::string_view kWords = "version is ";
  const size_t at = output.rfind(kWords);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = output.substr(at + kWords.size());
  return std::string(rest.substr(0, rest.find_first_of(" \t\r\n")));
}

// An unset machine value leaves the result empty, which CheckModelStore reports as kStoreUnset.
std::string ModelStoreFolder() {
  std::string store = platform::GetProcessVariable("OLLAMA_MODELS");
  if (store.empty()) store = platform::ReadMachineVariable("OLLAMA_MODELS").value_or("");
  return store;
}

// Uses the first existing executable: its version is the subject and its path the detail. The
// check passes even with an empty version, when the output names none or the command times out.
DoctorResult CheckOllamaInstalled() {
  const std::vector<std::string> installed = OllamaExecutables(Presence::kExisting);
  if (installed.empty()) return Failed(DoctorCheck::kOllamaInstalled, DoctorFinding::kOllamaMissing);
  const std::string version =
      VersionFromOllamaOutput(CommandOutput({installed.front(), "--version"}, kVersionCommandMs));
  return Passed(DoctorCheck::kOllamaInstalled, version, installed.front());
}

// answering is cleared first so every failing return leaves it false; it turns true only once the
// port is known to hold a workspace's Ollama.
DoctorResult CheckOllamaServer(bool* answering) {
  if (answering) *answering = false;
  const int port = ConfiguredOllamaPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  if (!platform::LoopbackPortInUse(port))
    return Failed(DoctorCheck::kOllamaServer, DoctorFinding::kServerNotRunning, address);
  if (!IsWorkspaceOllamaAt(port))
    return Failed(DoctorCheck::kOllamaServer, DoctorFinding::kServerForeign, address);
  std::string version;
  // The version is best effort: a failed request or a body without a string version leaves it
  // empty and the check still passes.
  if (const auto body = GetText("http://" + address + "/api/version", 4096)) {
    // With exceptions off, bad JSON parses to a discarded value, which is_object rejects.
    const nlohmann::json answer = nlohmann::json::parse(*body, nullptr, false);
    if (answer.is_object() && answer.contains("version") && answer["version"].is_string())
      version = answer["version"].get<std::string>();
  }
  if (answering) *answering = true;
  return Passed(DoctorCheck::kOllamaServer, address, version);
}

DoctorResult CheckModelStore(const std::string& store) {
  if (store.empty()) return Failed(DoctorCheck::kModelStore, DoctorFinding::kStoreUnset);
  if (!platform::DirectoryExists(store))
    return Failed(DoctorCheck::kModelStore, DoctorFinding::kStoreMissing, store);
  // Free space that cannot be read counts as zero, so the check fails as low space; bytes carries
  // the figure either way. Example: 1.5 GiB free is below the 2 GiB limit and gives
  // kStoreLowSpace.
  const uint64_t free_bytes = FreeDiskBytes(store).value_or(0);
  DoctorResult result = free_bytes < kStoreLowSpaceBytes
                            ? Failed(DoctorCheck::kModelStore, DoctorFinding::kStoreLowSpace, store)
                            : Passed(DoctorCheck::kModelStore, store);
  result.bytes = free_bytes;
  return result;
}

std::vector<DoctorResult> CheckModelFiles(const std::string& store, const std::function<bool()>& cancelled) {
  std::vector<DoctorResult> results;
  std::map<std::string, bool> digests_checked;  // blobs shared by models are read once
  for (const auto& [name, path] : Manifests(store)) {
    std::optional<DoctorResult> result;
    // A cancel before a model or during its hashing returns only the models finished so far, with
    // no kNoModels entry.
    if (Stopped(cancelled) || !(result = CheckOneModel(store, name, path, digests_checked, cancelled)))
      return results;
    results.push_back(std::move(*result));
  }
  // kNoModels is added only when the walk found no manifest at all.
  if (results.empty()) results.push_back(Failed(DoctorCheck::kModelFiles, DoctorFinding::kNoModels, store));
  return results;
}

// Steps fail in order: not installed, no configured model, server silent, model not listed.
// Listing needs a running server, so the silent case is decided from the flag before any listing
// is asked for.
DoctorResult CheckChatClient(ChatClient& chat, OllamaRuntime& ollama, bool ollama_answering) {
  if (!chat.IsInstalled()) return Failed(DoctorCheck::kChatClient, DoctorFinding::kChatMissing);
  const std::string executable = FindChatExecutable();
  const std::string model = chat.ConfiguredModel();
  if (model.empty()) return Failed(DoctorCheck::kChatClient, DoctorFinding::kChatNoModel, {}, executable);
  if (!ollama_answering)
    return Failed(DoctorCheck::kChatClient, DoctorFinding::kChatOllamaSilent, model, executable);
  if (!ollama.IsModelListed(model))
    return Failed(DoctorCheck::kChatClient, DoctorFinding::kChatModelNotInOllama, model, executable);
  return Passed(DoctorCheck::kChatClient, model, executable);
}

DoctorResult JudgeGpu(const PlacementReport& report) {
  // A default result passes with kOk; only the fallback branch fails, and the other two findings
  // pass as explanations.
  DoctorResult result;
  result.check = DoctorCheck::kGpu;
  result.subject = report.model;
  result.placement = report;
  const PlacementKind kind = report.placement.kind;
  if (report.fallback) {
    result.finding = DoctorFinding::kGpuFallback;
    result.passed = false;
  } else if (kind == PlacementKind::kCpu && report.probe_gpu_bytes == 0) {
    result.finding = DoctorFinding::kGpuNoCard;
  } else if ((kind == PlacementKind::kCpu || kind == PlacementKind::kSplit) && report.probe_gpu_bytes > 0 &&
             !CardHoldsModel(report.probe_gpu_bytes, report.model_bytes)) {
    result.finding = DoctorFinding::kGpuCardTooSmall;
  }
  // Otherwise on the card, or in part on a card the probe does not see, or figures that
  // do not add up: nothing to set against the probe.
  return result;
}

DoctorResult CheckGpu(const std::string& chat_model, uint64_t probe_gpu_bytes) {
  const std::vector<LoadedModel> loaded = ListLoadedModels().value_or(std::vector<LoadedModel>{});
  // A failed listing counts as nothing loaded; bytes then reports the probe's card size.
  if (loaded.empty()) {
    DoctorResult result = Passed(DoctorCheck::kGpu, {}, {}, DoctorFinding::kGpuNotLoaded);
    result.bytes = probe_gpu_bytes;
    return result;
  }
  const auto chosen = std::find_if(loaded.begin(), loaded.end(),
                                   [&](const LoadedModel& model) { return model.name == chat_model; });
  // Prefers the chat's configured model among the loaded ones, otherwise judges the first loaded
  // model.
  const LoadedModel& model = chosen != loaded.end() ? *chosen : loaded.front();
  const std::string log_path = RunningOllamaLogPath();
  // The log tail is read only when FallbackWanted says the placement needs explaining and a log
  // path is known; otherwise ExplainPlacement gets empty text.
  const std::string log_text = FallbackWanted(model, probe_gpu_bytes) && !log_path.empty()
                                   ? ReadOllamaLogTail(log_path)
                                   : std::string();
  return JudgeGpu(ExplainPlacement(model, probe_gpu_bytes, log_text, log_path));
}

DoctorResult CheckProxy(bool ask, const std::function<bool()>& cancelled) {
  const ProxyRules rules = ProxyRules::Current();
  if (rules.direct()) return Passed(DoctorCheck::kProxy, {}, {}, DoctorFinding::kProxyDirect);
  const std::string described = DescribeProxy(rules);
  // A proxy that would catch the local Ollama address fails before any network probe is made.
  const std::string ollama = OllamaApiUrl("");
  if (!rules.Bypasses(UrlHost(ollama)))
    return Failed(DoctorCheck::kProxy, DoctorFinding::kProxyCatchesOllama, described, ollama);
  // The registry probe runs only when asked; its failure text becomes the detail.
  if (ask && !Stopped(cancelled)) {
    if (const auto failure = ProbeProxyFor(RegistryBaseUrl() + "/v2/", kSourceTotalMs, cancelled))
      return Failed(DoctorCheck::kProxy, DoctorFinding::kProxyRefused, described, ProxyFailureText(*failure));
  }
  return Passed(DoctorCheck::kProxy, described);
}

DoctorResult CheckRegistry(const std::function<bool()>& cancelled) {
  const std::string address = RegistryBaseUrl();
  // The verdict rests on ProbeRegistry alone; the subject is the registry base address either way.
  if (ProbeRegistry(cancelled)) return Passed(DoctorCheck::kRegistry, address);
  return Failed(DoctorCheck::kRegistry, DoctorFinding::kUnreachable, address);
}

DoctorResult CheckModelScope(const ProductServices& product, const std::function<bool()>& cancelled) {
  CatalogueFetchLimits limits;
  limits.cancelled = cancelled;
  std::string address;
  // Takes the first catalogue record with any download address; a failed fetch counts as an empty
  // list and ends as kNoAddress.
  for (const ModelInfo& record :
       FetchModelList(product, "modelscope", limits).value_or(std::vector<ModelInfo>{})) {
    if (!record.download_url.empty()) {
      address = record.download_url.front();
      break;
    }
  }
  if (address.empty()) return Failed(DoctorCheck::kModelScope, DoctorFinding::kNoAddress);
  try {
    async_http_client::HttpClient client(address);
    client.SetConnectTimeoutMs(kSourceConnectMs);
    client.SetTimeoutMs(kSourceTotalMs);
    if (cancelled) client.SetCancelCheck(cancelled);
    // The first byte is enough; a redirect to the files' host answers too.
    const auto [response, code] =
        client.Get({}, {{"Range", "bytes=0-0"}}, [](const char*, size_t) { return true; }, {});
    // No response maps to -1. Statuses 200 to 399 pass, and any other positive status goes into
    // the detail: 404 gives "HTTP 404".
    const int status = response ? response->status : -1;
    if (status >= 200 && status < 400) return Passed(DoctorCheck::kModelScope, address);
    return Failed(DoctorCheck::kModelScope, DoctorFinding::kUnreachable, address,
                  status > 0 ? "HTTP " + std::to_string(status) : std::string());
  } catch (const std::exception&) {
    return Failed(DoctorCheck::kModelScope, DoctorFinding::kUnreachable, address);
  }
}

DoctorResult CheckSettingsFile(const std::string& path) {
  // An empty path and a missing file both report kFileMissing.
  if (path.empty() || !platform::FileExists(path))
    return Failed(DoctorCheck::kSettingsFile, DoctorFinding::kFileMissing, path);
  const std::optional<std::string> bytes = platform::ReadFileTail(path, 1 << 20);
  if (!bytes) return Failed(DoctorCheck::kSettingsFile, DoctorFinding::kFileUnreadable, path);
  // An initialisation file in UTF-16LE: it begins with the byte-order mark.
  if (!bytes->starts_with("\xFF\xFE"))
    return Failed(DoctorCheck::kSettingsFile, DoctorFinding::kFileDamaged, path);
  return Passed(DoctorCheck::kSettingsFile, path);
}

DoctorResult CheckKeyStore() {
  const platform::RegistryStore store = platform::RegistryStore::Default();
  // An absent key store passes: there is nothing to read yet, which is not damage.
  switch (store.Inspect(kProductKeyPath)) {
    case platform::RegistryStoreState::kAbsent:
    case platform::RegistryStoreState::kReadable:
      return Passed(DoctorCheck::kKeyStore, store.file());
    case platform::RegistryStoreState::kUnreadable:
      return Failed(DoctorCheck::kKeyStore, DoctorFinding::kFileUnreadable, store.file());
    case platform::RegistryStoreState::kDamaged:
      return Failed(DoctorCheck::kKeyStore, DoctorFinding::kFileDamaged, store.file());
  }
  return Passed(DoctorCheck::kKeyStore, store.file());
}

void RunDoctor(AppServices& services, const DoctorReport& report, const DoctorOptions& options) {
  const auto& cancelled = options.cancelled;
  // Cancel is polled between groups of checks, not after every one, so a few checks may still run
  // after a cancel.
  report(CheckOllamaInstalled());
  if (Stopped(cancelled)) return;
  bool answering = false;
  // The answering flag set here decides the chat client check below.
  report(CheckOllamaServer(&answering));
  const std::string store = ModelStoreFolder();
  report(CheckModelStore(store));
  if (Stopped(cancelled)) return;
  // Model files are walked only when the store folder exists; an unset or missing store was
  // already reported.
  if (platform::DirectoryExists(store)) {
    for (const DoctorResult& result : CheckModelFiles(store, cancelled)) report(result);
    if (Stopped(cancelled)) return;
  }
  report(CheckChatClient(services.chat(), services.ollama(), answering));
  // The GPU check runs even when the server is silent; with no loaded model it passes as
  // kGpuNotLoaded.
  report(CheckGpu(services.chat().ConfiguredModel(), ProbeGpuBytes()));
  if (Stopped(cancelled)) return;
  report(CheckProxy(options.check_sources, cancelled));
  if (options.check_sources) {
    if (Stopped(cancelled)) return;
    report(CheckRegistry(cancelled));
    if (Stopped(cancelled)) return;
    report(CheckModelScope(services.product(), cancelled));
  }
  if (Stopped(cancelled)) return;
  report(CheckSettingsFile(SettingsFilePath()));
  report(CheckKeyStore());
}

// After a cancel the vector holds only what was checked, in check order.
std::vector<DoctorResult> RunDoctor(AppServices& services, const DoctorOptions& options) {
  std::vector<DoctorResult> results;
  RunDoctor(
      services, [&](const DoctorResult& result) { results.push_back(result); }, options);
  return results;
}

}  // namespace vantrel
