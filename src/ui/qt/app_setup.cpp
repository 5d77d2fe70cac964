/*
 * Sets the process-wide look from the program's resources. It registers the bundled font when the
 * build carries it, sets a default font whose family list falls through three faces, and loads the
 * style sheet. It also builds image resource paths from a suffix fixed at build time; the id from
 * AddPrivateFont is what RemovePrivateFont later takes.
 */
#include "ui/qt/app_setup.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace vantrel::ui {

namespace {
constexpr char kFontResource[] = ":/fonts/wqy-microhei.ttc";
constexpr char kLayoutFace[] = "微软雅黑";
constexpr char kPrivateFace[] = "WenQuanYi Micro Hei";
constexpr int kDefaultPixelSize = 14;
// Set by src/ui/CMakeLists.txt: the kind of image files the resources hold.
constexpr char kImageSuffix[] = VANTREL_IMAGE_SUFFIX;
}  // namespace

int AddPrivateFont() {
  // Checking for the resource first lets a build without the font answer -1 instead of asking the
  // font database.
  if (!QFile::exists(QString::fromUtf8(kFontResource))) return -1;
  return QFontDatabase::addApplicationFont(QString::fromUtf8(kFontResource));
}

void RemovePrivateFont(int font_id) {
  // A negative id means nothing was registered, so it is ignored.
  if (font_id >= 0) QFontDatabase::removeApplicationFont(font_id);
}

QString StyleSheetText() {
  QFile file(QStringLiteral(":/styles/vantrel.qss"));
  // A missing or unreadable style sheet yields an empty string, so ApplyLook then sets no sheet
  // rules.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

void ApplyLook(QApplication& app) {
  QFont font;
  font.setFamilies(
      {QString::fromUtf8(kLayoutFace), QString::fromUtf8(kPrivateFace), QStringLiteral("Microsoft YaHei")});
  font.setPixelSize(kDefaultPixelSize);
  font.setHintingPreference(QFont::PreferNoHinting);
  app.setFont(font);
  app.setStyleSheet(StyleSheetText());
}

QString ImageResource(const char* name) {
  return QStringLiteral(":/images/%1.%2").arg(QString::fromUtf8(name), QString::fromUtf8(kImageSuffix));
}

}  // namespace vantrel::ui
