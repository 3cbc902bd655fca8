#include "gui/desktop_picker.h"

#include <QApplication>

#include "gui/race_selection_window.h"
#include "lib/process_args.h"

namespace tarvella::gui {

int run_desktop_picker(int argc, char** argv) {
    QApplication app(argc, argv);
    // --spoiler-safe given to the picker goes on to the replays it starts.
    PickerOptions options;
    options.spoiler_safe = has_process_flag("--spoiler-safe");
    RaceSelectionWindow window(options);
    window.show();
    return app.exec();
}

}  // namespace tarvella::gui
