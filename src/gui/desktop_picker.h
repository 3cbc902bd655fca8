#pragma once
// Start-up of the desktop session picker: the Qt application and the picker
// window, until the last window closes.

namespace tarvella::gui {

// Returns the status of the Qt event loop. Viewers started from the picker
// keep running after it ends.
int run_desktop_picker(int argc, char** argv);

}  // namespace tarvella::gui
