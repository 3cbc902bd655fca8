#include "gui/desktop_picker.h"

#include <QApplication>

#include "gui/race_selection_window.h"

namespace tarvella::gui {

int run_desktop_picker(int argc, char** argv) {
    QApplication app(argc, argv);
    RaceSelectionWindow window;
    window.show();
    return app.exec();
}

}  // namespace tarvella::gui
