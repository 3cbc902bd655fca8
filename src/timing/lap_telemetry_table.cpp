/*
 * Backs the table with either a plain vector or a shared block that generates each lap once, on
 * first read. size and operator[] use whichever backing is set. Every editing call first runs
 * make_all, which turns a generated table into plain values and drops its share of the block, so
 * copies taken earlier keep the laps already made.
 */
#include "timing/lap_telemetry_table.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tarvella::timing {

struct LapTelemetryTable::GeneratedLaps {
    GeneratedLaps(std::size_t n, Generator make)
        : count(n),
          generate(std::move(make)),
          made(std::make_unique<std::once_flag[]>(n)),
          laps(std::make_unique<Telemetry[]>(n)) {}

    const Telemetry& lap(std::size_t i) {
        // call_once counts a lap as made only when generate returns, so a throwing generator
        // leaves the flag unset and the next read retries.
        std::call_once(made[i], [&] {
            laps[i] = generate(i);
            // Stored with release after the lap is assigned, so make_unkept's acquire load that
            // sees true is seeing a kept lap.
            kept[i].store(true, std::memory_order_release);
        });
        return laps[i];
    }

    const std::size_t count;
    const Generator generate;
    std::unique_ptr<std::once_flag[]> made;
    std::unique_ptr<Telemetry[]> laps;
    // Declared after count, so count is already set when it sizes this array. The flags start
    // false.
    std::unique_ptr<std::atomic<bool>[]> kept = std::make_unique<std::atomic<bool>[]>(count);
};

LapTelemetryTable LapTelemetryTable::generated(std::size_t count, Generator generate) {
    LapTelemetryTable table;
    table.generated_ = std::make_shared<GeneratedLaps>(count, std::move(generate));
    return table;
}

std::optional<Telemetry> LapTelemetryTable::make_unkept(std::size_t lap_index) const {
    if (lap_index >= size()) {
        throw std::out_of_range("lap " + std::to_string(lap_index) + " of " +
                                std::to_string(size()) + " has no telemetry");
    }
    if (!generated_ || generated_->kept[lap_index].load(std::memory_order_acquire))
        return std::nullopt;
    // Made afresh and not stored, so the block gains nothing.
    return generated_->generate(lap_index);
}

std::size_t LapTelemetryTable::size() const {
    return generated_ ? generated_->count : laps_.size();
}

const Telemetry& LapTelemetryTable::operator[](std::size_t lap_index) const {
    return generated_ ? generated_->lap(lap_index) : laps_[lap_index];
}

const Telemetry& LapTelemetryTable::at(std::size_t lap_index) const {
    if (lap_index >= size()) {
        throw std::out_of_range("lap " + std::to_string(lap_index) + " of " +
                                std::to_string(size()) + " has no telemetry");
    }
    return (*this)[lap_index];
}

void LapTelemetryTable::make_all() {
    if (!generated_)
        return;
    std::vector<Telemetry> laps;
    laps.reserve(generated_->count);
    // Each lap is made in the shared block and copied out, so the block keeps its laps for any
    // table still sharing it.
    for (std::size_t i = 0; i < generated_->count; ++i)
        laps.push_back(generated_->lap(i));
    laps_ = std::move(laps);
    generated_.reset();
}

Telemetry& LapTelemetryTable::edit(std::size_t lap_index) {
    make_all();
    return laps_[lap_index];
}

void LapTelemetryTable::resize(std::size_t count) {
    make_all();
    laps_.resize(count);
}

void LapTelemetryTable::push_back(Telemetry telemetry) {
    make_all();
    laps_.push_back(std::move(telemetry));
}

void LapTelemetryTable::clear() {
    generated_.reset();
    laps_.clear();
}

bool operator==(const LapTelemetryTable& a, const LapTelemetryTable& b) {
    if (a.size() != b.size())
        return false;
    // Tables sharing one block are equal without making any lap. Otherwise every lap is read,
    // which makes the generated ones.
    if (a.generated_ && a.generated_ == b.generated_)
        return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

}  // namespace tarvella::timing
