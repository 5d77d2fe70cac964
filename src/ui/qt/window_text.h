#pragma once
// The window's texts in the user's language. Texts are written in Chinese where they
// are made (the layouts, the Qt-free presenters); on a system whose language is
// English the Qt boundary shows them in English from the translation "vantrel_en"
// (resources/translations). Chinese stays for every other language.
//
// The layouts are translated by Qt itself (uic, one context per layout). Every other
// text goes through WindowText: looked up whole in the context "Vantrel"; failing
// that, matched against the patterns of composed texts (context "VantrelPattern",
// "%1" and "%2" standing for the values put in, such as a model name or a size),
// whose values are looked up whole in turn; otherwise it is shown as it is. Pictures
// that carry words get their English twins through resources/ui/styles/vantrel_en.qss.
#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <string_view>

namespace vantrel::ui {

// True when the system's first language for messages (QLocale::system().uiLanguages(),
// from LANGUAGE, LC_ALL, LC_MESSAGES and LANG) is English.
bool SystemLanguageIsEnglish();
// Installs the English translation into `app` when SystemLanguageIsEnglish (or
// `force`): the translator, owned by `app`; null when none was installed.
QTranslator* InstallWindowTranslation(QCoreApplication& app, bool force = false);
// `text` (UTF-8) as the window shows it.
QString WindowText(std::string_view text);

}  // namespace vantrel::ui
