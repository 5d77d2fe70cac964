#include "present/flow_texts.h"

namespace vantrel::present {

std::string LowDriveSpaceText(const std::string& drive_root) {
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
  }
  return {};
}

// Both causes show the same dialog; the command line adds its own detail.
std::string LaunchFailureText(LaunchFailure) { return std::string(kLaunchFailureText); }

}  // namespace vantrel::present
