#pragma once
// The model-source setting: "EnableModelV2" under HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel.
// Nonzero (or missing): ModelScope (catalogue provider "modelscope");
// 0: the Ollama registry (provider "ollama").
namespace vantrel {

bool GetModelSourceV2();
bool SetModelSourceV2(bool enable);
bool HasModelSourceSetting();
// Writes the inverse of the current value (the caption menu's "切换模型源") and
// returns the new value.
bool ToggleModelSourceV2();

inline constexpr const char* kProductKeyPath = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel";
inline constexpr const char* kModelSourceValue = "EnableModelV2";

}  // namespace vantrel
