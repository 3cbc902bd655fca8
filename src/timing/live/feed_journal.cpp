#include "timing/live/feed_journal.h"

#include <cmath>

#include "timing/archive/stream_format.h"
#include "timing/live/state_patch.h"

namespace tarvella::timing::live {

using nlohmann::json;

namespace {

bool compressed(const std::string& topic) {
    return topic.size() > 2 && topic.compare(topic.size() - 2, 2, ".z") == 0;
}

// Offsets as the archive writes them: whole milliseconds.
double to_millis(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

}  // namespace

void FeedJournal::on_snapshot(const nlohmann::ordered_json& result) {
    const bool first = snapshots_++ == 0;
    if (!result.is_object())
        return;
    for (const auto& [topic, value] : result.items()) {
        if (value.is_null())
            continue;
        if (compressed(topic)) {
            if (!value.is_string() || first)
                continue;
            const std::string payload = value.dump();
            if (last_batch_[topic] != payload) {
                last_batch_[topic] = payload;
                waiting_.emplace_back(topic, payload);
            }
            continue;
        }
        if (!value.is_object())
            continue;
        json after = json::object();
        archive::apply_patch(after, json::parse(value.dump()));
        json& before = state_[topic];
        if (!before.is_object())
            before = json::object();
        const json patch = state_patch(before, after);
        before = std::move(after);
        if (patch.empty())
            continue;
        if (first)
            write(topic, 0.0, patch.dump());
        else
            waiting_.emplace_back(topic, patch.dump());
        note_session_path(topic);
    }
}

void FeedJournal::on_feed(const FeedMessage& message) {
    if (!origin_)
        origin_ = message.utc;
    const double offset = to_millis(std::max(0.0, message.utc - *origin_));
    write_waiting(offset);
    const std::string payload = message.data.dump();
    if (compressed(message.topic)) {
        if (!message.data.is_string())
            return;
        last_batch_[message.topic] = payload;
    } else {
        if (!message.data.is_object())
            return;
        archive::apply_patch(state_[message.topic], json::parse(payload));
    }
    write(message.topic, offset, payload);
    note_session_path(message.topic);
}

void FeedJournal::on_end() {
    write_waiting(last_offset_.value_or(0.0));
}

void FeedJournal::write(const std::string& topic, double offset, const std::string& payload) {
    recording_.append(topic, offset, payload);
    last_offset_ = std::max(offset, last_offset_.value_or(0.0));
    ++messages_;
}

void FeedJournal::write_waiting(double offset) {
    for (const auto& [topic, payload] : waiting_)
        write(topic, offset, payload);
    waiting_.clear();
}

void FeedJournal::note_session_path(const std::string& topic) {
    if (topic != "SessionInfo" || recording_.folder())
        return;
    const json& info = state_[topic];
    if (const auto it = info.find("Path"); it != info.end() && it->is_string())
        recording_.set_session_path(it->get<std::string>());
}

}  // namespace tarvella::timing::live
