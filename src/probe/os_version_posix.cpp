/*
 * Kernel and distribution facts from uname and os-release: the bitness and release-architecture
 * name from the machine name, a packed build number from the kernel release, and the product name
 * from the first readable os-release file.
 */
#include <sys/utsname.h>

#include <array>
#include <sstream>

#include "platform/files.h"
#include "probe/hardware.h"

namespace vantrel {

namespace {

std::string Unquote(std::string value) {
  // Only a value wrapped in matching single or double quotes is unquoted, and each backslash
  // escape then keeps the escaped character; an unquoted value is returned as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
    std::string plain;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      plain += value[i];
    }
    return plain;
  }
  return value;
}

}  // namespace

int32_t BitnessOfMachine(std::string_view machine) {
  static constexpr std::array<std::string_view, 9> k64Bit = {
      "x86_64", "aarch64", "arm64", "ia64", "ppc64", "ppc64le", "s390x", "riscv64", "loongarch64"};
  for (auto name : k64Bit)
    if (machine == name) return 64;
  // The prefixes cover variants such as "mips64el"; any other machine is 32-bit.
  return machine.starts_with("mips64") || machine.starts_with("sparc64") ? 64 : 32;
}

int32_t OsBitness() {
  utsname system{};
  // A failed uname call gives 32.
  return ::uname(&system) == 0 ? BitnessOfMachine(system.machine) : 32;
}

std::string ReleaseArchitectureOfMachine(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "amd64";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  return std::string(machine);
}

std::string ReleaseArchitecture() {
  utsname system{};
  // A failed uname call gives "amd64".
  return ::uname(&system) == 0 ? ReleaseArchitectureOfMachine(system.machine) : "amd64";
}

int32_t BuildNumberOfRelease(std::string_view release) {
  std::array<int32_t, 3> parts{};
  size_t at = 0;
  for (size_t part = 0; part < parts.size(); ++part) {
    size_t digits = 0;
    int32_t value = 0;
    // At most three digits are read per part, so parts never overlap in the packing, and a fourth
    // digit ends the parse. "6.1.0-18-amd64" stops at "-", giving 6*1000000 + 1*1000 + 0 =
    // 6001000.
    while (at < release.size() && release[at] >= '0' && release[at] <= '9' && digits < 3) {
      value = value * 10 + (release[at++] - '0');
      ++digits;
    }
    if (digits == 0) break;
    parts[part] = value;
    if (at >= release.size() || release[at] != '.') break;
    ++at;
  }
  return parts[0] * 1000000 + parts[1] * 1000 + parts[2];
}

int32_t OsBuildNumber() {
  utsname system{};
  return ::uname(&system) == 0 ? BuildNumberOfRelease(system.release) : 0;
}

std::string OsProductName(const ProbeSources& sources) {
  for (const auto& file : sources.os_release_files) {
    auto text = platform::ReadWholeFile(file);
    if (!text) continue;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("PRETTY_NAME=")) {
        std::string name = Unquote(line.substr(12));
        if (!name.empty()) return name;
      }
    // Only the first readable file is searched, so a readable file without a usable PRETTY_NAME
    // gives "unknown" without trying the next.
    break;
  }
  return "unknown";
}

}  // namespace vantrel
