/*
 * Splits each lap's sector times into mini-sectors and colours them. A shared layout drawn from
 * the seed gives every sector its count and base shares. Each lap jitters those shares and
 * rescales them to its own sector time. All mini-sectors of all laps go to mark_in_order as one
 * list, and the marks are written back through a parallel owners list.
 */
#include "timing/demo/mini_sectors.h"

#include <array>
#include <vector>

#include "timing/demo/random.h"
#include "timing/timing_marks.h"

namespace tarvella::timing::demo {

void add_mini_sectors(LapsTable& laps, std::uint64_t seed) {
    // The layout: how many mini-sectors each sector has and their base shares.
    Rng layout(SeedMaker::mix(seed));
    std::array<std::vector<double>, 3> base;
    for (auto& sector : base) {
        // 6 plus next() % 4 gives 6 to 9 mini-sectors, e.g. a remainder of 2 gives 8.
        sector.resize(static_cast<std::size_t>(6 + static_cast<int>(layout.next() % 4)));
        for (double& share : sector)
            share = layout.uniform(0.7, 1.3);
    }

    struct Owner {
        std::size_t lap;
        std::size_t sector;
        std::size_t index;
        bool pit_lane;
    };
    std::vector<TimedValue> values;
    std::vector<Owner> owners;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        Lap& lap = laps[i];
        const std::array<std::optional<Seconds>, 3> times = {lap.Sector1Time, lap.Sector2Time,
                                                             lap.Sector3Time};
        // The noise is seeded by the lap's row index, so each lap's jitter does not depend on any
        // other lap's draws.
        Rng noise(SeedMaker::mix(seed ^ (0x5EC7ULL + i * 0x9E3779B97F4A7C15ULL)));
        // The set time accumulates across all three sectors. A sector without a time adds nothing,
        // so later mini-sectors are stamped earlier.
        double set_at = lap.LapStartTime.value_or(lap.LapNumber * 1000.0);
        for (std::size_t s = 0; s < 3; ++s) {
            lap.SectorSegments[s].clear();
            if (!times[s])
                continue;
            std::vector<double> shares = base[s];
            double sum = 0;
            // The jitter is about 1% per share. Dividing by the jittered sum keeps the mini-sector
            // times adding up to the sector time, e.g. shares 0.9 and 1.1 of 30 s give 13.5 s and
            // 16.5 s.
            for (double& share : shares) {
                share *= 1.0 + 0.01 * noise.normal();
                sum += share;
            }
            lap.SectorSegments[s].assign(shares.size(), 0);
            for (std::size_t k = 0; k < shares.size(); ++k) {
                const double time = *times[s] * shares[k] / sum;
                set_at += time;
                const bool pit_lane = (s == 2 && k + 1 == shares.size() && lap.PitInTime) ||
                                      (s == 0 && k == 0 && lap.PitOutTime);
                // The id s*100+k keeps each mini-sector distinct, e.g. sector 2, index 3 gives
                // 203. Pit-lane and deleted-lap mini-sectors are flagged off here.
                values.push_back({lap.Driver, static_cast<int>(s * 100 + k), set_at, time,
                                  !pit_lane && !lap.Deleted});
                // owners stays index-aligned with values; the final loop reads both by the same
                // index as marks.
                owners.push_back({i, s, k, pit_lane});
            }
        }
    }
    const std::vector<TimingMark> marks = mark_in_order(values);
    for (std::size_t v = 0; v < marks.size(); ++v) {
        const Owner& o = owners[v];
        // A pit-lane mini-sector always shows PitLane, whatever mark it was given.
        laps[o.lap].SectorSegments[o.sector][o.index] =
            segment_code_of(o.pit_lane ? TimingMark::PitLane : marks[v]);
    }
}

}  // namespace tarvella::timing::demo
