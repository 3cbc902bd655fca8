// Paints the program's pictures and writes them as PNGs under a root folder:
//   images/tyres/{0.0 ... 8.0,-1.0}.png          tyre compounds (side view)
//   images/weather/{thermometer,drop,wind,rain}.png
//   images/controls/{play,pause,rewind,restart,speed+,speed-}.png
//   resources/background.png                     1920 x 1080, near-black
//   resources/icons/hicolor/scalable/apps/<app id>.svg   the application icon,
//   resources/icons/hicolor/<N>x<N>/apps/<app id>.png    and at 16 to 512 px
// Icons are anti-aliased drawings on transparent backgrounds. Each file is
// written atomically (temporary file beside it, then renamed).
//
// Usage: tarvella_draw_icons <output root>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QString>
#include <QSvgGenerator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr int kTyreSize = 64;      // pixels; drawn at 16 px in the leaderboard
constexpr int kWeatherSize = 64;   // pixels; drawn at 16 px in the weather panel
constexpr int kControlSize = 128;  // pixels; drawn at 40 px in the controls bar
constexpr int kBackgroundWidth = 1920;
constexpr int kBackgroundHeight = 1080;
// The sizes desktops ask the icon theme for; the SVG serves every other.
constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
constexpr int kAppIconViewBox = 512;  // SVG user units

using PaintFn = std::function<void(QPainter&, double size)>;

QImage paint_icon(int size, const PaintFn& paint) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    paint(painter, size);
    painter.end();
    return image;
}

bool save_png(const QImage& image, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        std::printf("Cannot create the folder for %s\n", qPrintable(path));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        std::printf("Cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    std::printf("Wrote %s\n", qPrintable(path));
    return true;
}

// --- Tyres: side view, dark rubber, a coloured band on the sidewall, the
// compound letter on the hub. ---

struct Compound {
    const char* key;
    const char* letter;
    QColor band;
};

void paint_tyre(QPainter& p, double s, const Compound& compound) {
    const QPointF c(s / 2, s / 2);
    const double outer = s * 0.47;
    // Tread and sidewall.
    QRadialGradient rubber(c, outer);
    rubber.setColorAt(0.0, QColor(45, 45, 48));
    rubber.setColorAt(0.85, QColor(28, 28, 30));
    rubber.setColorAt(1.0, QColor(12, 12, 14));
    p.setPen(QPen(QColor(8, 8, 10), s * 0.03));
    p.setBrush(rubber);
    p.drawEllipse(c, outer, outer);
    // Compound band.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(compound.band, s * 0.085));
    p.drawEllipse(c, s * 0.355, s * 0.355);
    // Hub.
    QRadialGradient hub(c, s * 0.25);
    hub.setColorAt(0.0, QColor(70, 70, 76));
    hub.setColorAt(1.0, QColor(35, 35, 40));
    p.setPen(QPen(QColor(90, 90, 96), s * 0.02));
    p.setBrush(hub);
    p.drawEllipse(c, s * 0.25, s * 0.25);
    // Letter in the band colour.
    QFont font("DejaVu Sans");
    font.setBold(true);
    // Two-letter compounds (the 2018 range) need a smaller face to fit the hub.
    font.setPixelSize(static_cast<int>(s * (std::strlen(compound.letter) > 1 ? 0.22 : 0.32)));
    p.setFont(font);
    p.setPen(compound.band);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QString::fromUtf8(compound.letter));
}

// --- Weather ---

