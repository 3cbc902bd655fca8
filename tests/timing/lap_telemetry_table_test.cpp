/*
 * Tests LapTelemetryTable, which holds laps either from a filled vector or from a generator that
 * makes a lap on first read and keeps it. CountingGenerator wraps a generator whose calls are
 * counted per lap index. The tests use those counts to prove several things: laps are made lazily
 * and made once, even under concurrent readers. Copies share laps already made. A failed
 * generation is retried on the next read. edit and the other mutators first make every lap and
 * detach the table from its copies. Equality and iteration see only sample contents.
 */
#include "timing/lap_telemetry_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace tarvella::timing {
namespace {

// A lap whose one sample says which lap it is.
Telemetry marked(std::size_t lap) {
    Telemetry t;
    t.SessionTime = {static_cast<double>(lap)};
    return t;
}

// Makes generated tables whose generator calls are tallied per lap index, so a test can tell how
// often each lap was made.
struct CountingGenerator {
    // One atomic counter per lap, held through a shared_ptr so the generator lambda and this
    // struct see the same counts, and concurrent readers can increment them.
    std::shared_ptr<std::vector<std::atomic<int>>> calls;

    explicit CountingGenerator(std::size_t laps)
        : calls(std::make_shared<std::vector<std::atomic<int>>>(laps)) {}
    LapTelemetryTable table() const {
        // The lambda captures this shared_ptr copy rather than this, so the counters stay alive
        // for as long as the table's generator does.
        auto counts = calls;
        return LapTelemetryTable::generated(counts->size(), [counts](std::size_t i) {
            ++(*counts)[i];
            return marked(i);
        });
    }
    // Sum of all per-lap counts; 0 means no lap has been made yet.
    int total() const {
        int sum = 0;
        for (const auto& c : *calls)
            sum += c.load();
        return sum;
    }
};

TEST(LapTelemetryTable, GeneratedLapsAreMadeOnFirstReadOnlyAndKept) {
    const CountingGenerator generator(5);
    const LapTelemetryTable table = generator.table();
    EXPECT_EQ(table.size(), 5u);
    EXPECT_FALSE(table.empty());
    EXPECT_EQ(generator.total(), 0) << "nothing is made before it is read";

    EXPECT_EQ(table[3].SessionTime.front(), 3.0);
    EXPECT_EQ(table.at(3).SessionTime.front(), 3.0);
    // Both reads return the same address, so the lap made on the first read is kept and returned
    // again.
    EXPECT_EQ(&table[3], &table[3]) << "a made lap is kept, not remade";
    EXPECT_EQ(generator.total(), 1);

    // Copying the table copies no samples: the copy returns the very lap object already made, and
    // the generator is not called again.
    const LapTelemetryTable copy = table;  // a copy shares what was made
    EXPECT_EQ(&copy[3], &table[3]);
    EXPECT_EQ(generator.total(), 1);
    // Valid indices are 0 to 4 here, so at(5) must throw out_of_range.
    EXPECT_THROW((void)table.at(5), std::out_of_range);
}

// A builder that reads each lap once gets it made afresh and not kept; a
// lap already kept, or a filled table's, is read where it is.
TEST(LapTelemetryTable, ALapMadeUnkeptIsNotKept) {
    const CountingGenerator generator(3);
    const LapTelemetryTable table = generator.table();
    // make_unkept calls the generator for a lap not yet kept and hands back the result without
    // storing it.
    const std::optional<Telemetry> made = table.make_unkept(1);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->SessionTime.front(), 1.0);
    EXPECT_EQ(table[1].SessionTime.front(), 1.0);
    // One call came from make_unkept and one from the read through operator[], which then keeps
    // lap 1.
    EXPECT_EQ(generator.total(), 2) << "the unkept lap was made again when read";
    // Once lap 1 is kept, make_unkept returns nothing and does not call the generator.
    EXPECT_FALSE(table.make_unkept(1)) << "a kept lap is read where it is";
    EXPECT_EQ(generator.total(), 2);
    EXPECT_THROW((void)table.make_unkept(3), std::out_of_range);
    // A filled table has nothing to make, so make_unkept returns nothing even for a valid index.
    EXPECT_FALSE(LapTelemetryTable(std::vector<Telemetry>{marked(0)}).make_unkept(0));
}

// Four threads read all 200 laps at once. Each per-lap count must end at exactly 1, so racing
// first reads must not call the generator twice for one lap.
TEST(LapTelemetryTable, ConcurrentReadersMakeEachLapExactlyOnce) {
    const CountingGenerator generator(200);
    const LapTelemetryTable table = generator.table();
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            for (std::size_t i = 0; i < table.size(); ++i) {
                if (table[i].SessionTime.front() != static_cast<double>(i))
                    ++wrong;
            }
        });
    }
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    for (std::size_t i = 0; i < generator.calls->size(); ++i)
        EXPECT_EQ((*generator.calls)[i].load(), 1) << "lap " << i;
}

TEST(LapTelemetryTable, AFailedGenerationIsTriedAgainOnTheNextRead) {
    auto failures_left = std::make_shared<int>(1);
    const LapTelemetryTable table = LapTelemetryTable::generated(2, [failures_left](std::size_t i) {
        // The post-decrement makes the first call see 1, throw, and leave 0. The second call sees
        // 0 and returns the lap.
        if ((*failures_left)-- > 0)
            throw std::runtime_error("not yet");
        return marked(i);
    });
    // The failing first read must leave lap 1 unmade, so the next read calls the generator again
    // and succeeds.
    EXPECT_THROW((void)table[1], std::runtime_error);
    EXPECT_EQ(table[1].SessionTime.front(), 1.0);
}

TEST(LapTelemetryTable, EditingAGeneratedTableMakesEveryLapFirst) {
    const CountingGenerator generator(3);
    LapTelemetryTable table = generator.table();
    const LapTelemetryTable untouched = table;
    // edit makes all three laps before handing out a mutable reference, so the generator total
    // reaches 3.
    table.edit(1).SessionTime = {42.0};
    EXPECT_EQ(generator.total(), 3);
    EXPECT_EQ(table[0].SessionTime.front(), 0.0);
    EXPECT_EQ(table[1].SessionTime.front(), 42.0);
    // The copy taken before the edit still reads the generated value, so editing detaches this
    // table from laps it shared.
    EXPECT_EQ(untouched[1].SessionTime.front(), 1.0) << "copies keep their own laps";

    table.push_back(marked(3));
    EXPECT_EQ(table.size(), 4u);
    table.clear();
    EXPECT_TRUE(table.empty());
}

TEST(LapTelemetryTable, EqualityComparesSamplesWhereverTheyCameFrom) {
    const CountingGenerator generator(3);
    const LapTelemetryTable generated = generator.table();
    const LapTelemetryTable filled(std::vector<Telemetry>{marked(0), marked(1), marked(2)});
    // A lazily generated table equals a filled one whose laps hold the same samples.
    EXPECT_EQ(generated, filled);
    EXPECT_NE(filled, LapTelemetryTable(std::vector<Telemetry>{marked(0), marked(1)}));
    EXPECT_NE(filled, LapTelemetryTable(std::vector<Telemetry>{marked(0), marked(1), marked(5)}));

    // Range-for over a generated table makes and yields the laps in index order.
    std::size_t visited = 0;
    for (const Telemetry& lap : generated)
        EXPECT_EQ(lap.SessionTime.front(), static_cast<double>(visited++));
    EXPECT_EQ(visited, 3u);
}

}  // namespace
}  // namespace tarvella::timing
