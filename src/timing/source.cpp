/*
 * Maps source names to the text shown for them and to the Source that make_source builds, and
 * gives each season's sprint-weekend EventFormat name. The names are written out separately in
 * source_names, source_display_name, make_source and the error text, so all four have to list the
 * same set.
 */
#include "timing/source.h"

#include "timing/archive/archive_source.h"
#include "timing/demo/demo_source.h"
#include "timing/openf1/openf1_source.h"

namespace tarvella::timing {

std::vector<std::string> source_names() {
    return {"demo", "archive", "openf1"};
}

std::string source_display_name(std::string_view name) {
    if (name == "demo")
        return "Built-in demo seasons";
    if (name == "archive")
        return "Official archive (F1 TV subscription)";
    if (name == "openf1")
        return "OpenF1 (2023 onwards)";
    return std::string(name);
}

std::unique_ptr<Source> make_source(const std::string& name, const SourceOptions& options) {
    if (name == "demo")
        return std::make_unique<demo::DemoSource>();
    if (name == "archive")
        return archive::make_archive_source(options);
    if (name == "openf1")
        return openf1::make_openf1_source(options);
    // An unknown name throws instead of falling back to a default, so a mistyped setting surfaces
    // as a TimingError.
    throw TimingError("Unknown timing source '" + name + "' (known: demo, archive, openf1)");
}

std::string sprint_format(int year) {
    if (year == 2021 || year == 2022)
        return "sprint";
    if (year == 2023)
        return "sprint_shootout";
    // Any season not matched above, earlier or later, gets this name.
    return "sprint_qualifying";
}

}  // namespace tarvella::timing
