#pragma once
// Small qualifying records and a round reference lap for the panel, scene
// and window tests.

#include <cmath>
#include <memory>
#include <numbers>

#include "records/quali_record.h"
#include "timing/session.h"

namespace tarvella::testing {

// A lap of `frames` frames 0.04 s apart over 1000 m around a circle of radius
// 2000 world units; speed rises 100 -> 100 + frames - 1; brake on in the
// first tenth; DRS open between 40 % and 60 % of the lap.
inline SegmentRecord round_lap(int frames, double speed0 = 100.0, double phase = 0.0) {
    SegmentRecord lap;
    for (int i = 0; i < frames; ++i) {
        const double f = frames > 1 ? i / double(frames - 1) : 0.0;
        LapFrame frame;
        frame.t = std::round(i * 40.0) / 1000.0;
        auto& v = frame.telemetry;
        const double a = 2 * std::numbers::pi * f + phase;
        v.x = 2000 * std::cos(a);
        v.y = 2000 * std::sin(a);
        v.dist = 1000 * f;
        v.rel_dist = f;
        v.speed = speed0 + i;
        v.gear = 1 + i * 7 / std::max(1, frames - 1);
        v.throttle = f < 0.1 ? 0.0 : 100.0;
        v.brake = f < 0.1 ? 100.0 : 0.0;
        v.drs = f >= 0.4 && f < 0.6 ? 12 : 0;
        lap.frames.push_back(frame);
    }
    lap.drs_zones = {{400.0, 600.0}};
    lap.compound = 0;
    return lap;
}

// AAA on pole (Q1-Q3), BBB out in Q2, CCC out in Q1.
inline std::shared_ptr<QualifyingRecord> small_record() {
    auto r = std::make_shared<QualifyingRecord>();
    r->results = {
        {"AAA", "Alice Alpha", 1, {200, 30, 30}, "80.5", "80.2", "79.9"},
        {"BBB", "Bob Beta", 2, {30, 200, 30}, "81.0", "80.9", std::nullopt},
        {"CCC", "Carl Gamma", 3, {30, 30, 200}, "82.0", std::nullopt, std::nullopt},
    };
    r->telemetry["AAA"] = {"Alice Alpha", round_lap(100), round_lap(100), round_lap(100, 120)};
    r->telemetry["AAA"].Q3.sector_times = {1.2, 1.3, 1.46};
    r->telemetry["BBB"] = {"Bob Beta", round_lap(110), round_lap(110, 90), {}};
    r->telemetry["BBB"].Q2.sector_times = {1.0, 1.5, 1.86};
    r->telemetry["CCC"] = {"Carl Gamma", round_lap(90), {}, {}};
    return r;
}

// Reference lap for the track: a circle of radius 2000 with a DRS zone.
inline timing::Telemetry reference_lap(int n = 200) {
    timing::Telemetry lap;
    std::vector<double> drs;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        lap.SessionTime.push_back(i * 0.4);
        lap.X.push_back(2000 * std::cos(a));
        lap.Y.push_back(2000 * std::sin(a));
        lap.Distance.push_back(1000.0 * i / n);
        lap.RelativeDistance.push_back(double(i) / n);
        lap.Speed.push_back(200);
        lap.nGear.push_back(6);
        lap.Throttle.push_back(100);
        lap.Brake.push_back(0);
        drs.push_back(i >= n / 4 && i < n / 2 ? 12.0 : 0.0);
    }
    lap.DRS = drs;
    return lap;
}

}  // namespace tarvella::testing
