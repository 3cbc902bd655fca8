#include "desktop_picker/desktop_picker.h"

#include <QApplication>
#include <utility>

#include "desktop_picker/race_selection_window.h"
#include "toolkit/app_identity.h"

namespace tarvella::gui {

int run_desktop_picker(int argc, char** argv, std::shared_ptr<timing::LazySource> source,
                       bool spoiler_safe, timing::RenewalSettings renewal) {
    // The sign-in window's web engine shares OpenGL contexts; Qt wants that
    // said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    toolkit::apply_app_identity();
    PickerOptions options;
    options.source = std::move(source);
    options.spoiler_safe = spoiler_safe;
    options.renewal = std::move(renewal);
    RaceSelectionWindow window(options);
    window.show();
    return app.exec();
}

}  // namespace tarvella::gui
