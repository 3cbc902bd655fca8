/*
 * Builds and reads the hub's text records. Outgoing messages are built as ordered_json and passed
 * to record, which appends the separator. Incoming frames go through split_records, then
 * parse_record into a HubMessage, then feed_message for feed invocations. parse_utc and format_utc
 * convert feed timestamps between text and seconds as a double, using the civil-date helpers.
 * negotiated_connection_token and url_encode supply the socket URL's query value. Nothing here
 * keeps state except the two topic lists, which are built once on first use.
 */
#include "timing/live/hub_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "timing/civil_date.h"

namespace tarvella::timing::live {

using nlohmann::ordered_json;

// The function-local static is built on the first call and shared after that; C++ makes that first
// initialisation safe across threads.
const std::vector<std::string>& public_topics() {
    static const std::vector<std::string> topics = {
        "Heartbeat",   "ExtrapolatedClock", "SessionInfo",         "SessionStatus", "SessionData",
        "TrackStatus", "LapCount",          "TimingData",          "TimingAppData", "TimingStats",
        "TopThree",    "DriverList",        "RaceControlMessages", "WeatherData"};
    return topics;
}

// These topics are requested only when a token is held; connect_once appends them after the public
// ones.
const std::vector<std::string>& token_topics() {
    static const std::vector<std::string> topics = {
        "CarData.z", "Position.z", "PitStopSeries", "DriverRaceInfo", "ChampionshipPrediction",
        "TeamRadio"};
    return topics;
}

// Linear search over the six names; the string_view compares against each std::string without
// allocating.
bool needs_token(std::string_view topic) {
    const auto& gated = token_topics();
    return std::find(gated.begin(), gated.end(), topic) != gated.end();
}

// Each view points into the caller's frame, so it stays valid only while that buffer lives. For
// example, "a␞␞b␞" gives "a" and "b": the empty piece between the two separators and the empty
// tail are both dropped. A frame with no separator at all comes back as one record.
std::vector<std::string_view> split_records(std::string_view frame) {
    std::vector<std::string_view> records;
    while (!frame.empty()) {
        const auto end = frame.find(kRecordSeparator);
        const std::string_view part = frame.substr(0, end);
        if (!part.empty())
            records.push_back(part);
        if (end == std::string_view::npos)
            break;
        frame.remove_prefix(end + 1);
    }
    return records;
}

std::string record(const ordered_json& message) {
    // ordered_json keeps insertion order, so the keys go out in the order the builders below list
    // them.
    std::string text = message.dump();
    text.push_back(kRecordSeparator);
    return text;
}

std::string handshake_record() {
    return record(ordered_json{{"protocol", "json"}, {"version", 1}});
}

std::string subscribe_record(const std::vector<std::string>& topics, const std::string& id) {
    // ordered_json::array({topics}) wraps the topic list as a single element, so arguments is
    // [[topic, ...]]: one argument, which is the list.
    return record(ordered_json{{"type", 1},
                               {"target", "Subscribe"},
                               {"arguments", ordered_json::array({topics})},
                               {"invocationId", id}});
}

std::string ping_record() {
    return record(ordered_json{{"type", 6}});
}

std::string completion_record(const std::string& id, const ordered_json& result) {
    return record(ordered_json{{"type", 3}, {"invocationId", id}, {"result", result}});
}

std::string feed_record(const std::string& topic, const ordered_json& data,
                        const std::string& timestamp) {
    // The argument order [topic, data, timestamp] is the same order that feed_message reads back
    // by index.
    return record(ordered_json{{"type", 1},
                               {"target", "feed"},
                               {"arguments", ordered_json::array({topic, data, timestamp})}});
}

std::string close_record(const std::optional<std::string>& error, bool allow_reconnect) {
    // The error and allowReconnect keys are written only when set, so a plain close is just
    // {"type":7}.
    ordered_json message{{"type", 7}};
    if (error)
        message["error"] = *error;
    if (allow_reconnect)
        message["allowReconnect"] = true;
    return record(message);
}

std::optional<HubMessage> parse_record(std::string_view text) {
    // With allow_exceptions false, bad JSON becomes a discarded value instead of throwing, and the
    // object check below rejects it together with arrays and scalars.
    ordered_json json = ordered_json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    HubMessage message;
    // A missing or non-integer type leaves the default other. This is how a handshake answer such
    // as {} is read.
    if (auto it = json.find("type"); it != json.end() && it->is_number_integer()) {
        switch (it->get<int>()) {
            case 1:
                message.type = MessageType::invocation;
                break;
            case 3:
                message.type = MessageType::completion;
                break;
            case 6:
                message.type = MessageType::ping;
                break;
            case 7:
                message.type = MessageType::close;
                break;
            default:
                message.type = MessageType::other;
                break;
        }
    }
    if (auto it = json.find("target"); it != json.end() && it->is_string())
        message.target = it->get<std::string>();
    if (auto it = json.find("arguments"); it != json.end() && it->is_array())
        message.arguments = std::move(*it);
    if (auto it = json.find("invocationId"); it != json.end() && it->is_string())
        message.invocation_id = it->get<std::string>();
    if (auto it = json.find("result"); it != json.end())
        message.result = std::move(*it);
    // A non-string error is stored as its JSON text, so an error of {"code":1} becomes the string
    // {"code":1}. An explicit null counts as no error.
    if (auto it = json.find("error"); it != json.end() && !it->is_null())
        message.error = it->is_string() ? it->get<std::string>() : it->dump();
    if (auto it = json.find("allowReconnect"); it != json.end() && it->is_boolean())
        message.allow_reconnect = it->get<bool>();
    return message;
}

std::optional<FeedMessage> feed_message(const HubMessage& message) {
    // Arguments beyond the third are ignored. Both the topic and the timestamp must be strings
    // before anything is read by index.
    if (message.type != MessageType::invocation || message.target != "feed" ||
        !message.arguments.is_array() || message.arguments.size() < 3 ||
        !message.arguments[0].is_string() || !message.arguments[2].is_string())
        return std::nullopt;
    const ordered_json& data = message.arguments[1];
    // The data is an object for plain topics and a string for compressed ones; any other kind
    // drops the message.
    if (!data.is_object() && !data.is_string())
        return std::nullopt;
    const auto utc = parse_utc(message.arguments[2].get_ref<const std::string&>());
    if (!utc)
        return std::nullopt;
    return FeedMessage{message.arguments[0].get<std::string>(), data, *utc};
}

namespace {

// Reads exactly `digits` decimal characters with no sign, so "09" read with digits 2 gives 9. It
// fails if the field runs past the end of the text or holds a non-digit.
bool read_number(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    if (at + digits > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// The fixed-width fields are checked first. The date and time may be separated by either 'T' or a
// space.
std::optional<double> parse_utc(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.f...][Z]
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 19 || !read_number(text, 0, 4, year) || text[4] != '-' ||
        !read_number(text, 5, 2, month) || text[7] != '-' || !read_number(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != ' ') || !read_number(text, 11, 2, hour) ||
        text[13] != ':' || !read_number(text, 14, 2, minute) || text[16] != ':' ||
        !read_number(text, 17, 2, second))
        return std::nullopt;
    // A second of 60 is accepted and simply counts as 60 seconds. The day is checked only against
    // 1..31, not against the month's length.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    double fraction = 0.0;
    // Each fraction digit adds at the next smaller decimal place, so ".25" gives 0.2 + 0.05 =
    // 0.25. A '.' followed by no digits is rejected.
    if (at < text.size() && text[at] == '.') {
        ++at;
        double scale = 0.1;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first)
            return std::nullopt;
    }
    if (at < text.size() && text[at] == 'Z')
        ++at;
    // Only one optional 'Z' may follow. Any other trailing text, such as an offset like +02:00,
    // makes the result absent.
    if (at != text.size())
        return std::nullopt;
    const long long days = days_from_civil(year, month, day);
    // The whole-second total is computed as long long before the fraction is added as a double.
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
}

std::string format_utc(double seconds, int digits) {
    // digits is clamped to 0..7, so scale runs from 1 to 10^7 and always fits in whole_units
    // exactly.
    digits = std::clamp(digits, 0, 7);
    const double scale = std::pow(10.0, digits);
    // Rounding to ticks first lets a carry reach the seconds. With digits 3, 1.9996 rounds to 2000
    // ticks, which gives whole 2 and fraction 0, not "1.1000".
    const long long ticks = std::llround(seconds * scale);
    const long long whole_units = static_cast<long long>(scale);
    long long whole = ticks / whole_units;
    long long fraction = ticks % whole_units;
    // C++ division truncates toward zero, so negatives are floored by hand. For -0.5 s with digits
    // 3: ticks is -500, whole 0 and fraction -500, which become whole -1 and fraction 500. rest is
    // then -1, which becomes 86399 on day -1.
    if (fraction < 0) {
        fraction += whole_units;
        --whole;
    }
    long long days = whole / 86400;
    long long rest = whole % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const DateTime date = civil_from_days(days);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02lld:%02lld:%02lld", date.year, date.month,
                  date.day, rest / 3600, rest / 60 % 60, rest % 60);
    std::string out = text;
    if (digits > 0) {
        // The fraction is zero-padded to exactly `digits` characters, so 5 ticks at digits 3 print
        // as ".005".
        std::snprintf(text, sizeof text, ".%0*lld", digits, fraction);
        out += text;
    }
    return out + "Z";
}

std::optional<std::string> negotiated_connection_token(std::string_view body) {
    // A plain nlohmann::json is used here, since key order does not matter for reading.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find("connectionToken");
    // An empty token is treated as absent, because it could not identify the connection.
    if (it == json.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

std::string url_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reading each char as unsigned keeps bytes above 0x7F positive, so c >> 4 stays within 0..15
    // when indexing hex.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Every other byte becomes '%' plus two uppercase hex digits; a space (0x20) becomes
            // "%20".
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace tarvella::timing::live
