#pragma once
// The per-lap telemetry of a session: entry i belongs to laps[i]. It reads
// like a const std::vector<Telemetry>.
//
// A source either fills it up front (from downloaded streams) or gives it a
// generator that makes a lap's samples the first time anyone reads them (the
// demo simulator, whose samples are a pure function of the lap). A race's
// samples are ~50 MB, and a viewer that finds its prepared record on disk
// reads none of them; qualifying is loaded for one lap of the map.
//
// Threads: const reads are safe from several threads at once; a generated lap
// is made exactly once and kept for the table's lifetime (copies share what
// was made). A generator that throws leaves that lap unmade, and the next
// read tries again. The editing calls (non-const) are for the source that
// fills the table, before anyone reads it; on a generated table they first
// make every lap, so the table then holds plain values.

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "timing/telemetry.h"

namespace tarvella::timing {

class LapTelemetryTable {
  public:
    using Generator = std::function<Telemetry(std::size_t lap_index)>;

    LapTelemetryTable() = default;
    // A filled table.
    LapTelemetryTable(std::vector<Telemetry> laps) : laps_(std::move(laps)) {}
    // `count` laps made on first read by `generate`, which must give the same
    // samples whenever it is asked and may be called from any thread.
    static LapTelemetryTable generated(std::size_t count, Generator generate);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Telemetry& operator[](std::size_t lap_index) const;
    // Throws std::out_of_range.
    const Telemetry& at(std::size_t lap_index) const;

    // Lap `lap_index`'s samples made afresh when the table makes its laps
    // on first read and has not kept this one yet; absent otherwise (read it
    // with operator[]). For a builder that reads each lap once into a copy
    // of its own, so that the race's samples are not held twice. Throws
    // std::out_of_range.
    std::optional<Telemetry> make_unkept(std::size_t lap_index) const;

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Telemetry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Telemetry*;
        using reference = const Telemetry&;

        const_iterator() = default;
        const_iterator(const LapTelemetryTable* table, std::size_t at) : table_(table), at_(at) {}
        reference operator*() const { return (*table_)[at_]; }
        pointer operator->() const { return &(*table_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

      private:
        const LapTelemetryTable* table_ = nullptr;
        std::size_t at_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Editing, for the source that fills the table. (Reads never edit: there
    // is no non-const operator[], so reading a non-const table makes nothing.)
    Telemetry& edit(std::size_t lap_index);
    void resize(std::size_t count);
    void push_back(Telemetry telemetry);
    void clear();

    // Equal when every lap's samples are equal (generated laps are made).
    friend bool operator==(const LapTelemetryTable& a, const LapTelemetryTable& b);

  private:
    struct GeneratedLaps;
    // Makes every generated lap and keeps them as plain values.
    void make_all();

    std::vector<Telemetry> laps_;
    std::shared_ptr<GeneratedLaps> generated_;  // set only for a generated table
};

}  // namespace tarvella::timing
