// vantrel-cli config: every setting the tool reads, the value in effect and where it
// came from (a services.ini file, a built-in default, or the machine).
#include <cstdio>
#include <string>
#include <vector>

#include "app/services_config.h"
#include "chat/chat_client.h"
#include "cli/commands.h"
#include "net/proxy.h"
#include "ollama/ollama_control.h"
#include "ollama/ollama_store.h"
#include "probe/hardware.h"

namespace vantrel::cli {

namespace {

// kSecret replaces a configured value with a note, so keys and IVs are not printed.
enum class Visibility { kShown, kSecret };

// One printed line: the key, its value, and its source shown in brackets.
struct Row {
  std::string key;
  std::string value;
  std::string source;
};

// One setting: a configured value with its file, else `fallback` with `default_note`.
Row Setting(const ServicesConfig& config, const std::string& key, std::string fallback,
            std::string default_note, Visibility visibility = Visibility::kShown) {
  // An empty configured value counts as unset, so the fallback and its note show instead.
  const std::string configured = config.Get(key);
  if (!configured.empty()) {
    // A secret shows only that it is set, though its source file is still named.
    return {key, visibility == Visibility::kSecret ? "(set, not shown)" : configured, config.SourceOf(key)};
  }
  return {key, std::move(fallback), std::move(default_note)};
}

// A proxy as shown: never its user name and password.
std::string ShownProxy(const std::string& proxy) {
  if (proxy.empty()) return proxy;
  // An empty proxy is returned unchanged; otherwise the user name and password are redacted and
  // notes about credentials or an unsupported scheme are appended.
  std::string shown = RedactProxy(proxy);
  if (ProxyHasCredentials(proxy)) shown += " (with a user name and password, not shown)";
  if (!IsSupportedProxy(proxy)) shown += " (not an http, https or socks5 proxy)";
  return shown;
}

// The proxy in effect: the setting's, else the system's (one row per scheme when they
// differ), and the hosts that go direct.
std::vector<Row> ProxyRows() {
  // With no proxy in effect there is one direct row. When https and http share a proxy, one row
  // covers both with the https origin. Otherwise each scheme gets its own row, and an empty one is
  // shown as direct.
  const ProxyRules rules = ProxyRules::Current();
  std::vector<Row> rows;
  const std::string& https = rules.ProxyForScheme("https");
  const std::string& http = rules.ProxyForScheme("http");
  if (rules.direct()) {
    rows.push_back({"proxy", "", "default: direct connections (no proxy is set)"});
  } else if (https == http) {
    rows.push_back({"proxy", ShownProxy(https), rules.OriginForScheme("https")});
  } else {
    rows.push_back(
        {"proxy (https)", https.empty() ? "direct" : ShownProxy(https), rules.OriginForScheme("https")});
    rows.push_back(
        {"proxy (http)", http.empty() ? "direct" : ShownProxy(http), rules.OriginForScheme("http")});
  }
  // The source reads "default" when no_proxy is empty, else its origin, and the loopback note is
  // appended either way.
  rows.push_back({"no_proxy", rules.no_proxy(),
                  (rules.no_proxy().empty() ? std::string("default") : rules.no_proxy_origin()) +
                      "; localhost, 127.0.0.0/8 and ::1 are always direct"});
  return rows;
}

std::vector<Row> Rows() {
  const ServicesConfig config = ServicesConfig::Load();
  const std::string bundled = BundledChatInstaller();
  // resource_base_url has no fallback value; its note only says whether a bundled chat client
  // installer was found.
  const std::string chat_default = bundled.empty() ? "default: none, no bundled chat client found"
                                                   : "default: the bundled chat client " + bundled;
  std::vector<Row> rows = {
      Setting(config, "api_base_url", "", "default: the embedded catalogue"),
      Setting(config, "resource_base_url", "", chat_default),
      Setting(config, "registry_base_url", RegistryBaseUrl(), "default"),
      Setting(config, "registry_host", RegistryHost(), "default"),
      Setting(config, "ollama_installer_url", OllamaInstallerUrl(),
              "default: the official release for " + ReleaseArchitecture()),
      Setting(config, "ollama_sha256", "",
              "default: the sha256sum.txt beside the archive's address, when published"),
      Setting(config, "ollama_url", "", "default: none, no fallback address"),
      Setting(config, "ollama_url_key", "", "unset", Visibility::kSecret),
      Setting(config, "ollama_url_iv", "", "unset", Visibility::kSecret),
      Setting(config, "ollama_port", std::to_string(ConfiguredOllamaPort()), "default"),
      Setting(config, "drive_roots", "", "default: the local file systems"),
      Setting(config, "ca_bundle", "", "default: the system's certificates only"),
      Setting(config, "report_url", "", "default: reports are dropped"),
      Setting(config, "app_id_dk", "", "default: empty"),
      Setting(config, "sign_key", "", "unset", Visibility::kSecret),
      Setting(config, "help_url", "", "unset"),
      Setting(config, "kefu_url", "", "unset"),
      Setting(config, "site_url", "", "unset"),
      Setting(config, "update_url", "", "unset"),
  };
  // Rows print in this order, with the proxy rows last.
  for (Row& row : ProxyRows()) rows.push_back(std::move(row));
  return rows;
}

int RunConfig(AppServices& services, const Arguments& arguments) {
  if (!arguments.empty()) return UsageError(*FindCommand("config"), "no arguments expected");
  // The search paths print first, in precedence order, so the source column can be matched against
  // them.
  std::printf("Settings files, highest precedence first:\n");
  for (const std::string& path : ServicesConfig::SearchPaths()) std::printf("  %s\n", path.c_str());
  std::printf("\n");
  for (const Row& row : Rows()) {
    // %-21s pads the key so the values line up, and an empty value prints as "" so it stays
    // visible.
    std::printf("%-21s %s  [%s]\n", row.key.c_str(), row.value.empty() ? "\"\"" : row.value.c_str(),
                row.source.c_str());
  }
  return kExitOk;
}

}  // namespace

void AddConfigCommands(std::vector<Command>& commands) {
  commands.push_back({"config", "config", "show every setting, its value and where it came from", RunConfig});
}

}  // namespace vantrel::cli
