/*
 * Builds the user-facing message texts from the flows' results: start refusals, deployment
 * failures, model-source switches and readings, proxy refusals and launch failures.
 */
#include "present/flow_texts.h"

#include "catalogue/model_fit.h"

namespace vantrel::present {

std::string LowDriveSpaceText(const std::string& drive_root) {
  // A root such as "C:\" is shortened to its letter "C". A root without a colon in second place is
  // shown whole.
  const bool lettered = drive_root.size() >= 2 && drive_root[1] == ':';
  const std::string drive = lettered ? drive_root.substr(0, 1) : drive_root;
  return "（" + drive + "盘剩余空间不足，更换模型或清理内存）";
}

std::string StartRefusalText(const StartRefusal& refusal) {
  switch (refusal.cause) {
    case StartRefusal::Cause::kNoModel:
      return std::string(kChooseModelText);
    case StartRefusal::Cause::kNoSpace:
      return std::string(kNoSpaceText);
  }
  // Reached only for a cause outside the enum, which gets an empty text.
  return {};
}

std::string DeploymentFailureText(const DeploymentFailure& failure) {
  switch (failure.cause) {
    case DeploymentFailure::Cause::kDownloadFailed:
      return std::string(kNetworkFailureText);
    case DeploymentFailure::Cause::kLowDriveSpace:
      return LowDriveSpaceText(failure.drive_root);
    case DeploymentFailure::Cause::kInstallFailed:
      return std::string(kInstallFailureText);
    case DeploymentFailure::Cause::kProxyRefused:
      // A proxy refusal without proxy details falls back to the generic network text.
      return failure.proxy ? ProxyRefusedText(*failure.proxy) : std::string(kNetworkFailureText);
  }
  return {};
}

std::string SourceMovedText(ModelSource from, ModelSource to) {
  const auto name = [](ModelSource source) {
    // Any source other than ModelScope is named as the official Ollama source.
    return source == ModelSource::kModelScope ? std::string("ModelScope源") : std::string("Ollama官方源");
  };
  return name(from) + "60秒未传来数据，已改从" + name(to) + "下载...";
}

std::string SourceReadingText(const SourceReading& reading) {
  const std::string name = ModelSourceName(reading.source);
  if (reading.ok()) {
    return name + "：首字节" + std::to_string(reading.first_byte.count()) + "毫秒，" +
           FormatByteSize(static_cast<uint64_t>(reading.bytes_per_second)) + "/S";
  }
  // The proxy text needs both the proxy cause and its details. Every other failed reading reads
  // "no data received".
  if (reading.failure == SourceReadFailure::kProxy && reading.proxy_failure)
    return name + "：代理" + reading.proxy_failure->proxy + "拒绝了请求";
  return name + "：未收到数据";
}

std::string ProxyRefusedText(const ProxyFailure& failure) {
  // An authentication failure asks for user name and password; otherwise the proxy is said to have
  // refused the request.
  return "代理" + failure.proxy + (failure.authentication ? "要求用户名和密码" : "拒绝了请求") +
         "，请检查代理设置";
}

// Both causes show the same dialog; the command line adds its own detail.
std::string LaunchFailureText(LaunchFailure) { return std::string(kLaunchFailureText); }

}  // namespace vantrel::present
