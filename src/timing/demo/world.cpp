/*
 * Generates the demo world from the year alone: fixed venue and team lists, a season's 20-driver
 * line-up and its race calendar. Each function seeds its own generator from a tag string and the
 * year, so calls repeat exactly, but changing the order or number of draws changes every season.
 * Career and talent generators are seeded by pool index alone, so a driver's traits stay the same
 * across seasons. Both season functions reject out-of-range years first, and calendar_event
 * rebuilds the whole calendar to find one round.
 */
#include "timing/demo/world.h"

#include <algorithm>
#include <numeric>

#include "timing/civil_date.h"
#include "timing/demo/random.h"
#include "timing/source.h"

namespace tarvella::timing::demo {

const std::vector<Venue>& venues() {
    // Round r uses one entry of a shuffled index list over these 24 venues, so a season can hold
    // at most this many rounds.
    static const std::vector<Venue> list = {
        {"Harbour Grand Prix", "Port Veltrane", "Aurenza", CircuitCharacter::Street},
        {"Saltmarsh Grand Prix", "Saltmere Flats", "Ostrevia", CircuitCharacter::FastFlowing},
        {"Northern Lakes Grand Prix", "Kelmorra", "Vastermark", CircuitCharacter::FastFlowing},
        {"Crimson Valley Grand Prix", "Rudvalen", "Castamire", CircuitCharacter::Balanced},
        {"Coastal Grand Prix", "Belmarisco", "Lusitrane", CircuitCharacter::StopAndGo},
        {"Highland Grand Prix", "Carrowdene", "Albrenth", CircuitCharacter::HighAltitude},
        {"Desert Star Grand Prix", "Qasvarin", "Sahrazel", CircuitCharacter::StopAndGo},
        {"Riviera Grand Prix", "Corvessa Marina", "Costavella", CircuitCharacter::Street},
        {"Twin Rivers Grand Prix", "Dovenbrook", "Merrowlund", CircuitCharacter::StopAndGo},
        {"Capital City Grand Prix", "Varnholdt", "Estovary", CircuitCharacter::Street},
        {"Sunset Grand Prix", "Palmara Bay", "Corvandia", CircuitCharacter::Balanced},
        {"Forest Ring Grand Prix", "Mossgrovel", "Brelgaria", CircuitCharacter::FastFlowing},
        {"Island Grand Prix", "Isla Serenta", "Marisolde", CircuitCharacter::Balanced},
        {"Golden Plains Grand Prix", "Ambershold", "Prairovane", CircuitCharacter::FastFlowing},
        {"Mountain Pass Grand Prix", "Kestrelhorn", "Helvorath", CircuitCharacter::HighAltitude},
        {"Lagoon Grand Prix", "Azurelle Point", "Tessalind", CircuitCharacter::StopAndGo},
        {"Night City Grand Prix", "Lumenhaven", "Orientara", CircuitCharacter::Street},
        {"Canyon Grand Prix", "Redspire Mesa", "Sonovarra", CircuitCharacter::HighAltitude},
        {"Vineyard Grand Prix", "Vinterrano", "Galvezzia", CircuitCharacter::Balanced},
        {"Glacier Grand Prix", "Frosthaldr", "Nordvaldia", CircuitCharacter::FastFlowing},
        {"Pearl Coast Grand Prix", "Marjanbel", "Zahravent", CircuitCharacter::Street},
        {"Emerald Grand Prix", "Glenshallow", "Innisvarra", CircuitCharacter::Balanced},
        {"Steppe Grand Prix", "Karavelt", "Temirova", CircuitCharacter::StopAndGo},
        {"Monsoon Grand Prix", "Sundaravel", "Kalipuran", CircuitCharacter::Balanced},
    };
    return list;
}

const std::vector<TeamInfo>& teams() {
    // Ten teams; season_lineup fills two seats per team, so this count must stay half the line-up
    // size of 20.
    static const std::vector<TeamInfo> list = {
        {"Aurelion Racing", "#1E5BC6"},
        {"Vantor Motorsport", "#E8002D"},
        {"Silvane GP", "#27F4D2"},
        {"Kestrella Racing", "#FF8000"},
        {"Nimbara F1 Team", "#229971"},
        {"Halcyra Racing", "#0093CC"},
        {"Brightmere Motorsport", "#64C4FF"},
        {"Ironvale Racing", "#B6BABD"},
        {"Solvane GP", "#52E252"},
        {"Corvessa Racing", "#6692FF"},
    };
    return list;
}

namespace {

struct PoolDriver {
    const char* full_name;
    const char* code;
    int number;
};

// More drivers than seats, so line-ups change from season to season.
const std::vector<PoolDriver>& driver_pool() {
    // There are 28 drivers and each season takes 20, so the pool must never shrink below 20.
    static const std::vector<PoolDriver> list = {
        {"Jonah Quarvell", "QUA", 3},   {"Mateo Dastrid", "DAS", 5},
        {"Pavel Orlensky", "ORL", 6},   {"Sacha Bressane", "BRE", 8},
        {"Eero Talvikko", "TAL", 9},    {"Felix Wrenmoor", "WRE", 12},
        {"Rafael Idrosa", "IDR", 14},   {"Kai Lindqvast", "LIN", 15},
        {"Oscar Pembury", "PEM", 17},   {"Nico Varadell", "VAR", 19},
        {"Hugo Castellane", "CAS", 21}, {"Theo Marchetz", "MRC", 23},
        {"Yuto Kanehara", "KAN", 24},   {"Dario Bellweather", "BEL", 25},
        {"Arlo Vintner", "VIN", 26},    {"Jasper Okorrin", "OKO", 27},
        {"Marek Zoltavy", "ZOL", 28},   {"Isaac Thornquist", "THO", 29},
        {"Leon Averill", "AVE", 30},    {"Remy Dufresnay", "DUF", 31},
        {"Tobias Krellan", "KRE", 33},  {"Sven Hallgard", "HAL", 34},
        {"Andre Solvaro", "SOL", 36},   {"Milo Ferrowin", "FER", 37},
        {"Cyrus Delmontar", "DEL", 38}, {"Ivo Rasmark", "RAS", 39},
        {"Quentin Oaksley", "OAK", 41}, {"Ezra Lindholt", "LHO", 42},
    };
    return list;
}

void check_season(int year) {
    // Both season functions call this before drawing anything, so a bad year throws TimingError
    // instead of returning an empty season.
    if (year < first_season || year > current_season) {
        throw TimingError("The demo source has no season " + std::to_string(year) + " (seasons " +
                          std::to_string(first_season) + " to " + std::to_string(current_season) +
                          ")");
    }
}

}  // namespace

std::vector<DriverInfo> season_lineup(int year) {
    check_season(year);
    Rng rng(SeedMaker().add("lineup").add(static_cast<std::uint64_t>(year)).seed());
    const auto& pool = driver_pool();
    // A driver's career spans a window of seasons; pick the 20 whose windows
    // cover this year best, so line-ups drift slowly rather than reshuffle.
    std::vector<std::pair<double, int>> ranked;
    for (int i = 0; i < static_cast<int>(pool.size()); ++i) {
        // Seeded by pool index only, so debut and career length are the same in every season.
        Rng career(SeedMaker().add("career").add(static_cast<std::uint64_t>(i)).seed());
        const double debut = career.uniform(2004.0, 2024.0);
        const double length = career.uniform(6.0, 16.0);
        const double mid = debut + length / 2.0;
        // Score is the distance from mid-career in units of career length, plus noise. Example:
        // debut 2010, length 10, mid 2015; in 2018 the score is 0.3 plus up to 0.15, and the
        // lowest scores win.
        const double score = std::abs(year - mid) / length + rng.uniform(0.0, 0.15);
        ranked.emplace_back(score, i);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<int> chosen;
    for (int i = 0; i < 20; ++i)
        chosen.push_back(ranked[static_cast<std::size_t>(i)].second);
    // Sorting by pool index before the shuffle makes the seat order depend only on which drivers
    // were chosen and on the shuffle draws, not on their scores.
    std::sort(chosen.begin(), chosen.end());
    // Shuffle into teams (Fisher-Yates).
    for (std::size_t i = chosen.size() - 1; i > 0; --i) {
        const auto j = static_cast<std::size_t>(rng.integer(0, static_cast<int>(i)));
        std::swap(chosen[i], chosen[j]);
    }
    // Car pace per team this season (seconds off the best car).
    std::vector<double> team_pace(teams().size());
    for (auto& p : team_pace)
        p = rng.uniform(0.0, 1.6);
    // Subtracting the best team's pace gives that team a gap of 0 and every other team a gap of up
    // to 1.6 s.
    const double best = *std::min_element(team_pace.begin(), team_pace.end());
    std::vector<DriverInfo> lineup;
    for (std::size_t seat = 0; seat < chosen.size(); ++seat) {
        const PoolDriver& d = pool[static_cast<std::size_t>(chosen[seat])];
        // Talent is drawn first for pace and then for consistency. Both are fixed for each driver,
        // while the extra uniform(0, 0.1) term from the season generator varies by year.
        Rng talent(SeedMaker().add("talent").add(static_cast<std::uint64_t>(chosen[seat])).seed());
        DriverInfo info;
        info.number = std::to_string(d.number);
        info.code = d.code;
        info.full_name = d.full_name;
        // Seats 0 and 1 go to team 0, seats 2 and 3 to team 1, and so on.
        info.team = static_cast<int>(seat / 2);
        info.pace = team_pace[seat / 2] - best + talent.uniform(0.0, 0.35) + rng.uniform(0, 0.1);
        info.consistency = talent.uniform(0.10, 0.22);
        lineup.push_back(info);
    }
    return lineup;
}

int weekday(long days) {
    // Maps a day count to 0 to 6, and callers treat 0 as Sunday; day 0 gives 4. Because C++ %
    // truncates toward zero, negative counts are shifted: -5 gives 0 % 7 + 6 = 6, and -11 gives -6
    // + 6 = 0.
    return static_cast<int>(days >= -4 ? (days + 4) % 7 : (days + 5) % 7 + 6);
}

std::vector<CalendarEvent> season_calendar(int year) {
    check_season(year);
    Rng rng(SeedMaker().add("calendar").add(static_cast<std::uint64_t>(year)).seed());
    const int rounds = rng.integer(19, 24);

    // Every Sunday from the first one in March to the second one in December.
    long first = days_from_civil(year, 3, 1);
    while (weekday(first) != 0)
        ++first;
    long last = days_from_civil(year, 12, 1);
    while (weekday(last) != 0)
        ++last;
    // Adding 7 to the first Sunday on or after 1 December gives the second Sunday of December as
    // the last candidate.
    last += 7;
    std::vector<long> sundays;
    for (long d = first; d <= last; d += 7)
        sundays.push_back(d);
    const int n_sundays = static_cast<int>(sundays.size());

    // First round in March, last in late November or December; the rest spread between.
    const int first_index = rng.integer(0, 2);
    // The opener is one of the first three Sundays, and the finale is up to three Sundays before
    // the last candidate.
    const int last_index = n_sundays - 1 - rng.integer(0, 3);
    std::vector<int> middle;
    for (int i = first_index + 1; i < last_index; ++i)
        middle.push_back(i);
    for (std::size_t i = middle.size() - 1; i > 0; --i)
        std::swap(middle[i], middle[static_cast<std::size_t>(rng.integer(0, static_cast<int>(i)))]);
    // Takes the first rounds - 2 shuffled middle Sundays. This assumes the middle span has at
    // least 22 Sundays, which holds for about 40 candidates minus at most 5 removed at the ends.
    std::vector<int> picks(middle.begin(), middle.begin() + (rounds - 2));
    picks.push_back(first_index);
    picks.push_back(last_index);
    // Sorting puts round numbers in date order, so the first and last indices become rounds 1 and
    // rounds.
    std::sort(picks.begin(), picks.end());

    // Venues: a season-specific order of the venue list.
    std::vector<int> venue_order(venues().size());
    // Each round r takes venue_order[r - 1], so no venue repeats within a season.
    std::iota(venue_order.begin(), venue_order.end(), 0);
    for (std::size_t i = venue_order.size() - 1; i > 0; --i)
        std::swap(venue_order[i],
                  venue_order[static_cast<std::size_t>(rng.integer(0, static_cast<int>(i)))]);

    // Sprint weekends from 2021: three to six rounds, never the opener.
    std::vector<bool> sprint(static_cast<std::size_t>(rounds) + 1, false);
    if (year >= 2021) {
        const int sprints = rng.integer(3, 6);
        int placed = 0;
        while (placed < sprints) {
            // Rounds start at 2 so the opener is never a sprint. Repeated picks are retried, which
            // ends because at most 6 sprints are placed among at least 18 eligible rounds.
            const int r = rng.integer(2, rounds);
            if (!sprint[static_cast<std::size_t>(r)]) {
                sprint[static_cast<std::size_t>(r)] = true;
                ++placed;
            }
        }
    }

    std::vector<CalendarEvent> calendar;
    // Pre-season testing: a Friday two to three weeks before the opener, at
    // the venue of a round later in the season.
    {
        CalendarEvent testing;
        testing.venue = venue_order[static_cast<std::size_t>(rng.integer(0, rounds - 1))];
        const Venue& v = venues()[static_cast<std::size_t>(testing.venue)];
        // Subtracting 16 or 23 days from a Sunday lands on a Friday two or three weeks earlier.
        DateTime date = civil_from_days(sundays[static_cast<std::size_t>(first_index)] -
                                        (rng.chance(0.5) ? 16 : 23));
        date.hour = 10;
        testing.event.RoundNumber = 0;
        testing.event.EventName = "Pre-Season Testing";
        testing.event.EventDate = date;
        testing.event.Country = v.country;
        testing.event.Location = v.location;
        testing.event.EventFormat = "testing";
        testing.event.is_testing = true;
        calendar.push_back(testing);
    }
    for (int r = 1; r <= rounds; ++r) {
        CalendarEvent e;
        e.venue = venue_order[static_cast<std::size_t>(r - 1)];
        const Venue& v = venues()[static_cast<std::size_t>(e.venue)];
        DateTime date = civil_from_days(
            sundays[static_cast<std::size_t>(picks[static_cast<std::size_t>(r - 1)])]);
        // The start hour is 13 plus a draw of 0 to 2.
        date.hour = 13 + rng.integer(0, 2);
        e.event.RoundNumber = r;
        e.event.EventName = v.event_name;
        e.event.EventDate = date;
        e.event.Country = v.country;
        e.event.Location = v.location;
        e.event.EventFormat =
            sprint[static_cast<std::size_t>(r)] ? sprint_format(year) : "conventional";
        calendar.push_back(e);
    }
    return calendar;
}

CalendarEvent calendar_event(int year, int round_number) {
    // Round 0 is pre-season testing, so it can be found here like any race.
    const auto calendar = season_calendar(year);
    for (const auto& e : calendar) {
        if (e.event.RoundNumber == round_number)
            return e;
    }
    // The last calendar entry is always the final round, so the message reports the valid upper
    // bound.
    throw TimingError("The demo season " + std::to_string(year) + " has no round " +
                      std::to_string(round_number) + " (rounds 0 to " +
                      std::to_string(calendar.back().event.RoundNumber) + ")");
}

}  // namespace tarvella::timing::demo
