#pragma once
// A Qt application for the length of a scope, made from the process's own
// arguments (Qt keeps argc/argv, so they live here). Made only once the data
// is ready, so that a failed load never needs a display. Does nothing when an
// application exists already (tests make their own).

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "lib/process_args.h"
#include "toolkit/app_identity.h"

namespace tarvella {

// App: QApplication for the windows, QGuiApplication for offscreen drawing.
template <class App>
class QtApplicationScope {
  public:
    QtApplicationScope() : strings_(process_arguments()) {
        if (strings_.empty())
            strings_.emplace_back("tarvella");
        for (std::string& s : strings_)
            argv_.push_back(s.data());
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(strings_.size());
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<App>(argc_, argv_.data());
            toolkit::apply_app_identity();
        }
    }
    // Qt holds pointers into the argument strings: the scope stays put.
    QtApplicationScope(const QtApplicationScope&) = delete;
    QtApplicationScope& operator=(const QtApplicationScope&) = delete;

  private:
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    int argc_ = 0;
    std::unique_ptr<App> app_;
};

}  // namespace tarvella
