#include "present/caption_menu.h"

#include "app/services_config.h"

namespace vantrel::present {

namespace {

constexpr CaptionMenuEntry kMenu[] = {
    {1, "软件教程", "help_url"},
    {4, "检查更新", "update_url"},
    {3, "问题反馈", "feedback_url"},
    {6, "关于我们", "about_url"},
    {kCommandRepair, "程序修复", nullptr},
    {kCommandCleanCache, "清理缓存", nullptr},
    {kCommandSwitchSource, "切换模型源", nullptr},
    {kCommandDoctor, "诊断报告", nullptr},
};

const CaptionMenuEntry* Find(int id) {
  for (const auto& entry : kMenu)
    if (entry.id == id) return &entry;
  return nullptr;
}

}  // namespace

std::span<const CaptionMenuEntry> CaptionMenu() { return kMenu; }

bool OpensPage(int id) {
  const CaptionMenuEntry* entry = Find(id);
  return entry && entry->url_key;
}

std::optional<std::string> PageAddress(int id) {
  if (!OpensPage(id)) return std::nullopt;
  return ServiceValue(Find(id)->url_key);
}

}  // namespace vantrel::present
