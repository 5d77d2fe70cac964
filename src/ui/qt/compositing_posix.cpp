// X11: the compositing manager's selection owner, asked over Qt's own connection.
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "ui/qt/compositing.h"

namespace vantrel::ui {

namespace {

bool X11ScreenComposes() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  // With no X11 connection (no application yet, or no X11 native interface), the screen is treated
  // as composing.
  if (!connection) return true;
  const std::string name = CompositorSelection(qEnvironmentVariable("DISPLAY").toStdString());
  const xcb_intern_atom_cookie_t atom_cookie =
      xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, atom_cookie, nullptr), &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;  // no manager ever claimed it
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
      &std::free);
  // The screen counts as composing only while some client owns the selection at the moment of
  // asking.
  return owner && owner->owner != XCB_NONE;
}

}  // namespace

bool ScreenHasCompositor() {
  static const bool composes =
      QGuiApplication::platformName() == QLatin1String("xcb") ? X11ScreenComposes() : true;
  return composes;
}

}  // namespace vantrel::ui
