#pragma once
// The program's identity towards the desktop: every window gets the
// application icon, and the desktop file name (the application id) ties the
// windows to the menu entry, so task bars show the right icon and name.
// Call once a QGuiApplication (or QApplication) exists.

#include <QIcon>

namespace tarvella::toolkit {

// The application id, as the desktop entry and AppStream data are named.
const char* app_id();

// The application icon from the drawn PNGs (resources/icons/hicolor/<N>x<N>,
// found like every other picture); an empty icon when they are missing.
QIcon app_icon();

// Sets the application's window icon and desktop file name.
void apply_app_identity();

}  // namespace tarvella::toolkit
