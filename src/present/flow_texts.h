#pragma once
// The words for what the flows report: the window's fixed Chinese texts (the English
// window translates them) and the command line's, chosen from each cause.
#include <string>
#include <string_view>

#include "flows/deployment_workflow.h"
#include "flows/launch_flow.h"

namespace vantrel::present {

inline constexpr std::string_view kChooseModelText = "请选择一个模型";
inline constexpr std::string_view kNoSpaceText = "（剩余空间不足，更换模型或清理内存）";
inline constexpr std::string_view kNetworkFailureText = "请检查网络后重新下载";
inline constexpr std::string_view kInstallFailureText = "程序安装失败";
inline constexpr std::string_view kLaunchFailureText = "启动DeepSeek失败，请联系客服！";
inline constexpr std::string_view kRepairDoneText = "修复完成，请重新启动部署工具";

// "（#盘剩余空间不足，更换模型或清理内存）" for the drive of `drive_root`: the drive
// letter for "X:\…" roots, the drive root path otherwise.
std::string LowDriveSpaceText(const std::string& drive_root);

std::string StartRefusalText(const StartRefusal& refusal);
std::string DeploymentFailureText(const DeploymentFailure& failure);
std::string LaunchFailureText(LaunchFailure failure);

}  // namespace vantrel::present
