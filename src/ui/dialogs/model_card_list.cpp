/*
 * Builds the model cards and chips as Qt widgets and turns their clicks and key presses into
 * CardEvents calls. The constructor puts a column layout ending in a stretch into the "lv_models"
 * scroll area; AddCard inserts each new card above that stretch, and SetCardCount grows the list
 * and hides surplus cards instead of deleting them. One event filter, installed on cards, error
 * tip labels and two layout widgets, handles label activation, the geometry of the filter rule and
 * list, and scrolling a focused card into view. Each card's index is captured when it is created.
 */
#include "ui/dialogs/model_card_list.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "ui/qt/window_text.h"

namespace vantrel::ui {

namespace {

constexpr int kCardWidth = 639;
constexpr int kCardHeight = 92;
constexpr int kCardGap = 12;

// Passing the size explicitly means the view needs no terminating zero.
QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Adds `widget` to the row layout of `parent`, before its trailing stretch.
void AppendToRow(QWidget* parent, QWidget* widget) {
  // A container without a box layout gets the widget shown at its own position instead.
  auto* row = qobject_cast<QBoxLayout*>(parent->layout());
  if (!row) {
    widget->show();
    return;
  }
  int at = row->count();
  // Example: a row holding two chips and a stretch has count 3; its last item is a spacer, so the
  // new chip is inserted at 2, before the stretch.
  if (at > 0 && row->itemAt(at - 1)->spacerItem()) --at;
  row->insertWidget(at, widget);
}

}  // namespace

// A card's controls; its display name also names the card for assistive tools.
class ModelCardList::CardControls : public QtControls {
 public:
  explicit CardControls(QPushButton* card) : QtControls(card), card_(card) {}
  bool SetText(std::string_view name, std::string_view text) override {
    // Only the display name also renames the card for assistive tools; every text still goes to
    // the base controls.
    if (name == "text_display_name") card_->setAccessibleName(WindowText(text));
    return QtControls::SetText(name, text);
  }

