#include "timing/source.h"

#include "timing/archive/archive_source.h"
#include "timing/demo/demo_source.h"

namespace tarvella::timing {

std::vector<std::string> source_names() {
    return {"demo", "archive"};
}

std::unique_ptr<Source> make_source(const std::string& name) {
    if (name == "demo")
        return std::make_unique<demo::DemoSource>();
    if (name == "archive")
        return archive::make_archive_source_from_settings();
    throw TimingError("Unknown timing source '" + name + "' (known: demo, archive)");
}

std::string sprint_format(int year) {
    if (year == 2021 || year == 2022)
        return "sprint";
    if (year == 2023)
        return "sprint_shootout";
    return "sprint_qualifying";
}

}  // namespace tarvella::timing
