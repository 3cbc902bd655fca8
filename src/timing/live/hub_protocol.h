#pragma once
// The live-timing hub's wire protocol, without any I/O: JSON hub messages
// each ending with the record separator 0x1E, several to a WebSocket frame.
//
// The client's side: the handshake {"protocol":"json","version":1}, then
// Subscribe (type 1, target "Subscribe", the topic list as the only
// argument); the server answers with a completion (type 3) whose `result`
// maps each topic to its full state, then sends `feed` invocations (type 1,
// arguments [topic, data, UTC timestamp]) and pings (type 6) until a close
// (type 7). Unknown types are ignored. Pure, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvella::timing::live {

inline constexpr char kRecordSeparator = '\x1e';

// Topics anyone may read, and those the feed gives only with the user's
// subscription token (it leaves them out, silently, without one).
const std::vector<std::string>& public_topics();
const std::vector<std::string>& token_topics();
bool needs_token(std::string_view topic);

// The records of one frame, empty ones dropped.
std::vector<std::string_view> split_records(std::string_view frame);

// A record: the JSON text followed by the separator.
std::string record(const nlohmann::ordered_json& message);
std::string handshake_record();
std::string subscribe_record(const std::vector<std::string>& topics, const std::string& id);
std::string ping_record();
std::string completion_record(const std::string& id, const nlohmann::ordered_json& result);
std::string feed_record(const std::string& topic, const nlohmann::ordered_json& data,
                        const std::string& timestamp);
std::string close_record(const std::optional<std::string>& error, bool allow_reconnect);

enum class MessageType { invocation = 1, completion = 3, ping = 6, close = 7, other = 0 };

struct HubMessage {
    MessageType type = MessageType::other;
    std::string target;                // invocations
    nlohmann::ordered_json arguments;  // invocations: an array
    std::string invocation_id;         // completions (and client invocations)
    nlohmann::ordered_json result;     // completions
    std::optional<std::string> error;  // completions, closes, handshake answers
    bool allow_reconnect = false;      // closes
};

// Absent when the record is not a JSON object. A handshake answer ({} or
// {"error": ...}) has no type and reads as `other` with `error` set or not.
std::optional<HubMessage> parse_record(std::string_view text);

// One feed message: the topic, its data (an object, or for a compressed
// topic the quoted base64 string) and the time it was sent.
struct FeedMessage {
    std::string topic;
    nlohmann::ordered_json data;
    double utc = 0.0;  // seconds since 1970-01-01 UTC
};
// Absent unless `message` is a well-formed `feed` invocation.
std::optional<FeedMessage> feed_message(const HubMessage& message);

// "2025-05-03T15:30:00.1234567Z" (any number of fraction digits, the "Z"
// optional) -> seconds since 1970-01-01 UTC; absent when malformed.
std::optional<double> parse_utc(std::string_view text);
// Seconds since 1970-01-01 UTC -> "YYYY-MM-DDTHH:MM:SS.fffZ" with `digits`
// fraction digits (3 or 7, as the feed sends both).
std::string format_utc(double seconds, int digits = 3);

// The connection token of a negotiate answer; absent when the answer is not
// JSON or has none (an {"error": ...} answer among them).
std::optional<std::string> negotiated_connection_token(std::string_view body);

// Text safe inside a URL query value (RFC 3986 unreserved kept).
std::string url_encode(std::string_view text);

}  // namespace tarvella::timing::live
