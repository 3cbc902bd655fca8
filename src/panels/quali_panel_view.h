#pragma once
// What the qualifying window's panels read, and the changes they ask for.
// The window owns its state; panels get a const view in every call and
// return commands, which the window carries out.

#include <optional>
#include <string>
#include <vector>

#include "records/quali_record.h"

namespace tarvella {

// Borrowed from the window for the length of one call.
struct QualiPanelsView {
    int window_width = 0;   // pixels
    int window_height = 0;  // pixels
    const QualifyingRecord* data = nullptr;
    const std::vector<std::string>* selected_drivers = nullptr;  // selection order
    std::optional<std::string> selected_driver;                  // the driver whose chooser is open
};

struct QualiCommand {
    enum class Kind {
        SetSelection,  // drivers: the new selection (empty clears it)
        LoadLap,       // driver_code, segment: show that lap
    };
    Kind kind = Kind::SetSelection;
    std::vector<std::string> drivers;
    std::string driver_code;
    std::string segment;

    static QualiCommand select(std::vector<std::string> drivers) {
        return {Kind::SetSelection, std::move(drivers), {}, {}};
    }
    static QualiCommand load(std::string driver_code, std::string segment) {
        return {Kind::LoadLap, {}, std::move(driver_code), std::move(segment)};
    }
    friend bool operator==(const QualiCommand&, const QualiCommand&) = default;
};

// The answer to a mouse press: whether the panel took it, and what it asks.
struct PanelPress {
    bool consumed = false;
    std::vector<QualiCommand> commands;
};

}  // namespace tarvella
