// Parlet, the chat client for the models Vantrel deploys. On start it makes sure its
// configuration file exists (before anything needs a display, so that a first start
// without one still leaves the file), then opens its window, or, when a Parlet already
// runs in this session, brings that one to the front with config.json's model and ends
// (status 0; 4 when the running one does not answer). "--no-sandbox" and other unknown
// arguments are ignored.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

#include "chat_contract/ollama_host.h"
#include "history_store.h"
#include "machine.h"
#include "main_window.h"
#include "ollama_api.h"
#include "ollama_client.h"
#include "parlet_config.h"
#include "single_instance.h"
#include "trace.h"

int main(int argc, char** argv) {
  parlet::ConfigFile config(parlet::DefaultConfigPath());
  const parlet::ConfigState state = config.Load();
  if (state == parlet::ConfigState::kUnwritable) {
    std::fprintf(stderr, "Parlet: cannot write %s\n", config.path().c_str());
  }
  // Qt aborts when no display can be reached; say so ourselves instead.
  if (!parlet::DisplayAvailable()) {
    std::fprintf(stderr,
                 "Parlet: 没有可用的图形显示（DISPLAY 与 WAYLAND_DISPLAY 均未设置），无法打开窗口。\n"
                 "Parlet: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set).\n");
    return 3;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Parlet"));
  QApplication::setDesktopFileName(QStringLiteral("parlet"));
  parlet::trace::Install(app);
  QTranslator translator;
  QTranslator qt_translator;
  const QLocale locale = QLocale::system();
  if (locale.language() != QLocale::Chinese && locale.language() != QLocale::C) {
    if (translator.load(QStringLiteral(":/parlet/i18n/parlet_en.qm"))) {
      app.installTranslator(&translator);
    } else {
      std::fprintf(stderr, "Parlet: the English translation is missing; showing Chinese.\n");
    }
  } else if (qt_translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(&qt_translator);
  }

  // A second start hands over to the running Parlet, which comes to the front.
  const QString display = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY") + "|" + qgetenv("DISPLAY"));
  parlet::SingleInstance instance(QString::fromStdString(parlet::ConfigFolder()) + "|" + display);
  switch (instance.Claim(QApplication::arguments(), 5000)) {
    case parlet::SingleInstance::Role::kFirst:
      break;
    case parlet::SingleInstance::Role::kHandedOver:
      return 0;
    case parlet::SingleInstance::Role::kNoAnswer:
      std::fprintf(stderr, "Parlet: another Parlet is running but did not answer.\n");
      return 4;
  }

  parlet::StoreError store_error;
  auto store = parlet::HistoryStore::Open(parlet::DefaultHistoryPath(), &store_error);
  QString store_notice;
  if (!store) {
    // The conversations of this run are kept in memory, and said so.
    store_notice =
        QApplication::translate("parlet::MainWindow",
                                "无法打开聊天记录 %1（%2），本次对话只保存在内存中，关闭后会丢失。")
            .arg(QString::fromStdString(parlet::DefaultHistoryPath()),
                 QString::fromStdString(store_error.detail));
    store = parlet::HistoryStore::Open(":memory:", &store_error);
    if (!store) {
      std::fprintf(stderr, "Parlet: cannot open a history in memory: %s\n", store_error.detail.c_str());
      return 1;
    }
  }
  parlet::OllamaClient client(vantrel::OllamaBaseUrlFromEnvironment());
  parlet::MainWindow window(config, state, std::move(store), store_notice, client);
  instance.on_message = [&window](const QStringList&) { window.Summon(); };
  window.show();
  return app.exec();
}
