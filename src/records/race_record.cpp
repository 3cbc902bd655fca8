#include "records/race_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace tarvella {

namespace {

// The process's driver codes: index 0 is the empty code. Slots are written
// once, before their index is handed out, and never move, so reading a code
// needs no lock.
class CodeTable {
  public:
    static constexpr std::size_t kCapacity = 65536;

    std::uint16_t index_of(std::array<char, 4> chars) {
        std::uint32_t key = 0;
        std::memcpy(&key, chars.data(), sizeof key);
        if (key == 0)
            return 0;
        const std::lock_guard lock(mutex_);
        const auto [it, inserted] = index_.try_emplace(key, static_cast<std::uint16_t>(used_));
        if (inserted) {
            if (used_ == kCapacity) {
                index_.erase(it);
                throw std::length_error("too many different driver codes");
            }
            codes_[used_++] = chars;
        }
        return it->second;
    }

    std::string_view view(std::uint16_t index) const {
        const auto& chars = codes_[index];
        return {chars.data(), std::strlen(chars.data())};
    }

  private:
    std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::uint16_t> index_;
    std::size_t used_ = 1;
    std::array<std::array<char, 4>, kCapacity> codes_{};
};

CodeTable& code_table() {
    static CodeTable table;
    return table;
}

}  // namespace

DriverCode::DriverCode(std::string_view code) {
    std::array<char, 4> chars{};
    const auto n = std::min<std::size_t>(code.size(), chars.size() - 1);
    std::copy_n(code.data(), n, chars.data());
    // A NUL inside the text ends the code, as it always has.
    std::fill(std::find(chars.begin(), chars.end(), '\0'), chars.end(), '\0');
    index_ = code_table().index_of(chars);
}

std::string_view DriverCode::view() const {
    return code_table().view(index_);
}

int leader_lap(const Frame& frame) {
    return frame.drivers.empty() ? std::max(1, frame.lap)
                                 : std::max<int>(1, frame.drivers.front().lap);
}

const DriverEntry* Frame::driver(std::string_view code) const {
    for (const auto& entry : drivers) {
        if (entry.code.view() == code)
            return &entry;
    }
    return nullptr;
}

}  // namespace tarvella
