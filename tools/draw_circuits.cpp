// Draws every demo circuit into one picture, through the offscreen host:
// each venue's line as the race window turns it, its DRS zones, start line
// and pit lane, with the venue's name, character, length, corner count and
// the reference lap time.
//
// Usage: tarvella_draw_circuits <output.png>   (e.g. docs/demo-circuits.png)

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timing/demo/circuit.h"
#include "timing/demo/lap_measures.h"
#include "timing/demo/world.h"
#include "toolkit/canvas.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/window.h"

namespace {

using namespace tarvella;
using timing::demo::Circuit;

constexpr int kColumns = 6;
constexpr int kRows = 4;
constexpr int kCell = 320;          // pixels, square cells
constexpr double kTextBand = 52;    // pixels under each map for its caption
constexpr double kMargin = 18;      // pixels around each map
constexpr double kPitOffset = 250;  // world units (25 m) from the main straight

const toolkit::Color kBackground{21, 21, 30};
const toolkit::Color kTrack{200, 200, 206};
const toolkit::Color kDrs{60, 220, 90};
const toolkit::Color kPit{235, 170, 40};
const toolkit::Color kCaption{150, 150, 160};

std::string lap_time_text(double seconds) {
    char text[32];
    const int minutes = static_cast<int>(seconds / 60.0);
    std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
    return text;
}

class CircuitGallery : public toolkit::Window {
  public:
    CircuitGallery() : Window(kColumns * kCell, kRows * kCell, "Demo circuits") {}

    void on_draw(toolkit::Canvas& canvas) override {
        canvas.clear(kBackground);
        const auto& venues = timing::demo::venues();
        for (int v = 0; v < static_cast<int>(venues.size()) && v < kColumns * kRows; ++v) {
            const double left = (v % kColumns) * kCell;
            const double top = height() - (v / kColumns) * kCell;
            draw_cell(canvas, v, {left, top - kCell, left + kCell, top});
        }
    }

  private:
    static void draw_cell(toolkit::Canvas& canvas, int venue, const toolkit::Rect& cell) {
        const Circuit& c = timing::demo::circuit_for_venue(venue);
        // The map turned by the circuit's rotation, as the race window shows it.
        const double turn = c.rotation * 3.14159265358979323846 / 180.0;
        const double cos_t = std::cos(turn), sin_t = std::sin(turn);
        auto turned = [&](double x, double y) {
            return toolkit::Point{x * cos_t - y * sin_t, x * sin_t + y * cos_t};
        };
        std::vector<toolkit::Point> line;
        for (std::size_t k = 0; k < c.points(); ++k)
            line.push_back(turned(c.x[k], c.y[k]));
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (const auto& p : line) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        const toolkit::Rect area{cell.left + kMargin, cell.bottom + kTextBand, cell.right - kMargin,
                                 cell.top - kMargin};
        const double scale = std::min(area.width() / (x1 - x0), area.height() / (y1 - y0));
        const double cx = 0.5 * (area.left + area.right), cy = 0.5 * (area.bottom + area.top);
        auto screen = [&](toolkit::Point p) {
            return toolkit::Point{cx + (p.x - 0.5 * (x0 + x1)) * scale,
                                  cy + (p.y - 0.5 * (y0 + y1)) * scale};
        };
        auto stretch = [&](double from, double to) {
            std::vector<toolkit::Point> out;
            for (std::size_t k = 0; k < c.points(); ++k) {
                if (c.s[k] >= from && c.s[k] <= to)
                    out.push_back(screen(line[k]));
            }
            return out;
        };
        // Normal to the right of the driving direction at grid point k, turned.
        auto right_normal = [&](std::size_t k) {
            const std::size_t j = std::min(k + 1, c.points() - 1), i = j - 1;
            const double dx = line[j].x - line[i].x, dy = line[j].y - line[i].y;
            const double len = std::hypot(dx, dy);
            return toolkit::Point{dy / len, -dx / len};
        };

        // Pit lane beside the main straight, on the side away from the infield.
        // An anticlockwise lap (turning left overall) has its infield on the left.
        double turning = 0.0;
        for (double k : c.curvature)
            turning += k;
        const double side = turning >= 0 ? 1.0 : -1.0;
        // From the pit entry to the line, then from the line to the pit exit.
        std::vector<toolkit::Point> pit;
        auto add_pit_point = [&](std::size_t k) {
            const auto n = right_normal(k);
            const double off = side * kPitOffset;
            pit.push_back(screen({line[k].x + n.x * off, line[k].y + n.y * off}));
        };
        for (std::size_t k = 0; k < c.points(); ++k) {
            if (c.s[k] >= c.pit_entry)
                add_pit_point(k);
        }
        for (std::size_t k = 0; k < c.points() && c.s[k] <= c.pit_exit; ++k)
            add_pit_point(k);

        std::vector<toolkit::Point> track;
        for (const auto& p : line)
            track.push_back(screen(p));
        canvas.polyline(pit, kPit, 2);
        canvas.polyline(track, kTrack, 4);
        for (const auto& z : c.drs_zones)
            canvas.polyline(stretch(z.start, z.end), kDrs, 4);
        const auto n = right_normal(0);
        const auto start = track.front();
        canvas.line({start.x - 9 * n.x, start.y - 9 * n.y}, {start.x + 9 * n.x, start.y + 9 * n.y},
                    toolkit::colors::WHITE, 3);

        std::vector<double> kmh(c.v_base.begin(), c.v_base.end() - 1);
        for (double& v : kmh)
            v *= 3.6;
        const auto corners = timing::demo::speed_minima(kmh, 5.0);
        const auto& info = timing::demo::venues()[static_cast<std::size_t>(venue)];
        char caption[160];
        std::snprintf(caption, sizeof caption, "%s · %.2f km · %zu corners · %s",
                      std::string(timing::demo::character_name(c.character)).c_str(),
                      c.length / 1000.0, corners.size(), lap_time_text(c.lap_time_base).c_str());
        const double mid = 0.5 * (cell.left + cell.right);
        canvas.text(info.event_name, {mid, cell.bottom + 32}, {12, true}, toolkit::colors::WHITE,
                    toolkit::AnchorX::Center);
        canvas.text(caption, {mid, cell.bottom + 14}, {10, false}, kCaption,
                    toolkit::AnchorX::Center);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("Usage: tarvella_draw_circuits <output.png>\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    CircuitGallery gallery;
    toolkit::OffscreenHost host(gallery);
    host.render();
    return host.save_png(argv[1]) ? 0 : 1;
}
