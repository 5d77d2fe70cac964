// TEMPORARY stand-in for the two model dialogs until SelectModelDlg and
// DownloadModelDlg land: a plain list of the catalogue. Delete this file when
// select_model_dlg.cpp and download_model_dlg.cpp are merged.
#include <QInputDialog>
#include <QStringList>

#include "catalogue/model_catalogue.h"
#include "ui/dialogs/model_dialogs_qt.h"

namespace vantrel::ui {
namespace {

std::optional<ModelInfo> PickFromCatalogue(QWidget* owner, const QString& title, const ModelInfo& preset) {
  std::vector<ModelInfo> catalogue = CatalogueSnapshot();
  QStringList names;
  int current = 0;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    names << QString::fromStdString(catalogue[i].display_model_name);
    if (catalogue[i].ollama_model_name == preset.ollama_model_name) current = static_cast<int>(i);
  }
  if (names.isEmpty()) return std::nullopt;
  bool ok = false;
  const QString name = QInputDialog::getItem(owner, title, title, names, current, false, &ok);
  if (!ok) return std::nullopt;
  return catalogue[names.indexOf(name)];
}

}  // namespace

std::optional<ModelInfo> RunSelectModelDialog(QWidget* owner, const ModelInfo& preset) {
  return PickFromCatalogue(owner, QStringLiteral("选择模型"), preset);
}

ModelInfo RunDownloadModelDialog(QWidget* owner, const ModelInfo& chosen) {
  return PickFromCatalogue(owner, QStringLiteral("下载其它模型"), chosen).value_or(chosen);
}

}  // namespace vantrel::ui
