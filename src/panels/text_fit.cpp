#include "panels/text_fit.h"

#include <vector>

namespace tarvella {

std::string fitted_text(const toolkit::Canvas& canvas, std::string text, toolkit::Font font,
                        double width) {
    if (canvas.text_width(text, font) <= width)
        return text;
    // Lengths that end on a character boundary (continuation bytes are 10xxxxxx).
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            cuts.push_back(i);
    }
    // The longest cut that fits: widths grow with the length.
    std::size_t lo = 0, hi = cuts.size();  // cuts[0, lo) fit; cuts[hi, end) do not
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (canvas.text_width(text.substr(0, cuts[mid]) + "...", font) <= width)
            lo = mid + 1;
        else
            hi = mid;
    }
    text.resize(lo == 0 ? 0 : cuts[lo - 1]);
    return text + "...";
}

}  // namespace tarvella
