// The window in English: the translation is complete, and under it no Chinese is left
// in any layout, in the composed texts, or on the filled deployment page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include "app/model_source.h"
#include "app/progress_pipe.h"
#include "platform/files.h"
#include "present/deployment_page.h"
#include "support/sandbox.h"
#include "support/test_services.h"
#include "ui/dialogs/select_model_dlg.h"
#include "ui/frame/backend.h"
#include "ui/frame/main_window.h"
#include "ui/qt/layouts.h"
#include "ui/qt/window_text.h"
#include "ui_test_support.h"

namespace vantrel::ui {
namespace {

// Matches CJK punctuation, the unified ideographs and the halfwidth/fullwidth forms, so a
// fullwidth comma alone counts as Chinese, as in "(99.80%，1.50MB/S)".
bool HasChinese(const QString& text) {
  static const QRegularExpression chinese(
      QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
  return text.contains(chinese);
}

// Every text a person or a screen reader meets on `root` and below that is still Chinese.
QStringList ChineseTexts(QWidget* root) {
  // The root itself is prepended so its own title and texts are checked too.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  QStringList found;
  for (QWidget* widget : widgets) {
    QStringList texts = {widget->toolTip(), widget->windowTitle(), widget->accessibleName(),
                         widget->accessibleDescription()};
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      texts << combo->placeholderText();
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
    for (const QString& text : texts)
      if (HasChinese(text)) found << widget->objectName() + ": " + text;
  }
  return found;
}

class EnglishWindow : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    testing::EnsureApplication();
    // Without the compiled translation in the resources the English tests cannot run, so they are
    // skipped.
    if (!QFile::exists(QStringLiteral(":/i18n/vantrel_en.qm")))
      GTEST_SKIP() << "built without Qt Linguist tools";
    // TearDown removes and deletes this translator so later tests see the untranslated window
    // again.
    translator_ = InstallWindowTranslation(*QCoreApplication::instance(), true);
    ASSERT_NE(translator_, nullptr);
  }
  void TearDown() override {
    if (!translator_) return;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
  }
  QTranslator* translator_ = nullptr;
};

TEST(EnglishTranslation, EveryEntryIsFinished) {
  QFile file(QString::fromStdString(testing::SourceDir() + "/resources/translations/vantrel_en.ts"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader ts(&file);
  QString source;
  int messages = 0;
  while (!ts.atEnd()) {
    // The last source text is kept so a failing translation can be reported with the text it
    // belongs to.
    if (ts.readNext() != QXmlStreamReader::StartElement) continue;
    if (ts.name() == QLatin1String("source")) {
      source = ts.readElementText();
    } else if (ts.name() == QLatin1String("translation")) {
      ++messages;
      // A type attribute is how a Qt Linguist file marks an entry unfinished or obsolete, so every
      // translation must have none.
      EXPECT_TRUE(ts.attributes().value("type").isEmpty()) << source.toStdString();
      const QString translation = ts.readElementText();
      EXPECT_FALSE(translation.isEmpty() || HasChinese(translation)) << source.toStdString();
    }
  }
  EXPECT_FALSE(ts.hasError()) << ts.errorString().toStdString();
  // At least one message must be read, so an empty or unparsed file cannot pass.
  EXPECT_GT(messages, 0);
}

TEST_F(EnglishWindow, NoLayoutKeepsAChineseText) {
  for (std::string_view name : LayoutNames()) {
    // Each layout is built into a fresh host so texts from one cannot mask another.
    QWidget host;
    ASSERT_TRUE(BuildLayout(name, &host));
    EXPECT_EQ(ChineseTexts(&host), QStringList()) << name;
  }
}

// Values inside composed texts carry over into the English, a path has nothing to translate, and a
// text with no translation comes back unchanged.
TEST_F(EnglishWindow, ComposedTextsAndTheirValues) {
  const struct {
    std::string chinese;
    const char* shown;
  } cases[] = {
      {"正在安装...（42%）", "Installing... (42%)"},
      {"(99.80%，1.50MB/S)", "(99.80%, 1.50MB/S)"},
      {"已选中DeepSeek-R1-7B", "Selected: DeepSeek-R1-7B"},
      {"DeepSeek-R1-1.5B（推荐）", "DeepSeek-R1-1.5B (recommended)"},
      {"CPU 8核", "CPU 8 cores"},
      {"CPU 未知", "CPU unknown"},
      {"显卡 非必须", "GPU optional"},
      {"内存 16GB+", "Memory 16GB+"},
      {"（D盘剩余空间不足，更换模型或清理内存）",
       "(Not enough free space on D: choose another model or free some space)"},
      {"正在清理缓存..", "Cleaning the cache.."},
      {"程序安装失败", "Installation failed"},
      {"模型 deepseek-r1:7b 运行在：GPU 43% + CPU", "Model deepseek-r1:7b runs on: GPU 43% + CPU"},
      {"显卡驱动版本太旧，Ollama 的 CUDA 无法使用（当前驱动 535，需要 550 or newer）",
       "The graphics driver is too old for Ollama's CUDA (driver 535, needs 550 or newer)"},
      {"键值存储 （注册表） 可以读取", "The key store (the registry) can be read"},
      {"/home/user/Vantrel", "/home/user/Vantrel"},
      {"没有翻译的文字", "没有翻译的文字"},
  };
  for (const auto& [chinese, shown] : cases)
    EXPECT_EQ(WindowText(chinese), QString::fromUtf8(shown)) << chinese;
}

// The main window as it opens: the deployment page filled by its presenter (the
// catalogue's default model, the drive, the sizes) shows English only.
TEST_F(EnglishWindow, TheFilledDeploymentPageIsEnglish) {
  platform::CreateDirectories(home() + "/drive");
  // The drive list comes from a folder inside the sandbox, and the registry base URL is a local
  // address.
  UseServicesConfig("[services]\ndrive_roots=" + home() + "/drive\nregistry_base_url=http://127.0.0.1:1\n");
  SetModelSourceV2(false);
  Backend backend = DefaultBackend(testing::TestAppServices());
  ProgressChannel progress(home() + "/progress");
  MainWindow window(backend, progress);
  auto* models = window.findChild<QComboBox*>(
      QString::fromUtf8(present::kModelCombo.data(), present::kModelCombo.size()));
  ASSERT_NE(models, nullptr);
  // The presenter fills the combos after construction, so each is awaited for up to 10 s before
  // the window is checked.
  QTRY_VERIFY_WITH_TIMEOUT(models->count() > 0, 10000);
  auto* location = window.findChild<QComboBox*>(
      QString::fromUtf8(present::kLocationCombo.data(), present::kLocationCombo.size()));
  ASSERT_NE(location, nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(location->count() > 0, 10000);
  // Only once both combos are filled is the whole window checked for Chinese.
  EXPECT_EQ(ChineseTexts(&window), QStringList());
  auto* start = window.findChild<QAbstractButton*>(QStringLiteral("btn_download"));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->text(), QStringLiteral("Deploy locally now"));
}

// The model selection dialog in English: the hardware line, the cards and the tag
// chips speak English, and a chip shown as "Recommended" still filters by its tag.
TEST_F(EnglishWindow, TheModelDialogFiltersByTranslatedChips) {
  const auto model = [](const std::string& name, const std::string& tag) {
    ModelInfo info;
    info.display_model_name = info.ollama_model_name = info.model_name = name;
    info.tags.push_back({.tag_name = tag, .tag_order = 0});
    return info;
  };
  present::SelectModelServices services;
  services.internet_connected = [] { return true; };
  services.fetch = [&](const present::StopRequested&) {
    return std::vector<ModelInfo>{model("deepseek-r1:1.5b", "轻量"), model("deepseek-r1:7b", "推荐")};
  };
  services.hardware = [] { return HardwareProfile{.cpuCores = 8, .ramGb = 16}; };
  testing::ClearPendingQuit();
  SelectModelDlg dialog(std::move(services));
  QStringList chinese;
  QString chip_text;
  size_t shown_after_chip = 0;
  auto* timer = new QTimer(&dialog.dialog());
  QObject::connect(timer, &QTimer::timeout, [&] {
    // The chip's object name keeps the Chinese tag even though its text is translated.
    auto* chip = dialog.dialog().findChild<QPushButton*>(QString::fromUtf8("filter_chip:推荐"));
    // Waits until the dialog is shown with both cards and the chip before inspecting.
    if (!dialog.dialog().isVisible() || dialog.cards().shown() < 2 || !chip) return;
    timer->stop();
    chinese = ChineseTexts(&dialog.dialog());
    chip_text = chip->text();
    chip->click();
    // Clicking "Recommended" must leave only the 7b card, whose tag is the recommended one.
    shown_after_chip = dialog.cards().shown();
    // Cancel ends DoModal so the results can be checked.
    dialog.dialog().findChild<QPushButton*>(QStringLiteral("btn_cancel"))->click();
  });
  timer->start(10);
  dialog.DoModal(nullptr);
  EXPECT_EQ(chinese, QStringList());
  EXPECT_EQ(chip_text, QStringLiteral("Recommended"));
  EXPECT_EQ(shown_after_chip, 1u);
}

}  // namespace
}  // namespace vantrel::ui
