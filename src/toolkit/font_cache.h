#pragma once
// Internal to the toolkit (includes Qt): one QFont and QFontMetricsF per
// toolkit Font, built on first use and kept for the life of the process, plus
// bounded caches of measured text widths and shaped texts (the texts of the
// last few frames, however long the window stays open).
//
// Thread: the GUI thread only (the thread that owns the QGuiApplication).
// A QGuiApplication must exist before the first call.

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <string_view>

#include "toolkit/canvas.h"

namespace tarvella::toolkit::detail {

struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    double ascent;   // pixels above the baseline
    double descent;  // pixels below the baseline (positive)
};

// Cached entry for `font`; the reference stays valid for the whole process.
const FontEntry& font_entry(Font font);

// Width in pixels of `text` in `font`, cached per (text, font).
double cached_text_width(std::string_view text, Font font);

// The shaped glyphs of `text` in `font`, laid out from a baseline origin at
// (0, 0): what QPainter::drawText works out on every call, kept per (text,
// font) since most texts on screen repeat from frame to frame. The
// reference stays valid until the next call.
const QList<QGlyphRun>& cached_glyph_runs(std::string_view text, Font font);

inline QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tarvella::toolkit::detail
