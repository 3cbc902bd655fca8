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

// Texts change every frame (times, gaps); the cache is dropped when it grows
// past this many entries rather than tracking recency.
constexpr std::size_t MAX_CACHED_WIDTHS = 8192;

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
    static std::unordered_map<WidthKey, double, WidthKeyHash> widths;
    WidthKey key{std::string(text), font_pixel_size(font), font.bold};
    auto found = widths.find(key);
    if (found != widths.end())
        return found->second;
    if (widths.size() >= MAX_CACHED_WIDTHS)
        widths.clear();
    const double width = font_entry(font).metrics.horizontalAdvance(to_qstring(text));
    widths.emplace(std::move(key), width);
    return width;
}

const QList<QGlyphRun>& cached_glyph_runs(std::string_view text, Font font) {
    // Bounded like the widths: dropped whole when it grows too large.
    static std::unordered_map<WidthKey, QList<QGlyphRun>, WidthKeyHash> runs;
    WidthKey key{std::string(text), font_pixel_size(font), font.bold};
    auto found = runs.find(key);
    if (found != runs.end())
        return found->second;
    if (runs.size() >= MAX_CACHED_WIDTHS)
        runs.clear();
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
    return runs.emplace(std::move(key), std::move(glyphs)).first->second;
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
