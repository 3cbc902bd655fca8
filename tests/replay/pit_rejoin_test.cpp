// Pit-rejoin: the pit loss from a session's own stops, and the predicted
// rejoin position, on fixtures where the answer is known exactly and against
// every real stop of a demo race.

#include "replay/pit_rejoin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>

#include "records/race_telemetry.h"
#include "timing/demo_truth.h"
#include "timing/source.h"

namespace tarvella {
namespace {

// ---- pit loss ----------------------------------------------------------------

// Laps of `code` with the given times from lap 1, starting at session time 0;
// `stops` are the in-lap numbers (the next lap is the out-lap).
void add_laps(timing::Session& s, const std::string& code, const std::vector<double>& times,
              const std::vector<int>& stops) {
    // Driver numbers count the drivers already in the session, starting from 1, so each call adds
    // a different number.
    timing::DriverRecord d;
    d.DriverNumber = std::to_string(s.drivers.size() + 1);
    d.Abbreviation = code;
    s.drivers.push_back(d);
    s.driver_numbers.push_back(d.DriverNumber);
    // Each lap starts where the previous one ended, so LapStartTime is the running sum of the
    // earlier lap times.
    double start = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        timing::Lap lap;
        lap.Driver = code;
        lap.DriverNumber = d.DriverNumber;
        lap.LapNumber = static_cast<int>(i) + 1;
        lap.LapTime = times[i];
        lap.LapStartTime = start;
        const bool in = std::find(stops.begin(), stops.end(), lap.LapNumber) != stops.end();
        const bool out = std::find(stops.begin(), stops.end(), lap.LapNumber - 1) != stops.end();
        // Pit entry is set 5 s before the in-lap ends and pit exit 15 s after the out-lap starts.
        // For example, an in-lap 4 of 90 s that starts at 270 gets PitInTime 355.
        if (in)
            lap.PitInTime = start + times[i] - 5;
        if (out)
            lap.PitOutTime = start + 15;
        s.laps.push_back(lap);
        start += times[i];
    }
}

// Ten laps of 90 s; a stop on lap `in` costs `in_extra` + `out_extra`.
std::vector<double> stint(int in, double in_extra, double out_extra, double base = 90) {
    // The extras go on laps `in` and `in`+1 (indices in-1 and in), so `in` must be from 1 to 9 for
    // both to fall inside the ten laps.
    std::vector<double> t(10, base);
    t[static_cast<std::size_t>(in - 1)] += in_extra;
    t[static_cast<std::size_t>(in)] += out_extra;
    return t;
}

TEST(EstimatePitLoss, MedianOfTheSessionsStopsElseTheDocumentedDefaults) {
    struct Row {
        const char* name;
        std::function<timing::Session()> make;
        double green;
        int green_stops;
        double neutralised;
        int neutralised_stops;
    };
    // The first `stoppers` drivers stop on lap 4 or lap 5 in turn, and the others run ten clean 90
    // s laps with no stop.
    auto field = [](int stoppers) {
        timing::Session s;
        s.track_status = {{0, "1"}};
        const char* codes[] = {"AAA", "BBB", "CCC", "DDD", "EEE"};
        // Each cost is split 40/60 between the in-lap and the out-lap, so a cost of 20 adds 8 and
        // 12. The median of 19, 20, 20, 21, 30 is 20.
        const double costs[] = {20, 19, 21, 30, 20};  // one slow stop, the median ignores it
        for (int i = 0; i < 5; ++i) {
            if (i < stoppers)
                add_laps(s, codes[i], stint(4 + i % 2, costs[i] * 0.4, costs[i] * 0.6),
                         {4 + i % 2});
            else
                add_laps(s, codes[i], stint(4, 0, 0), {});
        }
        return s;
    };
    const double default_green = kDefaultPitLoss;
    const std::vector<Row> rows = {
        {"five green stops", [&] { return field(5); }, 20, 5, 20 * kNeutralisedPitLossRatio, 0},
        {"too few stops", [&] { return field(2); }, default_green, 0,
         default_green * kNeutralisedPitLossRatio, 0},
        {"no stops", [&] { return field(0); }, default_green, 0,
         default_green * kNeutralisedPitLossRatio, 0},
        {"stops under the safety car cost less",
         [] {
             // Laps 5 and 6 run behind the safety car (120 s for everybody who
             // stays out); three cars stop on lap 5 and lose 12 s in all.
             timing::Session s;
             // Status "4" begins at 360 s, the end of lap 4, and green returns 240 s later, after
             // laps 5 and 6 of 120 s each.
             s.track_status = {{0, "1"}, {4 * 90, "4"}, {4 * 90 + 240, "1"}};
             const char* codes[] = {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"};
             for (int i = 0; i < 6; ++i) {
                 std::vector<double> t(10, 90);
                 t[4] = t[5] = 120;
                 if (i < 3) {
                     // The stoppers' in-lap and out-lap take 125 and 127 s against 120 s for the
                     // cars that stay out. That is 12 s in all, counted as neutralised, which
                     // leaves zero green stops.
                     t[4] += 5;
                     t[5] += 7;
                 }
                 add_laps(s, codes[i], t, i < 3 ? std::vector<int>{5} : std::vector<int>{});
             }
             return s;
         },
         default_green, 0, 12, 3},
        {"staying out is judged at the worn tyres' pace",
         [] {
             // 92 s laps before the stop, 89 s after it on new tyres: the
             // stop costs (100 + 101) - 2 x 92 = 17 s against staying out.
             timing::Session s;
             s.track_status = {{0, "1"}};
             for (const char* code : {"AAA", "BBB", "CCC"}) {
                 std::vector<double> t = {92, 92, 92, 92, 100, 101, 89, 89, 89, 89};
                 add_laps(s, code, t, {5});
             }
             return s;
         },
         17, 3, 17 * kNeutralisedPitLossRatio, 0},
        {"a red flag stop is no stop",
         [] {
             timing::Session s;
             // Laps 1–3 end at 270 s, when status "5" starts for 600 s. The 612 s out-lap holds
             // the stoppage, and the expected defaults with zero counts show that such stops count
             // as neither green nor neutralised.
             s.track_status = {{0, "1"}, {3 * 90, "5"}, {3 * 90 + 600, "1"}};
             for (const char* code : {"AAA", "BBB", "CCC"})
                 add_laps(s, code, stint(4, 8, 612), {4});
             return s;
         },
         default_green, 0, default_green * kNeutralisedPitLossRatio, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PitLossEstimate e = estimate_pit_loss(row.make());
        EXPECT_NEAR(e.green, row.green, 1e-9);
        EXPECT_EQ(e.green_stops, row.green_stops);
        EXPECT_NEAR(e.neutralised, row.neutralised, 1e-9);
        EXPECT_EQ(e.neutralised_stops, row.neutralised_stops);
    }
}

// ---- prediction ----------------------------------------------------------------

// Three cars at 50 m/s for 60 s: AAA leads, BBB runs 5 s behind it and
// CCC 15 s behind it. x is the progress, so a ghost's place is easy to read.
std::vector<Frame> three_cars(double seconds = 60) {
    std::vector<Frame> frames;
    // The frame count is seconds × FPS, so the default of 60 s gives 60 s of frames starting at t
    // = 0.
    const int n = static_cast<int>(seconds * FPS);
    const std::pair<const char*, double> cars[] = {{"AAA", 0}, {"BBB", 5}, {"CCC", 15}};
    for (int i = 0; i < n; ++i) {
        Frame f;
        f.t = i * DT;
        for (const auto& [code, behind] : cars) {
            DriverEntry e;
            e.code = DriverCode(code);
            // At 50 m/s a car `behind` seconds back is 50 × `behind` metres behind the leader, so
            // BBB trails by 250 m and CCC by 750 m in every frame.
            e.progress = static_cast<float>(1000 + 50 * (f.t - behind));
            e.x = e.progress;
            e.lap = 1;
            f.drivers.push_back(e);
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

TEST(PitRejoinPredictor, TheCarsAheadOfTheCarLossSecondsAgoAreAheadAfterTheStop) {
    struct Row {
        const char* name;
        const char* code;
        double loss;
        std::string status;  // track status at the frame
        int position;
        std::optional<std::string> ahead;
        double gap;
        const char* text;
    };
    // Worked case "the car behind gets by": at 40 s, BBB is at 2750 m. Its ghost from 12 s ago is
    // at 2150 m, which puts it behind CCC at 2250 m. The 100 m gap at 50 m/s is 2.0 s, so BBB
    // rejoins P3.
    const std::vector<Row> rows = {
        {"a short stop keeps the lead", "AAA", 3, "1", 1, std::nullopt, 0, "Pit now: rejoins P1"},
        {"behind the first car", "AAA", 10, "1", 2, "BBB", 5.0,
         "Pit now: rejoins P2, 5.0 s behind BBB"},
        {"behind both", "AAA", 20, "1", 3, "CCC", 5.0, "Pit now: rejoins P3, 5.0 s behind CCC"},
        {"the car behind gets by", "BBB", 12, "1", 3, "CCC", 2.0,
         "Pit now: rejoins P3, 2.0 s behind CCC"},
        {"the last car stays last", "CCC", 4, "1", 3, "BBB", 14.0,
         "Pit now: rejoins P3, 14.0 s behind BBB"},
        // Under the safety car the reduced loss (here half) is used.
        {"safety car uses the reduced loss", "AAA", 20, "4", 2, "BBB", 5.0,
         "Pit now: rejoins P2, 5.0 s behind BBB"},
        {"virtual safety car too", "AAA", 20, "6", 2, "BBB", 5.0,
         "Pit now: rejoins P2, 5.0 s behind BBB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RaceRecord data;
        data.frames = three_cars();
        // One status with start -10 and no end, so every frame, including frame `now`, falls under
        // `row.status`.
        data.track_statuses = {{row.status, -10, std::nullopt}};
        const FrameViewBuilder builder(data);
        PitLossEstimate loss;
        loss.green = row.loss;
        // The neutralised loss is half the green loss, which is why the safety car rows with loss
        // 20 land where a 10 s stop would.
        loss.neutralised = row.loss / 2;
        const PitRejoinPredictor predictor(data.frames, loss);
        // Frame `now` is at t = 40 s, so even the largest loss, 20 s, looks back to t = 20, which
        // lies inside the frames.
        const int now = 40 * FPS;
        const auto p = predictor.predict(builder.build(now), row.code);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->position, row.position);
        EXPECT_EQ(p->ahead, row.ahead);
        EXPECT_NEAR(p->gap_to_ahead, row.gap, 0.05);
        EXPECT_EQ(pit_rejoin_text(*p), row.text);
        // The ghost stands where the car was `loss` seconds ago.
        const double used = row.status == "1" ? row.loss : row.loss / 2;
        const DriverEntry* self = data.frames[now].driver(row.code);
        // The 1 m tolerance is 0.02 s of running at 50 m/s.
        EXPECT_NEAR(p->x, self->x - 50 * used, 1.0);
        EXPECT_EQ(p->neutralised, row.status != "1");
    }
}

TEST(PitRejoinPredictor, NoGhostForCarsThatAreOutFinishedOrUnknown) {
    RaceRecord data;
    data.frames = three_cars(2);
    // BBB is out and CCC has finished in every frame, so only AAA can get a ghost.
    for (Frame& f : data.frames) {
        f.drivers[1].state = CarState::Out;
        f.drivers[2].state = CarState::Finished;
    }
    const FrameViewBuilder builder(data);
    const PitRejoinPredictor predictor(data.frames, PitLossEstimate{});
    const FrameView view = builder.build(25);
    EXPECT_TRUE(predictor.predict(view, "AAA"));  // at the start: its first frame
    EXPECT_FALSE(predictor.predict(view, "BBB"));
    EXPECT_FALSE(predictor.predict(view, "CCC"));
    EXPECT_FALSE(predictor.predict(view, "ZZZ"));
}

// ---- against the demo simulator's truth ----------------------------------------

int frame_at(double session_time, double origin, std::size_t n_frames) {
    // Session time becomes a frame index by rounding (t − origin) × FPS and clamping it into the
    // frames. Times before the first sample map to frame 0, and times after the last map to the
    // final frame.
    const long f = std::lround((session_time - origin) * FPS);
    return static_cast<int>(std::clamp<long>(f, 0, static_cast<long>(n_frames) - 1));
}

TEST(PitRejoinPredictor, RejoinPositionAgainstEveryRealStopOfADemoRace) {
    constexpr int kYear = 2024, kRound = 1;
    const auto session =
        timing::make_source("demo")->load_session(kYear, kRound, SessionKind::Race);
    ::testing::internal::CaptureStdout();
    const RaceRecord record = build_race_record(*session);
    ::testing::internal::GetCapturedStdout();

    // Only the frames and track statuses are copied into a fresh record, so the builder and
    // predictor see just those.
    RaceRecord data;
    data.frames = record.frames;
    data.track_statuses = record.track_statuses;
    const FrameViewBuilder builder(data);
    const PitLossEstimate loss = estimate_pit_loss(*session);
    const PitRejoinPredictor predictor(data.frames, loss);

    // The frames' clock starts at the earliest telemetry sample.
    double origin = std::numeric_limits<double>::infinity();
    for (const auto& t : session->lap_telemetry) {
        if (!t.empty())
            origin = std::min(origin, t.SessionTime.front());
    }

    // The pit-lane loss estimate against the simulator's own.
    const timing::DemoTruth truth = timing::demo_truth(kYear, kRound);
    EXPECT_GE(loss.green_stops, kMinPitStops);
    // The estimated green pit loss must be within 5% of the simulator's own pit-lane loss.
    EXPECT_NEAR(loss.green, truth.pit_lane_loss, 0.05 * truth.pit_lane_loss);

    // Every stop: predicted at the pit entry, checked where the out-lap ends.
    std::vector<double> errors;
    for (const timing::DriverRecord& driver : session->drivers) {
        const auto laps = session->laps_of_driver(driver.Abbreviation);
        // `k + 2 < size` makes sure the in-lap, the out-lap and the lap after them all exist. A
        // stop counts only when all three carry the times used below.
        for (std::size_t k = 0; k + 2 < laps.size(); ++k) {
            const timing::Lap& in = session->laps[laps[k]];
            const timing::Lap& out = session->laps[laps[k + 1]];
            const timing::Lap& after = session->laps[laps[k + 2]];
            if (!in.PitInTime || !out.PitOutTime || !after.LapStartTime)
                continue;
            const auto predicted = predictor.predict(
                builder.build(frame_at(*in.PitInTime, origin, data.frames.size())),
                driver.Abbreviation);
            // Stops where the predictor gives no answer at pit entry are left out of the error
            // count.
            if (!predicted)
                continue;
            const FrameView then =
                builder.build(frame_at(*after.LapStartTime, origin, data.frames.size()));
            const CarView* car = then.car(driver.Abbreviation);
            ASSERT_TRUE(car);
            // The error is the distance in places between the predicted position and the car's
            // actual place at the start of the lap after its out-lap.
            errors.push_back(std::abs(predicted->position - car->position));
        }
    }
    ASSERT_GE(errors.size(), 10u);
    std::sort(errors.begin(), errors.end());
    // For an even count this takes the upper middle value. With 10 errors it is index 5, the sixth
    // smallest.
    const double median = errors[errors.size() / 2];
    double mean = 0;
    for (double e : errors)
        mean += e / static_cast<double>(errors.size());
    std::cout << "pit_loss_estimate: " << loss.green << " s (truth " << truth.pit_lane_loss
              << " s, " << loss.green_stops << " green stops; neutralised " << loss.neutralised
              << " s from " << loss.neutralised_stops << " stops)\n"
              << "pit_rejoin_stops: " << errors.size() << "\n"
              << "pit_rejoin_median_position_error: " << median << " positions\n"
              << "pit_rejoin_mean_position_error: " << mean << " positions\n";
    // The errors are whole numbers, so a median below 1 means more than half of the stops were
    // predicted at exactly the right place.
    EXPECT_LT(median, 1.0);
}

}  // namespace
}  // namespace tarvella