 private:
  QPushButton* card_;
};

struct ModelCardList::CardSlot {
  QPushButton* card;
  std::unique_ptr<CardControls> controls;
};

ModelCardList::ModelCardList(QWidget* dialog, CardKind kind, CardEvents events)
    : dialog_(dialog), kind_(kind), events_(std::move(events)) {
  area_ = dialog->findChild<QScrollArea*>("lv_models");
  auto* inner = new QWidget;
  inner->setObjectName("lv_models_cards");
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(kCardGap);
  // The stretch added last keeps the cards packed at the top; AddCard inserts in front of it.
  column_->addStretch(1);
  area_->setWidget(inner);
  area_->setFocusPolicy(Qt::NoFocus);
  // The filter bar ends at its rule and the list keeps its bottom edge, wherever the
  // "pos" attributes of the rule and the list put them.
  for (const char* name : {"wnd_bottom_line", "wnd_content"})
    if (QWidget* widget = dialog->findChild<QWidget*>(name)) widget->installEventFilter(this);
  // The list's bottom edge as laid out, which the Move handler holds in place.
  if (QWidget* content = dialog->findChild<QWidget*>("wnd_content"))
    content_bottom_ = content->geometry().bottom();
  if (auto* all = dialog->findChild<QPushButton*>("wnd_tag_all")) {
    all->setCursor(Qt::PointingHandCursor);
    connect(all, &QPushButton::clicked, this, [this] { events_.all_clicked(); });
  }
}

ModelCardList::~ModelCardList() = default;

void ModelCardList::CreateFilterChip(std::string_view parent, std::string_view name) {
  auto* container = dialog_->findChild<QWidget*>(ToQString(parent));
  if (!container) return;
  auto* chip = new QPushButton(container);
  chip->setObjectName(ToQString(name));
  SetSkin(chip, "skin_tag_chip");
  chip->setCursor(Qt::PointingHandCursor);
  AppendToRow(container, chip);
  connect(chip, &QPushButton::clicked, this, [this, chip] { events_.chip_clicked(SourceText(chip)); });
}

void ModelCardList::AddCard() {
  // Cards are only ever added, so this index, captured by the lambdas below, stays tied to the
  // same card.
  size_t index = cards_.size();
  auto* card = new QPushButton;
  BuildCard(kind_, card);
  card->setFixedSize(kCardWidth, kCardHeight);
  card->setCursor(Qt::PointingHandCursor);
  card->installEventFilter(this);
  // Example: the third card goes in at position 2, after the first two and before the stretch,
  // which stays last.
  column_->insertWidget(static_cast<int>(index), card);
  connect(card, &QPushButton::clicked, this, [this, index] { events_.card_clicked(index); });
  if (auto* check = card->findChild<QCheckBox*>("chk_model")) {
    check->setFocusPolicy(Qt::NoFocus);  // the card itself takes the keyboard
    connect(check, &QCheckBox::clicked, this, [this, index] { events_.card_clicked(index); });
  }
  for (const char* name : {"btn_download", "btn_download_cancel", "btn_select", "btn_item_menu"}) {
    if (auto* button = card->findChild<QPushButton*>(name)) {
      button->setCursor(Qt::PointingHandCursor);
      // card_button can be empty, as in the select dialog, so it is checked on every press;
      // objectName tells the receiver which button it was.
      connect(button, &QPushButton::clicked, this, [this, index, button] {
        if (events_.card_button) events_.card_button(index, button->objectName(), button);
      });
    }
  }
  if (auto* menu = card->findChild<QPushButton*>("btn_item_menu"))
    menu->setAccessibleName(WindowText("更多操作"));
  if (auto* link = card->findChild<QLabel*>("text_error_tip")) {
    link->setCursor(Qt::PointingHandCursor);
    link->setFocusPolicy(Qt::TabFocus);
    // The card_index property is what marks this label for the activation branch of the event
    // filter.
    link->setProperty("card_index", static_cast<qulonglong>(index));
    link->installEventFilter(this);
  }
  cards_.push_back(std::make_unique<CardSlot>(CardSlot{card, std::make_unique<CardControls>(card)}));
}

void ModelCardList::SetCardCount(size_t count) {
  while (cards_.size() < count) AddCard();
  // Example: with 5 cards and count 3, cards 0 to 2 show and 3 to 4 hide; with count 7, two cards
  // are added first and all 7 show.
  for (size_t i = 0; i < cards_.size(); ++i) cards_[i]->card->setVisible(i < count);
  shown_ = count;
}

// at() throws std::out_of_range past the created cards; hidden cards remain reachable.
NamedControls& ModelCardList::Card(size_t index) { return *cards_.at(index)->controls; }

// Unlike Card, an index past the created cards yields null here.
QPushButton* ModelCardList::CardWidget(size_t index) const {
  return index < cards_.size() ? cards_[index]->card : nullptr;
}

void ModelCardList::CreateCardChip(size_t index, std::string_view name) {
  QPushButton* card = CardWidget(index);
  auto* tags = card ? card->findChild<QWidget*>("wnd_item_tags") : nullptr;
  if (!tags) return;
  auto* chip = new QLabel(tags);
  chip->setObjectName(ToQString(name));
  chip->setFixedHeight(24);
  // Mouse events pass through the chip to the card beneath, so clicking a chip still clicks the
  // card.
  chip->setAttribute(Qt::WA_TransparentForMouseEvents);
  AppendToRow(tags, chip);
}

bool ModelCardList::eventFilter(QObject* watched, QEvent* event) {
  // A mouse release, or a key press of Return, Enter or Space, counts as activation.
  bool activated = event->type() == QEvent::MouseButtonRelease;
  if (event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    activated = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  }
  // Only objects carrying card_index, the error tip labels, take this branch; the event is
  // consumed so nothing else handles that press.
  if (activated && watched->property("card_index").isValid()) {
    auto* link = qobject_cast<QWidget*>(watched);
    if (events_.card_button)
      events_.card_button(watched->property("card_index").toULongLong(), link->objectName(), link);
    return true;
  }
  // Example: a rule moved so its bottom is at 40 gives its parent height 41; with content_bottom_
  // 599 and the content moved to y 100, the content becomes 500 high and the scroll area 500 minus
  // its own y.
  if (event->type() == QEvent::Move) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget->objectName() == QLatin1String("wnd_bottom_line") && widget->parentWidget())
      widget->parentWidget()->resize(widget->parentWidget()->width(), widget->geometry().bottom() + 1);
    if (widget->objectName() == QLatin1String("wnd_content")) {
      widget->resize(widget->width(), content_bottom_ - widget->y() + 1);
      area_->resize(area_->width(), widget->height() - area_->y());
    }
  }
  if (event->type() == QEvent::FocusIn) {
    // A card reached with Tab scrolls into view.
    if (auto* card = qobject_cast<QWidget*>(watched)) area_->ensureWidgetVisible(card, 0, kCardGap);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vantrel::ui
