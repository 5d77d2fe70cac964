/*
 * Turns each health-check result into a DoctorLine and then into report text. DoctorLineFor picks,
 * per check and finding, a pass or a failure with its text and fix; GpuLine does this for the GPU
 * check and alone fills a cause. DoctorLineText renders one line, DoctorReportText joins all lines
 * and appends the verdict. Both renderers pass every text piece, the labels and verdict included,
 * through the optional ShownWords callback, and use the text as it is when the callback is empty.
 */
#include "present/doctor_report.h"

#include "catalogue/model_fit.h"
#include "present/gpu_texts.h"

namespace vantrel::present {

namespace {

using enum DoctorFinding;

constexpr std::string_view kRedownload = "请在“下载其它模型”中删除该模型后重新下载";
constexpr std::string_view kRedeploy = "请在部署页重新部署本地环境";
constexpr std::string_view kPressLaunch = "请在启动页点击“立即启动”";
constexpr std::string_view kCheckNetwork = "请检查网络和代理，或在菜单中“切换模型源”";
constexpr std::string_view kCheckPermissions = "请检查该文件的权限";

// Decimal gigabytes with integer division, so the value is truncated: 8,589,934,592 bytes gives
// "8", and anything under 1,000,000,000 gives "0".
std::string Gigabytes(uint64_t bytes) { return std::to_string(bytes / 1000000000ull); }

// A pass carries no cause and no fix; a failure gets a fix but leaves the cause empty, which only
// GpuLine fills.
DoctorLine Pass(std::string text) { return {true, std::move(text), {}, {}}; }
DoctorLine Fail(std::string text, std::string_view fix) {
  return {false, std::move(text), {}, std::string(fix)};
}

// For a model that is not loaded, result.bytes is the card's memory, and zero stands for no card
// detected. Every other finding reads result.placement, so the check must supply it.
DoctorLine GpuLine(const DoctorResult& result) {
  if (result.finding == kGpuNotLoaded) {
    return Pass(result.bytes ? "当前没有加载模型（显存 " + Gigabytes(result.bytes) + " GB）"
                             : std::string("当前没有加载模型（未检测到显卡）"));
  }
  const PlacementReport& report = *result.placement;
  std::string where = PlacementLabel(report.placement);
  // An empty placement label is shown as "unknown" instead of leaving nothing after the colon.
  if (where.empty()) where = "未知";
  const std::string head = "模型 " + report.model + " 运行在：" + where;
  switch (result.finding) {
    case kGpuFallback: {
      // The fallback text supplies both parts of the line: `what` becomes the cause and `next`
      // becomes the fix. This needs report.fallback to be set for this finding.
      const CauseText cause = FallbackText(*report.fallback, report.log_path);
      DoctorLine line =
          Fail(head + "，但显卡（" + Gigabytes(report.probe_gpu_bytes) + " GB）放得下它", cause.next);
      line.cause = cause.what;
      return line;
    }
    case kGpuNoCard:
      return Pass(head + "（未检测到显卡）");
    case kGpuCardTooSmall:
      return Pass(head + "（显卡 " + Gigabytes(report.probe_gpu_bytes) + " GB 放不下整个模型）");
    default:
      return Pass(head);
  }
}

}  // namespace

// Most checks branch on result.finding and let any other finding fall to the pass text. The
// registry and ModelScope checks also use result.passed.
DoctorLine DoctorLineFor(const DoctorResult& result) {
  const std::string& subject = result.subject;
  const std::string& detail = result.detail;
  switch (result.check) {
    case DoctorCheck::kOllamaInstalled:
      if (result.finding == kOllamaMissing) return Fail("没有安装 Ollama", kRedeploy);
      // An empty subject means no version was found, so the version is called unknown instead of
      // leaving a gap.
      return Pass(subject.empty() ? "Ollama 已安装（" + detail + "），版本未知"
                                  : "Ollama " + subject + " 已安装（" + detail + "）");
    case DoctorCheck::kOllamaServer:
      if (result.finding == kServerNotRunning) return Fail(subject + " 上没有 Ollama 在运行", kPressLaunch);
      if (result.finding == kServerForeign)
        return Fail(subject + " 被其他程序占用，不是本工具的 Ollama",
                    "请关闭该程序，或重新启动部署工具（Ollama 会换一个空闲端口）");
      return Pass(subject + " 上运行的是本工具的 Ollama（版本 " + detail + "）");
    case DoctorCheck::kModelStore:
      switch (result.finding) {
        case kStoreUnset:
          return Fail("没有设置模型目录（OLLAMA_MODELS）", kRedeploy);
        case kStoreMissing:
          return Fail("模型目录 " + subject + " 不存在", kRedeploy);
        case kStoreLowSpace:
          return Fail("模型目录 " + subject + " 剩余空间只有 " + FormatByteSize(result.bytes),
                      "请清理该磁盘的空间，或在“下载其它模型”中删除不用的模型");
        default:
          return Pass("模型目录 " + subject + "：剩余空间 " + FormatByteSize(result.bytes));
      }
    case DoctorCheck::kModelFiles:
      switch (result.finding) {
        case kNoModels:
          return Fail("模型目录 " + subject + " 中没有模型", "请在“下载其它模型”中下载模型");
        case kManifestUnreadable:
          return Fail("模型 " + subject + "：清单文件无法读取", kRedownload);
        case kBlobMissing:
          return Fail("模型 " + subject + "：缺少文件 " + detail, kRedownload);
        case kBlobSizeWrong:
          return Fail("模型 " + subject + "：文件 " + detail + " 大小不对", kRedownload);
        case kBlobDigestWrong:
          return Fail("模型 " + subject + "：文件 " + detail + " 校验不通过", kRedownload);
        default:
          return Pass("模型 " + subject + "：" + detail + " 个文件校验通过（" + FormatByteSize(result.bytes) +
                      "）");
      }
    case DoctorCheck::kChatClient:
      switch (result.finding) {
        case kChatMissing:
          return Fail("没有安装 Parlet", kRedeploy);
        case kChatNoModel:
          return Fail("Parlet 没有设置模型", "请在“下载其它模型”中选中一个模型");
        case kChatModelNotInOllama:
          return Fail("Parlet 使用的模型 " + subject + " 不在 Ollama 中",
                      "请在“下载其它模型”中下载它，或选中已下载的模型");
        case kChatOllamaSilent:
          return Fail("Parlet 使用的模型 " + subject + " 无法确认：Ollama 没有应答", kPressLaunch);
        default:
          return Pass("Parlet 使用的模型 " + subject + " 已在 Ollama 中");
      }
    case DoctorCheck::kGpu:
      return GpuLine(result);
    case DoctorCheck::kProxy:
      switch (result.finding) {
        case kProxyDirect:
          return Pass("没有使用代理，所有请求直接连接");
        case kProxyCatchesOllama:
          return Fail("发往 Ollama（" + detail + "）的请求会经过代理：" + subject,
                      "请把 Ollama 的地址加入 no_proxy（services.ini 或系统的 no_proxy 设置）");
        case kProxyRefused:
          return Fail("代理无法使用：" + detail + "（" + subject + "）",
                      "请检查代理的地址、用户名和密码（services.ini 中的 proxy，或系统的代理设置）");
        default:
          return Pass("代理：" + subject);
      }
    case DoctorCheck::kRegistry:
      if (!result.passed) return Fail("模型仓库 " + subject + " 无法访问", kCheckNetwork);
      return Pass("模型仓库 " + subject + " 可以访问");
    case DoctorCheck::kModelScope:
      if (result.finding == kNoAddress)
        return Fail("模型列表中没有 ModelScope 的下载地址", "请检查 services.ini 中的 api_base_url");
      // The detail is appended after a separator only when it is non-empty, so the brackets hold
      // just the subject when there is none.
      if (!result.passed)
        return Fail("ModelScope 无法访问（" + subject + (detail.empty() ? "" : "，" + detail) + "）",
                    kCheckNetwork);
      return Pass("ModelScope 可以访问（" + subject + "）");
    case DoctorCheck::kSettingsFile:
      switch (result.finding) {
        case kFileMissing:
          return Fail("设置文件 " + subject + " 不存在", "请重新启动部署工具，它会重新写入");
        case kFileUnreadable:
          return Fail("设置文件 " + subject + " 无法读取", kCheckPermissions);
        case kFileDamaged:
          return Fail("设置文件 " + subject + " 已损坏", "请删除它，然后重新启动部署工具");
        default:
          return Pass("设置文件 " + subject + " 可以读取");
      }
    case DoctorCheck::kKeyStore: {
      // An empty subject is shown as the registry label.
      const std::string store = subject.empty() ? std::string("（注册表）") : subject;
      switch (result.finding) {
        case kFileUnreadable:
          return Fail("键值存储 " + store + " 无法读取", kCheckPermissions);
        case kFileDamaged:
          return Fail("键值存储 " + store + " 已损坏",
                      "请在菜单中“切换模型源”，它会写入新的存储并保留损坏的文件");
        default:
          return Pass("键值存储 " + store + " 可以读取");
      }
    }
  }
  // Reached only for a check value outside the cases above. It gives a default DoctorLine, which
  // counts as passed and has empty text.
  return {};
}

std::string DoctorLineText(const DoctorLine& line, const ShownWords& words) {
  // Every piece, labels included, goes through the callback when one is given.
  const auto shown = [&](std::string_view text) { return words ? words(text) : std::string(text); };
  if (line.passed) return "\xE2\x9C\x93 " + shown(line.text);
  std::string text = "\xE2\x9C\x97 " + shown(line.text);
  // The cause line is added only when there is a cause, so most failures get two lines (finding,
  // fix) and a GPU fallback gets three, each extra line indented by four spaces.
  if (!line.cause.empty()) text += "\n    " + shown(kDoctorCauseLabel) + shown(line.cause);
  return text + "\n    " + shown(kDoctorFixLabel) + shown(line.fix);
}

// An empty list counts as all passed, so a finished empty report shows the passed verdict. While
// not finished, the running text replaces the verdict whatever the lines say.
std::string DoctorReportText(const std::vector<DoctorLine>& lines, bool finished, const ShownWords& words) {
  std::string text;
  bool all_passed = true;
  for (const DoctorLine& line : lines) {
    text += DoctorLineText(line, words) + "\n";
    all_passed = all_passed && line.passed;
  }
  const std::string_view verdict =
      finished ? (all_passed ? kDoctorPassedText : kDoctorFailedText) : kDoctorRunningText;
  return text + (words ? words(verdict) : std::string(verdict));
}

}  // namespace vantrel::present
