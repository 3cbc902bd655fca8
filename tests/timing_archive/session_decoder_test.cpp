// A session decoded as its topics grow, line by line, ends exactly where the
// builder of the whole texts ends, and stands where that builder stands for
// the texts received so far at every moment in between.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recorded_topics.h"
#include "support/testdata.h"
#include "timing/archive/session_builder.h"
#include "timing/archive/stream_format.h"

namespace tarvella::timing::archive {
namespace {

const char* kMiami = "2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint/";

BuildContext sprint_context(bool running) {
    BuildContext context;
    context.year = 2025;
    context.kind = SessionKind::Sprint;
    context.running = running;
    return context;
}

const TopicTexts& miami_topics() {
    static const TopicTexts topics = [] {
        testing::SyntheticOptions options;
        options.t0_utc = 1746288000.0;
        options.car_step = 0.5;
        options.position_step = 0.5;
        options.per_line = 8;
        return testing::with_made_up_car_streams(
            testing::read_recorded_topics(testing::testdata_dir() / "timing-archive" / "static" /
                                          kMiami),
            sprint_context(false), options);
    }();
    return topics;
}

// The part of a stream's text whose lines are stamped in [from, to): whole
// lines, the BOM with the first part.
std::string lines_between(std::string_view text, double from, double to) {
    std::string out;
    std::size_t at = 0;
    const std::string_view bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) {
        if (from < 0)
            out += bom;
        at = bom.size();
    }
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string_view line = text.substr(at, end - at);
        const auto offset = parse_offset(line.substr(0, std::min<std::size_t>(12, line.size())));
        const double t = offset.value_or(-1.0);
        if (t >= from && t < to)
            out += line;
        at = end;
    }
    return out;
}

TopicTexts topics_between(const TopicTexts& topics, double from, double to) {
    TopicTexts out;
    for (const auto& [topic, text] : topics) {
        std::string part = lines_between(text, from, to);
        if (!part.empty())
            out[topic] = std::move(part);
    }
    return out;
}

class SessionDecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::has_testdata())
            GTEST_SKIP() << "the recorded timing data is not here: " << testing::testdata_dir();
    }
};

TEST_F(SessionDecoderTest, GrownLineByLineEndsAsTheWholeTextsBuild) {
    const TopicTexts& topics = miami_topics();
    for (const bool running : {false, true}) {
        BuildReport whole_report;
        const auto whole = build_session(topics, sprint_context(running), whole_report);
        SessionDecoder decoder(sprint_context(running));
        // Uneven steps, as a feed delivers: many small ones and a few large.
        double from = -1.0;
        for (const double to : {10.0, 10.5, 600.0, 4300.0, 4300.25, 4301.0, 5500.0, 1e9}) {
            for (const auto& [topic, text] : topics_between(topics, from, to))
                decoder.add(topic, text);
            from = to;
        }
        BuildReport grown_report;
        const auto grown = decoder.build(grown_report);
        EXPECT_EQ(*grown, *whole) << "running " << running;
        EXPECT_EQ(grown_report.warnings, whole_report.warnings);
        EXPECT_EQ(grown_report.telemetry_samples, whole_report.telemetry_samples);
    }
}

TEST_F(SessionDecoderTest, StandsAtEveryMomentWhereTheTextsSoFarDo) {
    const TopicTexts& topics = miami_topics();
    SessionDecoder decoder(sprint_context(true));
    double from = -1.0;
    // Before the start, on the grid, in the race, just after a lap's end.
    for (const double to : {3000.0, 4250.0, 4600.0, 5011.3, 6500.0}) {
        for (const auto& [topic, text] : topics_between(topics, from, to))
            decoder.add(topic, text);
        from = to;
        BuildReport report;
        const auto so_far =
            build_session(topics_between(topics, -1.0, to), sprint_context(true), report);
        const auto grown = decoder.build(report);
        EXPECT_EQ(*grown, *so_far) << "at " << to;
        EXPECT_GT(grown->laps.size(), 0u) << "at " << to;
    }
}

TEST_F(SessionDecoderTest, WhatTheCallerDoesNotKnowOfTheEventComesFromSessionInfo) {
    // A live session followed without the archive's index has only the
    // feed's SessionInfo to name it on the banner.
    TopicTexts topics = miami_topics();
    topics.erase("CarData.z");
    topics.erase("Position.z");
    BuildReport report;
    const auto from_feed = build_session(topics, sprint_context(true), report);
    EXPECT_EQ(from_feed->event.EventName, "Miami Grand Prix");
    EXPECT_EQ(from_feed->event.Location, "Miami");
    EXPECT_EQ(from_feed->event.Country, "United States");
    EXPECT_EQ(from_feed->event.RoundNumber, 6);
    EXPECT_EQ(from_feed->name, "Sprint");

    BuildContext known = sprint_context(true);
    known.event.EventName = "Crypto.com Miami Grand Prix";
    known.event.RoundNumber = 5;
    const auto from_index = build_session(topics, known, report);
    EXPECT_EQ(from_index->event.EventName, "Crypto.com Miami Grand Prix");
    EXPECT_EQ(from_index->event.RoundNumber, 5);
    EXPECT_EQ(from_index->event.Location, "Miami");
}

TEST_F(SessionDecoderTest, StreamOriginIsWhereTheBuildPutsTheSamples) {
    // The made-up streams' least late line is 10 ms after its last sample.
    EXPECT_NEAR(*stream_origin_utc(miami_topics()), 1746288000.0 - 0.01, 1e-6);
    TopicTexts no_samples = miami_topics();
    no_samples.erase("CarData.z");
    no_samples.erase("Position.z");
    EXPECT_FALSE(stream_origin_utc(no_samples));
}

}  // namespace
}  // namespace tarvella::timing::archive