void paint_thermometer(QPainter& p, double s) {
    const double tube_w = s * 0.22;
    const double x = s / 2 - tube_w / 2;
    const QPointF bulb(s / 2, s * 0.74);
    const double bulb_r = s * 0.17;
    QPainterPath glass;
    glass.setFillRule(Qt::WindingFill);
    glass.addRoundedRect(QRectF(x, s * 0.08, tube_w, s * 0.62), tube_w / 2, tube_w / 2);
    glass.addEllipse(bulb, bulb_r, bulb_r);
    glass = glass.simplified();
    p.setPen(QPen(QColor(235, 235, 240), s * 0.05));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawPath(glass);
    // Mercury.
    const QColor red(230, 60, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawEllipse(bulb, bulb_r * 0.62, bulb_r * 0.62);
    p.drawRoundedRect(QRectF(s / 2 - tube_w * 0.22, s * 0.30, tube_w * 0.44, s * 0.42),
                      tube_w * 0.2, tube_w * 0.2);
    // Scale marks.
    p.setPen(QPen(QColor(235, 235, 240), s * 0.03, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const double y = s * (0.18 + 0.11 * i);
        p.drawLine(QPointF(x + tube_w + s * 0.05, y), QPointF(x + tube_w + s * 0.14, y));
    }
}

QPainterPath drop_path(QPointF top, double width, double height) {
    // A drop: a point at the top, a round belly below.
    const double r = width / 2;
    const QPointF belly(top.x(), top.y() + height - r);
    QPainterPath path;
    path.moveTo(top);
    path.cubicTo(QPointF(top.x() + r * 0.35, top.y() + height * 0.3),
                 QPointF(belly.x() + r, belly.y() - r * 0.6), QPointF(belly.x() + r, belly.y()));
    path.arcTo(QRectF(belly.x() - r, belly.y() - r, 2 * r, 2 * r), 0, -180);
    path.cubicTo(QPointF(belly.x() - r, belly.y() - r * 0.6),
                 QPointF(top.x() - r * 0.35, top.y() + height * 0.3), top);
    path.closeSubpath();
    return path;
}

void paint_drop(QPainter& p, double s) {
    const QPainterPath path = drop_path(QPointF(s / 2, s * 0.06), s * 0.6, s * 0.86);
    QLinearGradient water(QPointF(0, s * 0.1), QPointF(0, s * 0.92));
    water.setColorAt(0.0, QColor(120, 200, 255));
    water.setColorAt(1.0, QColor(30, 110, 220));
    p.setPen(QPen(QColor(200, 235, 255), s * 0.03));
    p.setBrush(water);
    p.drawPath(path);
    // Highlight.
    p.setPen(QPen(QColor(255, 255, 255, 190), s * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(s * 0.3, s * 0.48, s * 0.3, s * 0.3), 180 * 16, 70 * 16);
}

void paint_wind(QPainter& p, double s) {
    p.setPen(QPen(QColor(225, 235, 245), s * 0.065, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Three gusts, each a line ending in a curl.
    struct Gust {
        double y, start, end, curl;
    };
    const Gust gusts[] = {
        {0.30, 0.08, 0.62, 0.11}, {0.52, 0.08, 0.80, 0.10}, {0.74, 0.16, 0.56, 0.09}};
    for (const auto& g : gusts) {
        const double y = s * g.y;
        const double r = s * g.curl;
        const double end = s * g.end;
        QPainterPath path;
        path.moveTo(s * g.start, y);
        path.lineTo(end, y);
        // Curl upward (downward for the last gust) back towards the line.
        const bool down = g.y > 0.7;
        const QRectF circle(end - r, down ? y : y - 2 * r, 2 * r, 2 * r);
        path.arcTo(circle, down ? 90 : 270, down ? -270 : 270);
        p.drawPath(path);
    }
}

void paint_rain(QPainter& p, double s) {
    // Cloud.
    QPainterPath cloud;
    cloud.setFillRule(Qt::WindingFill);  // overlapping puffs fill as one shape
    cloud.addEllipse(QPointF(s * 0.34, s * 0.38), s * 0.17, s * 0.17);
    cloud.addEllipse(QPointF(s * 0.55, s * 0.30), s * 0.22, s * 0.22);
    cloud.addEllipse(QPointF(s * 0.74, s * 0.42), s * 0.14, s * 0.14);
    cloud.addRoundedRect(QRectF(s * 0.17, s * 0.36, s * 0.71, s * 0.2), s * 0.1, s * 0.1);
    cloud = cloud.simplified();
    QLinearGradient grey(QPointF(0, s * 0.08), QPointF(0, s * 0.56));
    grey.setColorAt(0.0, QColor(235, 238, 242));
    grey.setColorAt(1.0, QColor(165, 172, 182));
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawPath(cloud);
    // Streaks.
    p.setPen(QPen(QColor(90, 170, 255), s * 0.06, Qt::SolidLine, Qt::RoundCap));
    const double xs[] = {0.32, 0.52, 0.72};
    for (int i = 0; i < 3; ++i) {
        const double x = s * xs[i];
        const double y = s * (i == 1 ? 0.66 : 0.62);
        p.drawLine(QPointF(x, y), QPointF(x - s * 0.07, y + s * 0.22));
    }
}

// --- Controls: a dark round button with a light rim and a white symbol. ---

void paint_button_base(QPainter& p, double s) {
    const QPointF c(s / 2, s / 2);
    const double r = s * 0.46;
    QRadialGradient fill(QPointF(s * 0.5, s * 0.35), r * 1.2);
    fill.setColorAt(0.0, QColor(78, 78, 84, 235));
    fill.setColorAt(1.0, QColor(30, 30, 34, 235));
    p.setPen(QPen(QColor(200, 200, 205), s * 0.035));
    p.setBrush(fill);
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
}

QPolygonF triangle_right(double left, double centre_y, double width, double height) {
    return QPolygonF({QPointF(left, centre_y - height / 2), QPointF(left + width, centre_y),
                      QPointF(left, centre_y + height / 2)});
}

void paint_play(QPainter& p, double s) {
    paint_button_base(p, s);
    // Shifted right so the triangle's mass sits in the middle.
    p.drawPolygon(triangle_right(s * 0.38, s / 2, s * 0.34, s * 0.40));
}

void paint_pause(QPainter& p, double s) {
    paint_button_base(p, s);
    const double w = s * 0.11;
    const double h = s * 0.38;
    p.drawRoundedRect(QRectF(s / 2 - w * 1.5, s / 2 - h / 2, w, h), w * 0.2, w * 0.2);
    p.drawRoundedRect(QRectF(s / 2 + w * 0.5, s / 2 - h / 2, w, h), w * 0.2, w * 0.2);
}

// A circular arrow: the end of the replay, where play starts again from the
// beginning.
void paint_restart(QPainter& p, double s) {
    paint_button_base(p, s);
    const double r = s * 0.19;
    const QRectF ring(s / 2 - r, s / 2 - r, 2 * r, 2 * r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255), s * 0.075, Qt::SolidLine, Qt::FlatCap));
    // Qt's angles run counter-clockwise from three o'clock, in 1/16 degree.
    p.drawArc(ring, 100 * 16, 290 * 16);
    // The arrowhead at the arc's start (about twelve o'clock), pointing left.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    const double tip_y = s / 2 - r;
    p.drawPolygon(QPolygonF({QPointF(s * 0.40, tip_y), QPointF(s * 0.53, tip_y - s * 0.09),
                             QPointF(s * 0.53, tip_y + s * 0.09)}));
}

void paint_rewind(QPainter& p, double s) {
    // Two triangles pointing left; the forward button shows this turned 180°,
    // so it is symmetric about the horizontal centre line.
    paint_button_base(p, s);
    const double w = s * 0.2;
    const double h = s * 0.34;
    for (double right : {s * 0.5, s * 0.5 + w}) {
        p.drawPolygon(QPolygonF({QPointF(right, s / 2 - h / 2), QPointF(right - w, s / 2),
                                 QPointF(right, s / 2 + h / 2)}));
    }
}

void paint_speed(QPainter& p, double s, bool plus) {
    paint_button_base(p, s);
    const double len = s * 0.40;
    const double t = s * 0.10;
    p.drawRoundedRect(QRectF(s / 2 - len / 2, s / 2 - t / 2, len, t), t * 0.3, t * 0.3);
    if (plus)
        p.drawRoundedRect(QRectF(s / 2 - t / 2, s / 2 - len / 2, t, len), t * 0.3, t * 0.3);
}

// --- Background: near-black with a faint lift in the middle and a very faint
// grid, so the track and panels stay readable. ---

QImage paint_background() {
    QImage image(kBackgroundWidth, kBackgroundHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient glow(QPointF(kBackgroundWidth / 2.0, kBackgroundHeight * 0.45),
                         kBackgroundWidth * 0.6);
    glow.setColorAt(0.0, QColor(22, 24, 30));
    glow.setColorAt(0.6, QColor(12, 13, 17));
    glow.setColorAt(1.0, QColor(5, 5, 7));
    p.fillRect(image.rect(), glow);
    p.setPen(QPen(QColor(255, 255, 255, 6), 1));
    constexpr int kGrid = 80;  // pixels
    for (int x = kGrid; x < kBackgroundWidth; x += kGrid)
        p.drawLine(x, 0, x, kBackgroundHeight);
    for (int y = kGrid; y < kBackgroundHeight; y += kGrid)
        p.drawLine(0, y, kBackgroundWidth, y);
    p.end();
    return image;
}

// --- Application icon: a dark rounded tile with a circuit drawn as a racing
// line, the start line chequered and three cars on the track. The same
// painting goes to the SVG and to every PNG size. ---

QPainterPath circuit_path(double s) {
    QPainterPath path;
    path.moveTo(s * 0.30, s * 0.74);
    path.cubicTo(s * 0.14, s * 0.74, s * 0.14, s * 0.50, s * 0.24, s * 0.42);
    path.cubicTo(s * 0.34, s * 0.34, s * 0.34, s * 0.22, s * 0.48, s * 0.22);
    path.cubicTo(s * 0.62, s * 0.22, s * 0.58, s * 0.40, s * 0.70, s * 0.36);
    path.cubicTo(s * 0.84, s * 0.31, s * 0.88, s * 0.48, s * 0.80, s * 0.60);
    path.cubicTo(s * 0.74, s * 0.70, s * 0.66, s * 0.74, s * 0.56, s * 0.74);
    path.closeSubpath();
    return path;
}

void paint_app_icon(QPainter& p, double s) {
    const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    QLinearGradient ground(tile.topLeft(), tile.bottomRight());
    ground.setColorAt(0.0, QColor(40, 44, 56));
    ground.setColorAt(1.0, QColor(12, 13, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(tile, s * 0.19, s * 0.19);
    // A red kerb along the tile's lower edge.
    p.setBrush(QColor(225, 35, 35));
    p.drawRoundedRect(QRectF(s * 0.22, s * 0.86, s * 0.56, s * 0.035), s * 0.0175, s * 0.0175);

    const QPainterPath circuit = circuit_path(s);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(205, 210, 220), s * 0.085, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(circuit);
    p.setPen(QPen(QColor(60, 64, 76), s * 0.045, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(circuit);

    // The start line: a chequered block across the straight at the bottom.
    const double cell = s * 0.022;
    const QPointF start(s * 0.42, s * 0.74 - cell * 2);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 2; ++col) {
            p.setPen(Qt::NoPen);
            p.setBrush((row + col) % 2 == 0 ? QColor(250, 250, 250) : QColor(20, 20, 24));
            p.drawRect(QRectF(start.x() + col * cell, start.y() + row * cell, cell, cell));
        }
    }

    const std::pair<double, QColor> cars[] = {
        {0.18, QColor(225, 35, 35)}, {0.24, QColor(255, 205, 0)}, {0.55, QColor(0, 190, 220)}};
    for (const auto& [at, colour] : cars) {
        p.setPen(QPen(QColor(250, 250, 250), s * 0.014));
        p.setBrush(colour);
        const double radius = s * 0.05;
        p.drawEllipse(circuit.pointAtPercent(at), radius, radius);
    }
}

bool save_svg(const PaintFn& paint, const QString& path, const QString& title) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        std::printf("Cannot create the folder for %s\n", qPrintable(path));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::printf("Cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(QSize(kAppIconViewBox, kAppIconViewBox));
    svg.setViewBox(QRect(0, 0, kAppIconViewBox, kAppIconViewBox));
    svg.setTitle(title);
    QPainter painter(&svg);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paint(painter, kAppIconViewBox);
    painter.end();
    if (!file.commit()) {
        std::printf("Cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    std::printf("Wrote %s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("Usage: %s <output root>\n", argc > 0 ? argv[0] : "tarvella_draw_icons");
        return 2;
    }
    // Text needs a GUI application for its fonts; no display is used.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const QDir root(QString::fromLocal8Bit(argv[1]));
    bool ok = true;

    const Compound compounds[] = {
        {"0.0", "S", QColor(225, 35, 35)},    {"1.0", "M", QColor(255, 205, 0)},
        {"2.0", "H", QColor(240, 240, 240)},  {"3.0", "I", QColor(60, 180, 60)},
        {"4.0", "W", QColor(30, 110, 230)},   {"-1.0", "?", QColor(150, 150, 150)},
        {"5.0", "HS", QColor(255, 120, 190)}, {"6.0", "US", QColor(160, 70, 220)},
        {"7.0", "SS", QColor(225, 35, 35)},   {"8.0", "SH", QColor(255, 130, 30)},
    };
    for (const auto& compound : compounds) {
        const QImage image =
            paint_icon(kTyreSize, [&](QPainter& p, double s) { paint_tyre(p, s, compound); });
        ok &= save_png(image, root.filePath(QString("images/tyres/%1.png").arg(compound.key)));
    }

    const std::pair<const char*, PaintFn> weather[] = {
        {"thermometer", paint_thermometer},
        {"drop", paint_drop},
        {"wind", paint_wind},
        {"rain", paint_rain},
    };
    for (const auto& [name, paint] : weather) {
        ok &= save_png(paint_icon(kWeatherSize, paint),
                       root.filePath(QString("images/weather/%1.png").arg(name)));
    }

    const std::pair<const char*, PaintFn> controls[] = {
        {"play", paint_play},
        {"pause", paint_pause},
        {"rewind", paint_rewind},
        {"restart", paint_restart},
        {"speed+", [](QPainter& p, double s) { paint_speed(p, s, true); }},
        {"speed-", [](QPainter& p, double s) { paint_speed(p, s, false); }},
    };
    for (const auto& [name, paint] : controls) {
        ok &= save_png(paint_icon(kControlSize, paint),
                       root.filePath(QString("images/controls/%1.png").arg(name)));
    }

    ok &= save_png(paint_background(), root.filePath("resources/background.png"));

    const QString app_id = TARVELLA_APP_ID;
    ok &=
        save_svg(paint_app_icon,
                 root.filePath(QString("resources/icons/hicolor/scalable/apps/%1.svg").arg(app_id)),
                 "Tarvella");
    for (const int size : kAppIconSizes) {
        ok &= save_png(
            paint_icon(size, paint_app_icon),
            root.filePath(
                QString("resources/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(app_id)));
    }
    return ok ? 0 : 1;
}
