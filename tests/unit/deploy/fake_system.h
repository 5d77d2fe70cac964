/*
 * Gives the flows a scripted machine: FakeSystem owns one fake per seam, each holding a reference
 * back to it, and Services() hands those fakes out as the flows' FlowServices. The public fields
 * set before a run choose how each seam answers, while calls, events, sleeps_ms and
 * installer_percents collect what the flows did, so tests read results from those lists.
 * Cancelled() and the fake clock share the atomic cancel flag, which the clock can raise after a
 * set number of pauses. Because the seams and the cancel function refer to this object, it must
 * outlive every flow built from it.
 */
#pragma once
// A scripted machine for the flows: one fake per seam, all recording into one call log
// and acting on a few fields that a test sets. Installer downloads write real files, so
// the flows' own file checks see them.
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/model_info.h"
#include "flows/flow_services.h"
#include "platform/files.h"

namespace vantrel::testing {

// A catalogue record with the fields the flows read.
inline ModelInfo Model(std::string ollama_name, std::string display_name = "", uint64_t size_bytes = 0,
                       bool embedding = false) {
  ModelInfo model;
  model.ollama_model_name = std::move(ollama_name);
  model.display_model_name = std::move(display_name);
  model.model_size = size_bytes;
  // Only an embedding model gets a type; the others keep ModelInfo's default.
  if (embedding) model.type = {"embedding"};
  return model;
}

struct FakeSystem {
  std::vector<std::string> drive_roots;
  // 2 to the 40th bytes, far above any space the flows ask for, so space checks pass unless a test
  // lowers it.
  std::optional<uint64_t> free_bytes = uint64_t{1} << 40;
  // When set, answers for FreeBytes instead of `free_bytes`.
  std::function<std::optional<uint64_t>(const std::string& path)> free_bytes_of;
  bool chat_installed = false;
  bool ollama_installed = false;
  bool chat_download_works = true;
  bool ollama_download_works = true;
  bool chat_install_works = true;
  bool ollama_install_works = true;
  bool ollama_starts = true;
  bool model_download_works = true;
  bool launch_works = true;
  bool ollama_at_address = false;   // a server the tool does not install
  std::vector<std::string> models;  // listed by Ollama, in its order
  std::vector<ModelInfo> catalogue;
  std::string chat_model;
  std::optional<PlacementReport> placement;  // where a loaded model runs; none: it does not load
  std::map<std::string, std::string> variables;
  std::atomic<bool> cancel{false};
  int cancel_after_sleeps = -1;  // cancel once this many pauses have passed

  std::vector<std::string> calls;
  std::vector<std::map<std::string, std::string>> events;
  std::vector<int64_t> sleeps_ms;
  std::vector<std::vector<int32_t>> installer_percents;  // per download, callback values

  // Matches whole calls only, so a prefix such as "download chat" matches only a call logged with
  // exactly that text.
  bool Called(const std::string& call) const {
    for (const std::string& c : calls) {
      if (c == call) return true;
    }
    return false;
  }

  // Hands out references to the members below, in the order FlowServices takes them.
  FlowServices Services() { return {workspace, ollama, chat, catalogue_seam, reporter, clock}; }
  CancelFn Cancelled() {
    // Captures this, so the function reads the flag even after the fake clock has raised it.
    return [this] { return cancel.load(); };
  }

 private:
  // Logs the call, then offers 0, 40 and 100 to the callback, stopping at the first one it
  // refuses; the refused value is still recorded. The file is written only when the download
  // works, but the path is returned either way, so the flows find a failed fetch by the missing
  // file.
  std::string Download(const std::string& what, const std::string& path, bool works,
                       const FileProgress& progress) {
    calls.push_back(what);
    std::vector<int32_t> seen;
    for (int32_t percent : {0, 40, 100}) {
      seen.push_back(percent);
      if (!progress(percent, 4096)) break;
    }
    installer_percents.push_back(seen);
    if (works) {
      platform::CreateDirectories(path.substr(0, path.find_last_of("\\/")));
      platform::WriteFileAtomic(path, "installer");
    }
    return path;
  }

  struct FakeWorkspace : Workspace {
    FakeSystem& s;
    explicit FakeWorkspace(FakeSystem& system) : s(system) {}
    std::vector<std::string> DriveRoots() override { return s.drive_roots; }
    // Logs each query, then answers from free_bytes_of when a test has set it, else from
    // free_bytes.
    std::optional<uint64_t> FreeBytes(const std::string& path) override {
      s.calls.push_back("free " + path);
      return s.free_bytes_of ? s.free_bytes_of(path) : s.free_bytes;
    }
    // File and folder checks go to the real disk, so files written by Download or by a test are
    // seen by the flows.
    bool FileExists(const std::string& path) override { return platform::FileExists(path); }
    bool FolderExists(const std::string& path) override { return platform::DirectoryExists(path); }
    bool CreateFolder(const std::string& path) override { return platform::CreateOneDirectory(path); }
    bool CreateWorkspaceRoot(const std::string& path) override { return platform::CreateOneDirectory(path); }
    void RemoveTree(const std::string& path) override { platform::RemoveTree(path); }
  };

