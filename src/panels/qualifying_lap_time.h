#pragma once
// The lap-timer panel: the loaded driver's name and tyre, the running lap
// time, the three sector cells with the comparison lap's split, and a
// one-second flash of each sector's gain (green) or loss (yellow) against the
// comparison lap.
//
// The panel owns only its flash memory; what it shows comes in a view on
// every draw. Pixels from the window's bottom-left corner, y up; (x, y) is the
// panel's top-left corner; times are seconds.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "records/quali_record.h"
#include "toolkit/canvas.h"
#include "toolkit/texture.h"

namespace tarvella {

struct LapTimerView {
    const SegmentRecord* lap = nullptr;  // the lap on show; nothing drawn without one
    int frame_index = 0;
    std::string full_name;  // the loaded driver's; "" when unknown
    toolkit::Color driver_color = toolkit::colors::ANTI_FLASH_WHITE;
    // The comparison lap's driver and sector times; absent when no comparison
    // is shown.
    std::optional<std::string> comparison_full_name;
    std::optional<SectorTimes> comparison_sector_times;
};

class QualifyingLapTimeComponent {
  public:
    // Loads the tyre pictures from images/tyres.
    explicit QualifyingLapTimeComponent(double x = 150, double y = 60);

    void draw(toolkit::Canvas& canvas, const LapTimerView& view);
    // Runs the flash timer by real seconds, paused or not.
    void on_update(double delta_time);
    // Forgets every flash (a new lap was asked for).
    void reset();

    // The text and colour of a completed sector's cell; may start its flash.
    std::pair<std::string, toolkit::Color> show_delta_sector_times(
        int sector_idx, double sector_time, std::optional<double> delta_sector_time,
        toolkit::Color text_color);

    // What the comparison's split beside the timer is: "Verdi at S2" for
    // `whose` and the 0-based sector whose end the split is taken at.
    static std::string split_label(const std::string& whose, int sector);

    double x;
    double y;
    std::optional<int> delta_sector() const { return _delta_sector; }

  private:
    void draw_sector_labels(toolkit::Canvas& canvas, const SectorTimes& sector_times,
                            double current_t) const;

    std::map<std::string, toolkit::TexturePtr> _tyre_textures;
    std::optional<int> _delta_sector;
    double _time_elapsed = 0.0;
    int _last_completed_sector = -1;
};

}  // namespace tarvella
