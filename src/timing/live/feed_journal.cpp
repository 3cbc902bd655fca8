#include "timing/live/feed_journal.h"

#include <algorithm>
#include <cmath>

#include "timing/archive/stream_format.h"
#include "timing/live/state_patch.h"

namespace tarvella::timing::live {

using nlohmann::json;

namespace {

bool compressed(const std::string& topic) {
    return topic.size() > 2 && topic.compare(topic.size() - 2, 2, ".z") == 0;
}

// Live messages held, at most, while waiting for a batch of car samples to
// put the live lines on the archive's clock (a few seconds of the feed).
constexpr std::size_t kMostHeldForClock = 500;

// Offsets as the archive writes them: whole milliseconds.
double to_millis(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

// The archive's offset 0 in UTC from a batch of car samples that came both
// live and in the archive (a batch's text is unique): exact, where the
// samples' own stamps only bound it. Absent without such a batch.
std::optional<double> matched_origin(
    const archive::TopicTexts& past,
    const std::vector<std::variant<nlohmann::ordered_json, FeedMessage>>& held) {
    std::map<std::string, archive::SplitStream> streams;
    for (const auto& event : held) {
        const auto* message = std::get_if<FeedMessage>(&event);
        if (message == nullptr || !compressed(message->topic) || !message->data.is_string())
            continue;
        const auto text = past.find(message->topic);
        if (text == past.end())
            continue;
        auto stream = streams.find(message->topic);
        if (stream == streams.end())
            stream = streams.emplace(message->topic, archive::split_stream(text->second)).first;
        const std::string payload = message->data.dump();
        for (const archive::StreamLine& line : stream->second.lines) {
            if (line.payload == payload)
                return to_millis(message->utc - line.offset);
        }
    }
    return std::nullopt;
}

// The size of a message's text, as held: a batch's text or the JSON's.
std::size_t text_size(const nlohmann::ordered_json& data) {
    return data.is_string() ? data.get_ref<const std::string&>().size() : data.dump().size();
}

}  // namespace

void FeedJournal::on_snapshot(const nlohmann::ordered_json& result) {
    if (awaiting_past_ && hold(text_size(result))) {
        held_.emplace_back(result);
        return;
    }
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
    if (awaiting_past_ && hold(message.topic.size() + text_size(message.data))) {
        held_.emplace_back(message);
        settle_past();
        return;
    }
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
    if (awaiting_past_) {
        ending_ = true;
        if (!past_settled_)
            past_.reset();
        past_settled_ = true;
        settle_past();
        if (awaiting_past_) {
            // No word came after the join: there is no time to cut the past at.
            past_.reset();
            settle_past();
        }
    }
    write_waiting(last_offset_.value_or(0.0));
}

void FeedJournal::expect_past(std::size_t most_held_bytes) {
    if (snapshots_ == 0 && messages_ == 0) {
        awaiting_past_ = true;
        most_held_bytes_ = most_held_bytes;
    }
}

bool FeedJournal::hold(std::size_t bytes) {
    if (bytes <= most_held_bytes_ && held_bytes_ <= most_held_bytes_ - bytes) {
        held_bytes_ += bytes;
        return true;
    }
    // The past would cost more than it is worth holding the live edge for:
    // start at the join with what is held.
    held_too_much_ = true;
    past_.reset();
    past_settled_ = true;
    settle_past();
    return false;
}

void FeedJournal::on_past(archive::TopicTexts past, double origin_utc) {
    if (held_too_much_)
        return;
    past_ = std::move(past);
    past_origin_ = origin_utc;
    past_settled_ = true;
    settle_past();
}

void FeedJournal::on_no_past() {
    if (held_too_much_)
        return;
    past_.reset();
    past_settled_ = true;
    settle_past();
}

void FeedJournal::settle_past() {
    if (!awaiting_past_ || !past_settled_)
        return;
    if (past_) {
        // The join is the first feed message after the first snapshot: the
        // snapshot holds what came before it.
        const FeedMessage* join = nullptr;
        bool snapshot_seen = false;
        for (const auto& event : held_) {
            if (std::holds_alternative<nlohmann::ordered_json>(event))
                snapshot_seen = true;
            else if (snapshot_seen) {
                join = &std::get<FeedMessage>(event);
                break;
            }
        }
        if (join == nullptr)
            return;  // wait for it
        const auto matched = matched_origin(*past_, held_);
        const bool batch_held = std::any_of(held_.begin(), held_.end(), [](const auto& event) {
            const auto* message = std::get_if<FeedMessage>(&event);
            return message != nullptr && compressed(message->topic);
        });
        if (!matched && !batch_held && held_.size() < kMostHeldForClock && !ending_)
            return;  // a batch of samples fixes the clock better: wait a moment for one
        const double origin = matched.value_or(past_origin_);
        if (write_past(*past_, join->utc - origin)) {
            origin_ = origin;
            joined_with_past_ = true;
        }
        past_.reset();
    }
    awaiting_past_ = false;
    auto held = std::move(held_);
    held_.clear();
    held_bytes_ = 0;
    for (const auto& event : held) {
        if (const auto* snapshot = std::get_if<nlohmann::ordered_json>(&event))
            on_snapshot(*snapshot);
        else
            on_feed(std::get<FeedMessage>(event));
    }
}

bool FeedJournal::write_past(const archive::TopicTexts& past, double join_offset) {
    // Lines the snapshot already holds: strictly before the join, on whole
    // milliseconds as both clocks are written.
    const double cut = to_millis(join_offset);
    std::map<std::string, archive::SplitStream> streams;
    bool any = false;
    for (const auto& [topic, text] : past) {
        archive::SplitStream& stream = streams[topic] = archive::split_stream(text);
        any =
            any || std::any_of(stream.lines.begin(), stream.lines.end(),
                               [&](const archive::StreamLine& line) { return line.offset < cut; });
    }
    if (!any)
        return false;
    for (const auto& [topic, stream] : streams) {
        for (const archive::StreamLine& line : stream.lines) {
            if (line.offset >= cut)
                continue;
            const std::string payload(line.payload);
            if (compressed(topic)) {
                last_batch_[topic] = payload;
            } else {
                const json patch = json::parse(payload, nullptr, false);
                if (!patch.is_object())
                    continue;  // a broken line, as the archive's readers skip it
                archive::apply_patch(state_[topic], patch);
            }
            write(topic, line.offset, payload);
        }
        note_session_path(topic);
    }
    // The held snapshot is merged into the archive's state as a later one.
    snapshots_ = 1;
    return true;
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