  struct FakeInstallation : OllamaInstallation {
    FakeSystem& s;
    explicit FakeInstallation(FakeSystem& system) : s(system) {}
    bool IsInstalled() override { return s.ollama_installed; }
    void DownloadInstaller(const std::string& path, const FileProgress& progress, const CancelFn&) override {
      s.Download("download ollama", path, s.ollama_download_works, progress);
    }
    void Install(const std::string& installer, const std::string& folder, const CancelFn&) override {
      s.calls.push_back("install ollama " + installer + " " + folder);
      // The installed state follows the scripted outcome, so a failing install leaves the program
      // missing for the flows' check afterwards.
      s.ollama_installed = s.ollama_install_works;
    }
    void AllowThroughFirewall(const std::string& exe) override { s.calls.push_back("firewall " + exe); }
    void StopInstaller() override { s.calls.push_back("kill ollama installer"); }
    void Uninstall(const std::string& dir, std::chrono::milliseconds budget) override {
      s.calls.push_back("uninstall " + dir + " " + std::to_string(budget.count()));
    }
    void SetVariable(const std::string& name, const std::string& value) override {
      s.calls.push_back("set " + name + "=" + value);
      s.variables[name] = value;
    }
    std::string Variable(const std::string& name) override {
      auto found = s.variables.find(name);
      return found == s.variables.end() ? std::string() : found->second;
    }
  };

  struct FakeOllama : OllamaRuntime {
    FakeSystem& s;
    FakeInstallation installation_;
    explicit FakeOllama(FakeSystem& system) : s(system), installation_(system) {}
    // Null stands for a server the tool does not install, so the flows skip every installation
    // step.
    OllamaInstallation* installation() override { return s.ollama_at_address ? nullptr : &installation_; }
    bool Start() override {
      s.calls.push_back("start ollama");
      return s.ollama_starts;
    }
    void Stop() override { s.calls.push_back("kill ollama"); }
    void LoadModel(const std::string& model) override { s.calls.push_back("run " + model); }
    std::vector<std::string> ListModels() override { return s.models; }
    // Returns the scripted placement; an empty placement means the model did not load.
    std::optional<PlacementReport> LoadAndPlace(const std::string& model, const CancelFn&) override {
      s.calls.push_back("place " + model);
      return s.placement;
    }
    void DownloadModel(const std::string& dir, const ModelInfo& model, const ModelProgress& progress,
                       const CancelFn&, const ModelDownloadOptions&) override {
      s.calls.push_back("download model " + model.ollama_model_name + " into " + dir);
      // Half progress comes first; a refusal or a scripted failure stops before 100%, and only a
      // finished download lists the model, so a later ListModels sees it.
      if (!progress(50.0, 5, 10, 1000)) return;
      if (!s.model_download_works) return;
      progress(100.0, 10, 10, 1000);
      s.models.push_back(model.ollama_model_name);
    }
  };

  struct FakeChat : ChatClient {
    FakeSystem& s;
    explicit FakeChat(FakeSystem& system) : s(system) {}
    bool IsInstalled() override { return s.chat_installed; }
    void DownloadInstaller(const std::string& path, const FileProgress& progress,
                           const std::function<bool()>&) override {
      s.Download("download chat", path, s.chat_download_works, progress);
    }
    void Install(const std::string& installer, const std::string& folder,
                 const std::function<bool()>&) override {
      s.calls.push_back("install chat " + installer + " " + folder);
      s.chat_installed = s.chat_install_works;
    }
    void Stop() override { s.calls.push_back("kill chat"); }
    void DeleteConfigFolders() override { s.calls.push_back("delete chat config"); }
    std::string ConfiguredModel() override { return s.chat_model; }
    bool Launch(const std::string& model) override {
      s.calls.push_back("launch chat " + model);
      return s.launch_works;
    }
  };

  struct FakeCatalogue : Catalogue {
    FakeSystem& s;
    explicit FakeCatalogue(FakeSystem& system) : s(system) {}
    std::vector<ModelInfo> Models() override { return s.catalogue; }
    void ChooseSourceOnce(const CancelFn&) override { s.calls.push_back("choose model source"); }
  };

  struct FakeReporter : Reporter {
    FakeSystem& s;
    explicit FakeReporter(FakeSystem& system) : s(system) {}
    void Report(const UsageEvent& event) override { s.events.push_back(event.parameters); }
  };

  struct FakeClock : Clock {
    FakeSystem& s;
    explicit FakeClock(FakeSystem& system) : s(system) {}
    // Never really sleeps: it records the pause, raises cancel once more than cancel_after_sleeps
    // pauses have passed, and reports false once cancelled.
    bool Sleep(std::chrono::milliseconds pause, const CancelFn&) override {
      s.sleeps_ms.push_back(pause.count());
      if (s.cancel_after_sleeps >= 0 && static_cast<int>(s.sleeps_ms.size()) > s.cancel_after_sleeps) {
        s.cancel = true;
      }
      return !s.cancel.load();
    }
  };

 public:
  // These fakes come after the fields they read and are built with *this; their constructors only
  // store the reference.
  FakeWorkspace workspace{*this};
  FakeOllama ollama{*this};
  FakeChat chat{*this};
  FakeCatalogue catalogue_seam{*this};
  FakeReporter reporter{*this};
  FakeClock clock{*this};
};

}  // namespace vantrel::testing
