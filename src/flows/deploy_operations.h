#pragma once
// The outside operations that the deployment, launch and maintenance flows call,
// gathered in one table so that the flows run the same against the real system and
// in tests. `MakeSystemOperations` (system_operations.h) fills it with the real calls.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What the flows need of a catalogue record.
struct DeployModel {
  std::string ollama_model_name;
  std::string display_model_name;
  uint64_t model_size = 0;
  bool embedding = false;  // its "type" holds "embedding"
};

// Progress callbacks of downloads; both answer true to go on.
using InstallerProgressFn = std::function<bool(int32_t percent, int32_t speed)>;
using ModelProgressFn = std::function<bool(double percent, uint64_t done, uint64_t total, uint64_t speed)>;

struct DeployOperations {
  // Drive roots of the fixed drives in letter order.
  std::function<std::vector<std::string>()> list_drive_roots;
  std::function<std::optional<uint64_t>(const std::string& path)> free_disk_bytes;

  std::function<bool()> is_chat_installed;
  std::function<std::string(const std::string& setup_path, InstallerProgressFn)> download_chat_installer;
  std::function<int(const std::string& installer, const std::string& folder)> install_chat;
  std::function<void()> kill_chat;
  std::function<void()> delete_chat_config_folders;
  std::function<std::string()> read_chat_model;
  std::function<bool(const std::string& model_name)> launch_chat;

  std::function<bool()> is_ollama_installed;
  std::function<std::string(const std::string& setup_path, InstallerProgressFn)> download_ollama_installer;
  std::function<int(const std::string& installer, const std::string& folder)> install_ollama;
  std::function<void(const std::string& executable)> allow_ollama_through_firewall;
  std::function<void(const std::string& name, const std::string& value)> set_machine_variable;
  std::function<std::string(const std::string& name)> read_process_variable;
  std::function<bool()> start_ollama;
  std::function<void()> kill_ollama;
  std::function<void()> kill_ollama_installer;
  std::function<void(const std::string& model_name)> run_model;
  // Runs the uninstaller of the Ollama in `ollama_dir`, waiting at most `budget`.
  std::function<void(const std::string& ollama_dir, std::chrono::milliseconds budget)> uninstall_ollama;

  std::function<std::vector<std::string>()> list_models;  // names in Ollama's order
  std::function<bool(const std::string& model_name)> is_model_listed;
  // Brings the named catalogue model into the store folder; false when it did not arrive.
  std::function<bool(const std::string& models_dir, const std::string& model_name, ModelProgressFn)>
      download_model;
  std::function<std::vector<DeployModel>()> catalogue;  // the cached catalogue, in order
  // Without a model-source setting yet, writes the one the registry probe suggests.
  std::function<void()> choose_model_source_once;

  // A usage event (window "MainWnd", empty button, type "process").
  std::function<void(const std::map<std::string, std::string>& parameters)> report_event;

  // A pause that ends early on cancellation; false when cancelled.
  std::function<bool(std::chrono::milliseconds)> sleep;
  std::function<bool()> cancelled;
};

// The first record of the catalogue whose ollama_model_name equals `name` exactly.
std::optional<DeployModel> FindCatalogueModel(const DeployOperations& operations, const std::string& name);

}  // namespace vantrel
