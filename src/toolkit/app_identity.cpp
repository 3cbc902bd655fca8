/*
 * Gives the Qt application its desktop identity: app_id() returns the compile-time
 * TARVELLA_APP_ID, app_icon() gathers the icon PNGs, and apply_app_identity() hands both to
 * QGuiApplication.
 */
#include "toolkit/app_identity.h"

#include <QGuiApplication>
#include <QString>
#include <filesystem>
#include <system_error>

#include "toolkit/texture.h"

namespace tarvella::toolkit {

namespace fs = std::filesystem;

const char* app_id() {
    return TARVELLA_APP_ID;
}

QIcon app_icon() {
    QIcon icon;
    const fs::path theme = find_data_folder("resources/icons/hicolor");
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path file = theme / folder / "apps" / (std::string(app_id()) + ".png");
        std::error_code error;
        // The error_code form does not throw; a size with no file is skipped. For size 48 the path
        // is <theme>/48x48/apps/<id>.png.
        if (fs::is_regular_file(file, error))
            icon.addFile(QString::fromStdString(file.string()), QSize(size, size));
    }
    return icon;
}

void apply_app_identity() {
    QGuiApplication::setDesktopFileName(QString::fromLatin1(app_id()));
    QGuiApplication::setWindowIcon(app_icon());
}

}  // namespace tarvella::toolkit
