/*
 * Shows UTF-8 texts in English once the English translation is installed, and otherwise exactly as
 * written. InstallWindowTranslation loads the translation resource, raises a shared atomic flag
 * and appends an English style sheet to the application's own. WindowText then tries three steps
 * in turn: the whole text in the plain context; each composed-text pattern, compiled once into an
 * anchored expression whose named groups capture the values, whose translated form is refilled
 * with those values, each looked up whole; and last the text unchanged. ASCII texts, and every
 * text before installation, skip all lookups.
 */
#include "ui/qt/window_text.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <atomic>
#include <vector>

namespace vantrel::ui {

namespace {

// Whole texts are looked up under kContext and composed texts under kPatternContext.
// kPatternContext must equal the context written in each QT_TRANSLATE_NOOP below, so that the
// extracted entries and the lookup at run time meet.
constexpr char kContext[] = "Vantrel";
constexpr char kPatternContext[] = "VantrelPattern";
// Qt resource paths, marked by the leading colon. A translation that fails to load makes
// InstallWindowTranslation answer null, while a style sheet that fails to open is simply left out.
constexpr char kTranslation[] = ":/i18n/vantrel_en.qm";
constexpr char kEnglishStyle[] = ":/styles/vantrel_en.qss";

// The composed texts: fixed words around values. A more specific pattern comes before
// a more general one that would also match.
const char* const kPatterns[] = {
    QT_TRANSLATE_NOOP("VantrelPattern", "正在安装...（%1%）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "(%1%，%2)"),
    QT_TRANSLATE_NOOP("VantrelPattern", "下载中，请耐心等待...%1%"),
    QT_TRANSLATE_NOOP("VantrelPattern", "（%1盘剩余空间不足，更换模型或清理内存）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "已选中%1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "%1（推荐）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "当前模型源：%1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "版本 %1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "大小 %1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "CPU %1核"),
    QT_TRANSLATE_NOOP("VantrelPattern", "CPU %1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "内存 %1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "显卡 %1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "显存 %1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "正在修复程序%1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "正在清理缓存%1"),
    // 诊断报告 (present/doctor_report.cpp, present/gpu_texts.cpp)
    QT_TRANSLATE_NOOP("VantrelPattern", "Ollama %1 已安装（%2）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "Ollama 已安装（%1），版本未知"),
    QT_TRANSLATE_NOOP("VantrelPattern", "%1 上没有 Ollama 在运行"),
    QT_TRANSLATE_NOOP("VantrelPattern", "%1 被其他程序占用，不是本工具的 Ollama"),
    QT_TRANSLATE_NOOP("VantrelPattern", "%1 上运行的是本工具的 Ollama（版本 %2）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型目录 %1 剩余空间只有 %2"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型目录 %1：剩余空间 %2"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型目录 %1 中没有模型"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型目录 %1 不存在"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1：清单文件无法读取"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1：缺少文件 %2"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1：文件 %2 大小不对"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1：文件 %2 校验不通过"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1：%2 个文件校验通过（%3）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "Parlet 使用的模型 %1 不在 Ollama 中"),
    QT_TRANSLATE_NOOP("VantrelPattern", "Parlet 使用的模型 %1 无法确认：Ollama 没有应答"),
    QT_TRANSLATE_NOOP("VantrelPattern", "Parlet 使用的模型 %1 已在 Ollama 中"),
    QT_TRANSLATE_NOOP("VantrelPattern", "当前没有加载模型（显存 %1 GB）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1 运行在：%2，但显卡（%3 GB）放得下它"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1 运行在：%2（未检测到显卡）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1 运行在：%2（显卡 %3 GB 放不下整个模型）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型 %1 运行在：%2"),
    QT_TRANSLATE_NOOP("VantrelPattern", "发往 Ollama（%1）的请求会经过代理：%2"),
    QT_TRANSLATE_NOOP("VantrelPattern", "代理无法使用：%1（%2）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "代理：%1"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型仓库 %1 无法访问"),
    QT_TRANSLATE_NOOP("VantrelPattern", "模型仓库 %1 可以访问"),
    QT_TRANSLATE_NOOP("VantrelPattern", "ModelScope 无法访问（%1，%2）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "ModelScope 无法访问（%1）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "ModelScope 可以访问（%1）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "设置文件 %1 不存在"),
    QT_TRANSLATE_NOOP("VantrelPattern", "设置文件 %1 无法读取"),
    QT_TRANSLATE_NOOP("VantrelPattern", "设置文件 %1 已损坏"),
    QT_TRANSLATE_NOOP("VantrelPattern", "设置文件 %1 可以读取"),
    QT_TRANSLATE_NOOP("VantrelPattern", "键值存储 %1 无法读取"),
    QT_TRANSLATE_NOOP("VantrelPattern", "键值存储 %1 已损坏"),
    QT_TRANSLATE_NOOP("VantrelPattern", "键值存储 %1 可以读取"),
    QT_TRANSLATE_NOOP("VantrelPattern",
                      "显卡被 CUDA_VISIBLE_DEVICES=%1 关闭了（之前的“程序修复”留下的设置）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "显卡驱动版本太旧，Ollama 的 CUDA 无法使用（当前驱动 %1，需要 %2）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "显卡驱动版本太旧，Ollama 的 CUDA 无法使用（当前驱动 %1）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "显卡驱动版本太旧，Ollama 的 CUDA 无法使用（需要 %1）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "可用显存不足，模型放不进显卡（可用 %1，需要 %2）"),
    QT_TRANSLATE_NOOP("VantrelPattern", "请查看 Ollama 的日志：%1"),
};

// Matches only %1 to %9 and captures the digit, so "%10" would be read as "%1" followed by a
// literal "0". As a function-local static it is compiled once and reused by both the pattern
// builder and WindowText.
const QRegularExpression& Placeholder() {
  static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
  return placeholder;
}

// source is the untranslated pattern text, kept as the key that is looked up under kPatternContext
// once match has succeeded.
struct Pattern {
  QRegularExpression match;  // the Chinese text with a group for each value
  QString source;
};

// Each pattern's Chinese text as an anchored expression, values captured in order.
const std::vector<Pattern>& Patterns() {
  // Built on first use under C++ static-initialization rules, so concurrent first calls still
  // build it only once. Example: "CPU %1核" becomes "^" + escape("CPU ") + "(?<v1>.+?)" +
  // escape("核") + "$".
  static const std::vector<Pattern> patterns = [] {
    std::vector<Pattern> built;
    for (const char* text : kPatterns) {
      const QString source = QString::fromUtf8(text);
      QString expression = QStringLiteral("^");
      qsizetype at = 0;
      for (auto found = Placeholder().globalMatch(source); found.hasNext();) {
        const QRegularExpressionMatch value = found.next();
        // The literal text between placeholders is escaped, so characters such as "(", "." and a
        // "%" that is not followed by a digit match only themselves.
        expression += QRegularExpression::escape(source.mid(at, value.capturedStart() - at));
        // Each value becomes a lazy group named v plus its digit. The group is found by this name,
        // not by its position, so a translation may put %2 before %1. Example: "(%1%，%2)" applied
        // to "(42%，3.20 MB/S)" gives v1 "42" and v2 "3.20 MB/S".
        expression += QStringLiteral("(?<v%1>.+?)").arg(value.captured(1));
        at = value.capturedEnd();
      }
      expression += QRegularExpression::escape(source.mid(at)) + QStringLiteral("$");
      built.push_back({QRegularExpression(expression), source});
    }
    return built;
  }();
  return patterns;
}

// Qt returns the source text itself when it has no translation, so comparing the result with the
// input is how callers tell a hit from a miss.
QString Whole(const QString& text) {
  return QCoreApplication::translate(kContext, text.toUtf8().constData());
}

// Set once a translation is in place: a Chinese window shows every text as it comes,
// without the whole-text lookup and the pattern matches (cards refill every 100 ms).
std::atomic<bool> translation_installed{false};

// Every byte at or above 0x80 is part of a multi-byte UTF-8 sequence. A text made only of ASCII
// bytes is therefore shown as it came, with no lookup.
bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// Only the first listed UI language counts, so English listed second still leaves Chinese. An
// empty list answers false.
bool SystemLanguageIsEnglish() {
  const QStringList languages = QLocale::system().uiLanguages();
  return !languages.isEmpty() && QLocale(languages.first()).language() == QLocale::English;
}

QTranslator* InstallWindowTranslation(QCoreApplication& app, bool force) {
  if (!force && !SystemLanguageIsEnglish()) return nullptr;
  // Parented to app, so the application deletes it. The explicit delete covers a failed load or
  // install, and it happens before the flag is ever set.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QString::fromUtf8(kTranslation)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  // Set only after a successful install, so if loading fails WindowText keeps returning every text
  // unchanged.
  translation_installed = true;
  // The pictures that carry words have English twins.
  QFile rules(QString::fromUtf8(kEnglishStyle));
  // Only a QApplication has a style sheet. A plain QCoreApplication, or a resource that cannot be
  // opened, leaves styling as it was. The English rules are appended after the existing ones.
  if (auto* widgets = qobject_cast<QApplication*>(&app); widgets && rules.open(QIODevice::ReadOnly)) {
    widgets->setStyleSheet(widgets->styleSheet() + QString::fromUtf8(rules.readAll()));
  }
  return translator;
}

QString WindowText(std::string_view text) {
  const QString original = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The atomic flag lets WindowText be called from any thread without a data race on the
  // installation state.
  if (!translation_installed || IsAscii(text)) return original;
  // A whole-text hit wins before any pattern is tried, so an exact entry overrides a pattern that
  // would also match.
  if (QString whole = Whole(original); whole != original) return whole;
  for (const Pattern& pattern : Patterns()) {
    const QRegularExpressionMatch found = pattern.match.match(original);
    if (!found.hasMatch()) continue;
    // Untranslated, the pattern gives the text back as it was.
    const QString translated =
        QCoreApplication::translate(kPatternContext, pattern.source.toUtf8().constData());
    QString shown;
    qsizetype at = 0;
    // Rebuilds the text from the translated pattern, putting each captured value where its %n now
    // stands and looking that value up whole. Example: if the translation of "(%1%，%2)" were
    // "(%1%, %2)", then "(42%，3.20 MB/S)" would be shown as "(42%, 3.20 MB/S)".
    for (auto value = Placeholder().globalMatch(translated); value.hasNext();) {
      const QRegularExpressionMatch place = value.next();
      shown += translated.mid(at, place.capturedStart() - at);
      shown += Whole(found.captured(QStringLiteral("v") + place.captured(1)));
      at = place.capturedEnd();
    }
    return shown + translated.mid(at);
  }
  // No pattern matched, so the text stays as written.
  return original;
}

}  // namespace vantrel::ui
