// The race window on a whole demo race that has a safety car, a VSC, a red
// flag and a retirement: `]` and `[` through the real key handling walk the
// race's moments in order and back, keep play or pause and stop at the ends,
// and the toast names each moment. One test, so the race is built once.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "records/race_telemetry.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace tarvella {
namespace {

using toolkit::Key;

// 2018 round 17 of the demo: VSC for a lap-one retirement, a red flag with a
// safety-car restart, and a yellow.
constexpr int kYear = 2018;
constexpr int kRound = 17;

std::vector<int> frames_of(const std::vector<JumpMoment>& moments) {
    std::vector<int> out;
    for (const auto& m : moments) {
        if (out.empty() || out.back() != m.frame)
            out.push_back(m.frame);
    }
    return out;
}

// Presses `key` until the frame stops changing; the frames it landed on.
std::vector<int> walk(toolkit::OffscreenHost& host, const TarvellaWindow& w, Key key) {
    std::vector<int> landed;
    for (;;) {
        const int before = w.current_frame_number();
        host.key_press(key);
        host.key_release(key);
        if (w.current_frame_number() == before)
            return landed;
        landed.push_back(w.current_frame_number());
        EXPECT_EQ(w.toast().text(),
                  w.moments().describe(landed.back(), w.state().selection().drivers()));
    }
}

TEST(RaceDemoWindow, BracketKeysWalkTheRacesMomentsAndStopAtTheEnds) {
    const auto session =
        timing::make_source("demo")->load_session(kYear, kRound, SessionKind::Race);
    RaceRecord record = build_race_record(*session, 2);
    RaceWindowOptions options;
    options.title = "Demo race";
    TarvellaWindow window(
        std::make_unique<RaceReplay>(std::move(record), session->telemetry(*session->fastest_lap()),
                                     0.0, std::shared_ptr<const timing::Session>{}),
        std::move(options));
    toolkit::OffscreenHost host(window, {1280, 720, true});

    // The race has every kind of moment the test is about.
    std::vector<std::string> texts;
    for (const auto& m : window.moments().race_wide())
        texts.push_back(m.text);
    for (const char* wanted : {"Safety car", "Virtual safety car", "Red flag", "Green flag"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.ends_with(" retires"); }));

    // Paused: forward through every moment, then back, and nothing at the ends.
    host.key_press(Key::Space);
    ASSERT_TRUE(window.playback().paused);
    const std::vector<int> expected = frames_of(window.moments().race_wide());
    EXPECT_EQ(walk(host, window, Key::BracketRight), expected);
    EXPECT_EQ(window.current_frame_number(), expected.back());
    std::vector<int> back(expected.rbegin() + 1, expected.rend());
    EXPECT_EQ(walk(host, window, Key::BracketLeft), back);
    EXPECT_EQ(window.current_frame_number(), expected.front());
    EXPECT_TRUE(window.playback().paused);

    // The toast stays about two seconds of wall time, whatever the replay does.
    host.key_press(Key::BracketRight);
    EXPECT_TRUE(window.toast().visible());
    host.update(1.0);
    EXPECT_TRUE(window.toast().visible());
    host.update(1.1);
    EXPECT_FALSE(window.toast().visible());

    // A selected driver adds its own pit stops and position changes.
    const std::string code = window.view().frame->drivers.front().code.str();
    window.apply(command::ClickDriver{code, false});
    window.apply(command::Seek{0});
    EXPECT_EQ(walk(host, window, Key::BracketRight),
              frames_of(window.moments().for_selection({code})));
    EXPECT_FALSE(window.moments().of_driver(code).empty());

    // Playing: a jump keeps playing.
    window.apply(command::Seek{0});
    host.key_press(Key::Space);
    host.key_press(Key::BracketRight);
    EXPECT_FALSE(window.playback().paused);
    EXPECT_EQ(window.current_frame_number(), window.moments().for_selection({code}).front().frame);
}

}  // namespace
}  // namespace tarvella
