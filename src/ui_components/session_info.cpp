/*
 * Defines the session banner; the constructor stores the visibility flag, while set_info and draw
 * as written here ignore their arguments and draw nothing.
 */
#include "ui_components/session_info.h"

#include "ui_components/race_window_base.h"

namespace tarvella {

SessionInfoComponent::SessionInfoComponent(bool visible_) : visible(visible_) {}
void SessionInfoComponent::set_info(const std::string&, const std::string&, const std::string&,
                                    std::optional<int>, std::optional<int>, const std::string&,
                                    std::optional<int>) {}
void SessionInfoComponent::draw(RaceWindowBase&, toolkit::Canvas&) {}

}  // namespace tarvella
