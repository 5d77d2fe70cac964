#pragma once
// The message dialogs the main window shows (all titled "提示").
#include <string>

#include "ui/dialogs/custom_text_dlg.h"

namespace vantrel::ui::messages {

inline CustomTextOptions AfterRepair() {
  return {"提示", "确定", "", 280, 184, {"修复完成，请重新启动部署工具"}};
}
inline CustomTextOptions CleanCacheQuestion() {
  return {"提示", "清理", "取消",
          300,    204,    {"      清理缓存将删除已安装的所有软件", "和模型文件，确定继续执行该操作吗?"}};
}
inline CustomTextOptions AfterCleaning() {
  return {"提示", "确定", "", 300, 184, {"清理完成，点击确定重新启动部署工具"}};
}
// Followed by the catalogue provider now in use ("ollama" or "modelscope").
inline CustomTextOptions AfterSourceSwitch(const std::string& source) {
  return {"提示", "确定", "", 280, 204, {"更换模型源成功！", "当前模型源：" + source}};
}
inline CustomTextOptions Refuse32Bit() {
  return {"提示", "确认", "",
          300,    224,    {"亲爱的用户，您当前Windows系统为32位", "无法使用64位程序，请先升级64位系统"}};
}
inline CustomTextOptions RefuseOldWindows() {
  return {"提示",
          "确认",
          "",
          300,
          224,
          {"亲爱的用户，您当前Windows系统为Win7",
           "无法使用当前软件，将以将Windows系统升级到Win10以上再进行使用"}};
}

}  // namespace vantrel::ui::messages
