#pragma once
// The short note that names the moment a jump landed on ("Lap 23 · Safety
// car"), near the top of the map. It stays for MomentToast::SHOWN seconds of
// wall time, then fades out over MomentToast::FADE seconds. GUI thread only.

#include <string>

#include "toolkit/canvas.h"

namespace tarvella {

class MomentToast {
  public:
    static constexpr double SHOWN = 1.5;  // seconds at full strength
    static constexpr double FADE = 0.5;   // seconds of fading after that
    static constexpr toolkit::Font FONT{16, true};

    // Shows a new text from full strength; an empty text hides the toast.
    void show(std::string text);
    // Wall time since the last tick, seconds.
    void on_update(double delta_time);

    bool visible() const { return !text_.empty() && age_ < SHOWN + FADE; }
    // 1 while shown, falling to 0 while it fades.
    double opacity() const;
    const std::string& text() const { return text_; }

    // Centred on `centre_x`, its box's top at `top` (pixels, y up).
    void draw(toolkit::Canvas& canvas, double centre_x, double top) const;

  private:
    std::string text_;
    double age_ = 0;  // seconds since show()
};

}  // namespace tarvella
