#pragma once
// A scripted machine for the flows: every operation records its call and acts on a
// few fields that a test sets. Installer downloads write real files, so the flows'
// own file checks see them.
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "flows/deploy_operations.h"
#include "platform/files.h"

namespace vantrel::testing {

struct FakeSystem {
  std::vector<std::string> drive_roots;
  std::optional<uint64_t> free_bytes = uint64_t{1} << 40;
  bool chat_installed = false;
  bool ollama_installed = false;
  bool chat_download_works = true;
  bool ollama_download_works = true;
  bool chat_install_works = true;
  bool ollama_install_works = true;
  bool ollama_starts = true;
  bool model_download_works = true;
  bool launch_works = true;
  std::vector<std::string> models;  // listed by Ollama, in its order
  std::vector<DeployModel> catalogue;
  std::string chat_model;
  std::map<std::string, std::string> variables;
  std::atomic<bool> cancel{false};
  int cancel_after_sleeps = -1;  // cancel once this many pauses have passed

  std::vector<std::string> calls;
  std::vector<std::map<std::string, std::string>> events;
  std::vector<int64_t> sleeps_ms;
  std::vector<std::vector<int32_t>> installer_percents;  // per download, callback values

  bool Called(const std::string& call) const {
    for (const std::string& c : calls) {
      if (c == call) return true;
    }
    return false;
  }

  DeployOperations Operations() {
    DeployOperations o;
    o.list_drive_roots = [this] { return drive_roots; };
    o.free_disk_bytes = [this](const std::string& path) {
      calls.push_back("free " + path);
      return free_bytes;
    };
    o.is_chat_installed = [this] { return chat_installed; };
    o.download_chat_installer = [this](const std::string& path, InstallerProgressFn progress) {
      return Download("download chat", path, chat_download_works, progress);
    };
    o.install_chat = [this](const std::string& installer, const std::string& folder) {
      calls.push_back("install chat " + installer + " " + folder);
      chat_installed = chat_install_works;
      return 0;
    };
    o.kill_chat = [this] { calls.push_back("kill chat"); };
    o.delete_chat_config_folders = [this] { calls.push_back("delete chat config"); };
    o.read_chat_model = [this] { return chat_model; };
    o.launch_chat = [this](const std::string& model) {
      calls.push_back("launch chat " + model);
      return launch_works;
    };
    o.is_ollama_installed = [this] { return ollama_installed; };
    o.download_ollama_installer = [this](const std::string& path, InstallerProgressFn progress) {
      return Download("download ollama", path, ollama_download_works, progress);
    };
    o.install_ollama = [this](const std::string& installer, const std::string& folder) {
      calls.push_back("install ollama " + installer + " " + folder);
      ollama_installed = ollama_install_works;
      return 0;
    };
    o.allow_ollama_through_firewall = [this](const std::string& exe) { calls.push_back("firewall " + exe); };
    o.set_machine_variable = [this](const std::string& name, const std::string& value) {
      calls.push_back("set " + name + "=" + value);
      variables[name] = value;
    };
    o.read_process_variable = [this](const std::string& name) {
      auto found = variables.find(name);
      return found == variables.end() ? std::string() : found->second;
    };
    o.start_ollama = [this] {
      calls.push_back("start ollama");
      return ollama_starts;
    };
    o.kill_ollama = [this] { calls.push_back("kill ollama"); };
    o.kill_ollama_installer = [this] { calls.push_back("kill ollama installer"); };
    o.run_model = [this](const std::string& model) { calls.push_back("run " + model); };
    o.uninstall_ollama = [this](const std::string& dir, std::chrono::milliseconds budget) {
      calls.push_back("uninstall " + dir + " " + std::to_string(budget.count()));
    };
    o.list_models = [this] { return models; };
    o.is_model_listed = [this](const std::string& model) {
      for (const std::string& m : models) {
        if (m == model) return true;
      }
      return false;
    };
    o.download_model = [this](const std::string& dir, const std::string& model, ModelProgressFn progress) {
      calls.push_back("download model " + model + " into " + dir);
      if (!progress(50.0, 5, 10, 1000)) return false;
      if (!model_download_works) return false;
      progress(100.0, 10, 10, 1000);
      models.push_back(model);
      return true;
    };
    o.catalogue = [this] { return catalogue; };
    o.choose_model_source_once = [this] { calls.push_back("choose model source"); };
    o.report_event = [this](const std::map<std::string, std::string>& parameters) {
      events.push_back(parameters);
    };
    o.sleep = [this](std::chrono::milliseconds pause) {
      sleeps_ms.push_back(pause.count());
      if (cancel_after_sleeps >= 0 && static_cast<int>(sleeps_ms.size()) > cancel_after_sleeps) {
        cancel = true;
      }
      return !cancel.load();
    };
    o.cancelled = [this] { return cancel.load(); };
    return o;
  }

 private:
  std::string Download(const std::string& what, const std::string& path, bool works,
                       const InstallerProgressFn& progress) {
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
};

}  // namespace vantrel::testing
