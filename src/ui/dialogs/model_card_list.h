#pragma once
// The model dialogs' cards and chips as Qt widgets: the cards sit in the scroll area
// "lv_models" one under the other (every card is a real widget, so each is reachable
// from the keyboard and on the accessibility bus, named by its model), the filter chips
// are buttons in the filter bar, the card chips labels in "wnd_item_tags". Clicks come
// back as card indexes and tag names.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "present/model_list_adapter.h"
#include "ui/qt/layouts.h"
#include "ui/qt/qt_controls.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantrel::ui {

struct CardEvents {
  std::function<void(size_t card)> card_clicked;
  std::function<void(const std::string& tag)> chip_clicked;
  std::function<void()> all_clicked;
  // Download dialog: a card button ("btn_download", "btn_download_cancel", "btn_select",
  // "btn_item_menu", "text_error_tip") pressed on card `card`.
  std::function<void(size_t card, const QString& button, QWidget* widget)> card_button;
};

class ModelCardList : public QObject, public present::ModelCardHost {
 public:
  ModelCardList(QWidget* dialog, CardKind kind, CardEvents events);
  ~ModelCardList() override;

  void CreateFilterChip(std::string_view parent, std::string_view name) override;
  void SetCardCount(size_t count) override;
  NamedControls& Card(size_t index) override;
  void CreateCardChip(size_t index, std::string_view name) override;

  QPushButton* CardWidget(size_t index) const;
  size_t shown() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class CardControls;
  struct CardSlot;
  void AddCard();

  QPointer<QWidget> dialog_;
  CardKind kind_;
  CardEvents events_;
  QScrollArea* area_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  std::vector<std::unique_ptr<CardSlot>> cards_;
  size_t shown_ = 0;
  int content_bottom_ = 0;
};

}  // namespace vantrel::ui
