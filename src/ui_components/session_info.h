/*
 * Declares the session banner component; every set_info parameter defaults to empty or absent, so
 * a call may give only the leading fields.
 */
#pragma once
// Session banner: event, circuit, country, round, date and laps.

#include <optional>
#include <string>

#include "ui_components/base_component.h"

namespace tarvella {

class RaceWindowBase;

class SessionInfoComponent : public BaseComponent<RaceWindowBase> {
public:
    explicit SessionInfoComponent(bool visible = true);

    void set_info(const std::string& event_name = "", const std::string& circuit_name = "",
                  const std::string& country = "", std::optional<int> year = std::nullopt,
                  std::optional<int> round_num = std::nullopt, const std::string& date = "",
                  std::optional<int> total_laps = std::nullopt);
    // Flips visibility and returns the new state.
    bool toggle_visibility() { return visible = !visible; }
    void draw(RaceWindowBase& window, toolkit::Canvas& canvas) override;

    bool visible;
};

}  // namespace tarvella
