// Frameless windows without a compositing manager: the selection asked for, and the
// window cut to its card.
#include "ui/qt/compositing.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "ui_test_support.h"

namespace vantrel::ui {
namespace {

TEST(Compositing, TheSelectionNamesTheScreenOfTheDisplay) {
  struct Case {
    const char* display;
    const char* selection;
  };
  for (const Case& c :
       {Case{":0", "_NET_WM_CM_S0"}, Case{":99.1", "_NET_WM_CM_S1"}, Case{"localhost:10.2", "_NET_WM_CM_S2"},
        Case{"", "_NET_WM_CM_S0"}, Case{"host.example:0", "_NET_WM_CM_S0"}, Case{":1.x", "_NET_WM_CM_S0"}}) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(CompositorSelection(c.display), c.selection);
  }
}

TEST(Compositing, TheWindowIsCutToItsRoundedCardAndFollowsIt) {
  testing::EnsureApplication();
  QWidget window;
  window.resize(200, 150);
  auto* card = new QWidget(&window);
  card->setGeometry(10, 10, 180, 130);
  ShapeToCard(&window, card, 12);
  window.show();
  // Inside the card, not its margin, not its rounded-off corner.
  EXPECT_TRUE(window.mask().contains(QPoint(100, 75)));
  EXPECT_FALSE(window.mask().contains(QPoint(5, 5)));
  EXPECT_FALSE(window.mask().contains(QPoint(11, 11)));
  EXPECT_TRUE(window.mask().contains(QPoint(10, 75)));
  card->setGeometry(0, 0, 200, 150);  // the edge jitter or a resize moves the card
  EXPECT_TRUE(window.mask().contains(QPoint(5, 75)));
  EXPECT_FALSE(window.mask().contains(QPoint(1, 1)));
}

}  // namespace
}  // namespace vantrel::ui
