#include "toolkit/font_cache.h"

#include <QTextLayout>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "toolkit/text.h"

namespace tarvella::toolkit {

namespace detail {
namespace {

// Fonts are keyed by what reaches Qt: whole pixels and weight.
using FontKey = std::pair<int, bool>;

std::map<FontKey, std::unique_ptr<FontEntry>>& font_table() {
    static std::map<FontKey, std::unique_ptr<FontEntry>> table;
    return table;
}

struct WidthKey {
    std::string text;
    int pixel_size;
    bool bold;
    bool operator==(const WidthKey&) const = default;
};

struct WidthKeyHash {
    std::size_t operator()(const WidthKey& key) const {
        std::size_t h = std::hash<std::string>{}(key.text);
        return h ^ (static_cast<std::size_t>(key.pixel_size) * 2 + (key.bold ? 1 : 0)) *
                       0x9e3779b97f4a7c15ULL;
    }
};

// Texts per (text, font) in two generations. Many texts change every frame
// (times, gaps) while most repeat from one frame to the next: a full current
// generation becomes the previous one (dropping the one before), and a text
// found in the previous generation moves back to the current one. So what
// repeats stays, and at most 2 x kGeneration entries are held however long the
// window stays open (a few hundred texts a frame, ~0.5 KB a shaped text).
template <typename Value>
class TextCache {
  public:
    static constexpr std::size_t kGeneration = 1024;

    // The value for (text, font), made by `make()` when neither generation
    // has it. The reference stays valid until the next call.
    template <typename Make>
    const Value& find_or_make(std::string_view text, Font font, Make&& make) {
        WidthKey key{std::string(text), font_pixel_size(font), font.bold};
        if (auto found = current_.find(key); found != current_.end())
            return found->second;
        Value value;
        if (auto old = previous_.find(key); old != previous_.end()) {
            value = std::move(old->second);
            previous_.erase(old);
        } else {
            value = make();
        }
        if (current_.size() >= kGeneration) {
            previous_ = std::move(current_);
            current_ = {};
        }
        return current_.emplace(std::move(key), std::move(value)).first->second;
    }

  private:
    std::unordered_map<WidthKey, Value, WidthKeyHash> current_;
    std::unordered_map<WidthKey, Value, WidthKeyHash> previous_;
};

}  // namespace

const FontEntry& font_entry(Font font) {
    const FontKey key{font_pixel_size(font), font.bold};
    auto& table = font_table();
    auto found = table.find(key);
    if (found != table.end())
        return *found->second;

    QFont qfont(QString::fromUtf8(FONT_FAMILY));
    qfont.setPixelSize(key.first);
    qfont.setBold(key.second);
    qfont.setStyleHint(QFont::SansSerif);
    // Same glyph positions on screen, offscreen and in measurements.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    QFontMetricsF metrics(qfont);
    auto entry =
        std::make_unique<FontEntry>(FontEntry{qfont, metrics, metrics.ascent(), metrics.descent()});
    return *table.emplace(key, std::move(entry)).first->second;
}

double cached_text_width(std::string_view text, Font font) {
    if (text.empty())
        return 0.0;
    static TextCache<double> widths;
    return widths.find_or_make(
        text, font, [&] { return font_entry(font).metrics.horizontalAdvance(to_qstring(text)); });
}

namespace {

// The glyphs of `text` laid out from a baseline origin at (0, 0).
QList<QGlyphRun> shape_text(std::string_view text, Font font) {
    QTextLayout layout(to_qstring(text), font_entry(font).font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QList<QGlyphRun> glyphs = layout.glyphRuns();
    // The layout puts the baseline at the line's ascent; move it to 0.
    if (line.isValid()) {
        for (QGlyphRun& run : glyphs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& p : positions)
                p.ry() -= line.ascent();
            run.setPositions(positions);
        }
    }
    return glyphs;
}

}  // namespace

const QList<QGlyphRun>& cached_glyph_runs(std::string_view text, Font font) {
    static TextCache<QList<QGlyphRun>> runs;
    return runs.find_or_make(text, font, [&] { return shape_text(text, font); });
}

}  // namespace detail

int font_pixel_size(Font font) {
    // Sizes are points at 96 dots per inch: 12 pt is 16 pixels.
    const long pixels = std::lround(font.size * 4.0 / 3.0);
    return pixels < 1 ? 1 : static_cast<int>(pixels);
}

double measure_text_width(std::string_view text, Font font) {
    return detail::cached_text_width(text, font);
}

Font font_to_fit(std::string_view text, Font font, double room, double smallest) {
    while (font.size - 1 >= smallest && measure_text_width(text, font) > room)
        font.size -= 1;
    return font;
}

FontMetrics font_metrics(Font font) {
    const auto& entry = detail::font_entry(font);
    return FontMetrics{entry.ascent, entry.descent};
}

Rect text_box(std::string_view text, Point anchor, Font font, AnchorX anchor_x, AnchorY anchor_y) {
    const double width = measure_text_width(text, font);
    const FontMetrics metrics = font_metrics(font);
    double left = anchor.x;
    switch (anchor_x) {
        case AnchorX::Left:
            break;
        case AnchorX::Center:
            left -= width / 2.0;
            break;
        case AnchorX::Right:
            left -= width;
            break;
    }
    double baseline = anchor.y;
    switch (anchor_y) {
        case AnchorY::Baseline:
            break;
        case AnchorY::Top:
            baseline -= metrics.ascent;
            break;
        case AnchorY::Bottom:
            baseline += metrics.descent;
            break;
        case AnchorY::Center:
            baseline -= (metrics.ascent - metrics.descent) / 2.0;
            break;
    }
    return Rect{left, baseline - metrics.descent, left + width, baseline + metrics.ascent};
}

}  // namespace tarvella::toolkit
