#pragma once
// Where a replay's frames come from, one at a time. A race is ~136,000
// frames of ~20 cars: held whole that is ~140 MB, so a replay reads its
// frames through a store, which may hold all of them (tests, the demo, a live
// session that grows at its end) or decode them from the record file a
// segment at a time into a small cache around the playhead
// (open_race_record_frames in race_record_file.h). No Qt.
//
// Readers bind a frame as `const Frame&` and keep it no longer than the work
// that needs it: a store around the playhead keeps a frame only while its
// segment is one of the last few read (see FrameStore::frame).

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "records/race_record.h"

namespace tarvella {

class FrameStore {
  public:
    virtual ~FrameStore() = default;

    virtual std::size_t size() const = 0;
    bool empty() const { return size() == 0; }

    // Frame `i`, i < size(). The reference stays valid while frames of at
    // most FRAME_STORE_KEPT_SEGMENTS other segments have been read through
    // this call since (a store in memory: for the store's lifetime). Throws
    // ComputedDataFileError (damaged, unreadable) when a file-backed store
    // finds its file changed or damaged.
    virtual const Frame& frame(std::size_t i) const = 0;
    // Frame `i`'s time (Frame::t), i < size(), without decoding its cars
    // where the store can.
    virtual double time(std::size_t i) const { return frame(i).t; }

    // Where the replay plays and how fast, in frames per second of wall time
    // (negative: backwards; 0: paused), so that the frames ahead are decoded
    // before they are needed. A hint only; a store in memory ignores it.
    virtual void play_hint(std::size_t frame, double frames_per_second) const {
        (void)frame;
        (void)frames_per_second;
    }

    // Reads so far whose frame was not decoded yet, so that the reader
    // waited for it (decoded it, or waited for the store's own thread): what
    // prefetching is meant to keep at 0 while playing. 0 for a store in
    // memory.
    virtual std::size_t decode_waits() const { return 0; }
};

// The first frame in [0, last] at which car `code` had come `progress`
// metres (its progress never decreases); absent when it had not by `last`.
// Gaps are seconds, not the race: the search steps back from `last` in
// doubling strides before halving, so it reads the frames near the playhead
// (a store may decode the others from disk).
std::optional<int> first_frame_reaching(const FrameStore& frames, std::string_view code,
                                        float progress, int last);

// Other segments whose frames may be read while a frame returned by
// FrameStore::frame stays valid (a segment is about 2,500 frames of 20 cars).
inline constexpr std::size_t FRAME_STORE_KEPT_SEGMENTS = 1;

// Every frame in memory. Frames may be appended at the end (a live session
// grows there); references to the frames already held stay valid.
class MemoryFrameStore final : public FrameStore {
  public:
    MemoryFrameStore() = default;
    explicit MemoryFrameStore(std::vector<Frame> frames);

    std::size_t size() const override { return frames_.size(); }
    const Frame& frame(std::size_t i) const override { return frames_[i]; }

    void append(Frame frame) { frames_.push_back(std::move(frame)); }

  private:
    std::deque<Frame> frames_;
};

}  // namespace tarvella
