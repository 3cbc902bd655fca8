/*
 * Runs the race-selection window, with the spoiler-safe choice in its options, inside a Qt
 * application made only after the web engine is prepared.
 */
#include "gui/desktop_picker.h"

#include <QApplication>

#include "gui/login_window.h"
#include "gui/race_selection_window.h"

namespace tarvella::gui {

int run_desktop_picker(int argc, char** argv, bool spoiler_safe) {
    prepare_web_engine();
    QApplication app(argc, argv);
    PickerOptions options;
    options.spoiler_safe = spoiler_safe;
    RaceSelectionWindow window(options);
    window.show();
    return app.exec();
}

}  // namespace tarvella::gui
