/*
 * These tests cover the hub's text protocol. Frames are split on the 0x1E separator into JSON
 * records, and each record is parsed into a typed message. Feed invocations are read further into
 * a topic, a data object and UTC seconds. The tests also check feed timestamps both ways, the
 * client's handshake, subscribe and ping records byte for byte, and reading the connection token
 * from a negotiate answer with its percent-encoding for a URL.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timing/live/hub_protocol.h"

namespace tarvella::timing::live {
namespace {

// Empty records between separators are dropped, a final record without its separator is kept, and
// an empty frame yields no records.
TEST(HubProtocol, SplitsFramesIntoRecords) {
    const struct {
        std::string frame;
        std::vector<std::string> records;
    } cases[] = {
        {"{}\x1e", {"{}"}},
        {"{\"type\":6}\x1e{\"type\":1}\x1e", {"{\"type\":6}", "{\"type\":1}"}},
        {"\x1e\x1e{\"a\":1}\x1e", {"{\"a\":1}"}},
        {"{\"a\":1}", {"{\"a\":1}"}},  // a last record without its separator
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto records = split_records(c.frame);
        // The records are copied into strings before comparing, since split_records returns its
        // own range type.
        EXPECT_EQ(std::vector<std::string>(records.begin(), records.end()), c.records) << c.frame;
    }
}

TEST(HubProtocol, ReadsEveryMessageKind) {
    // A feed invocation's arguments are topic, data and time, in that order. utc is seconds since
    // the epoch, fraction kept.
    const auto feed = parse_record(
        R"({"type":1,"target":"feed","arguments":["TrackStatus",{"Status":"4"},"2025-05-03T16:00:01.5Z"]})");
    ASSERT_TRUE(feed);
    const auto message = feed_message(*feed);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->topic, "TrackStatus");
    EXPECT_EQ(message->data["Status"], "4");
    EXPECT_DOUBLE_EQ(message->utc, 1746288001.5);

    const auto completion =
        parse_record(R"({"type":3,"invocationId":"0","result":{"Heartbeat":{}}})");
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->type, MessageType::completion);
    EXPECT_EQ(completion->invocation_id, "0");
    EXPECT_TRUE(completion->result.contains("Heartbeat"));

    const auto close =
        parse_record(R"({"type":7,"error":"Server shutting down","allowReconnect":true})");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->type, MessageType::close);
    EXPECT_EQ(close->error, "Server shutting down");
    EXPECT_TRUE(close->allow_reconnect);

    // A record with no "type" is classed as other but keeps its error. This is how a refused
    // handshake is read.
    const auto handshake_error = parse_record(R"({"error":"Unauthorized"})");
    ASSERT_TRUE(handshake_error);
    EXPECT_EQ(handshake_error->type, MessageType::other);
    EXPECT_EQ(handshake_error->error, "Unauthorized");

    // An unknown type is still parsed, as other. Only text that is not JSON gives no record.
    EXPECT_EQ(parse_record(R"({"type":9})")->type, MessageType::other);
    EXPECT_FALSE(parse_record("not json"));
    // A feed whose data is neither an object nor a compressed string, or
    // whose time is unreadable, is not a feed message.
    EXPECT_FALSE(feed_message(*parse_record(
        R"({"type":1,"target":"feed","arguments":["TimingData",5,"2025-05-03T16:00:01Z"]})")));
    EXPECT_FALSE(feed_message(
        *parse_record(R"({"type":1,"target":"feed","arguments":["TimingData",{},"yesterday"]})")));
}

// Any number of fraction digits is accepted, and the trailing Z is optional. A dot with no digits,
// month 13, a space instead of T, and text after Z are each rejected.
TEST(HubProtocol, ReadsFeedTimesWithAnyFraction) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"2025-05-03T16:00:00Z", 1746288000.0},
        {"2025-05-03T16:00:00.663Z", 1746288000.663},
        {"2025-05-03T16:00:00.3884546Z", 1746288000.3884546},
        {"2025-05-03T16:00:00", 1746288000.0},  // race control's form, no zone
        {"1970-01-01T00:00:00Z", 0.0},
        {"2025-05-03T16:00:00.Z", std::nullopt},
        {"2025-13-03T16:00:00Z", std::nullopt},
        {"2025-05-03 16:00", std::nullopt},
        {"2025-05-03T16:00:00Zjunk", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto seconds = parse_utc(c.text);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-6) << c.text;
        }
    }
    // With 0 digits the .125 is dropped, so parsing gives the whole second. With 3 or 7 digits it
    // survives exactly.
    for (int digits : {0, 3, 7}) {
        const double t = 1746288000.125;
        EXPECT_NEAR(*parse_utc(format_utc(t, digits)), digits == 0 ? 1746288000.0 : t, 1e-6);
    }
    EXPECT_EQ(format_utc(1746288000.125, 7), "2025-05-03T16:00:00.1250000Z");
}

TEST(HubProtocol, WritesTheClientsRecords) {
    // Every record the client writes ends with the 0x1E separator.
    EXPECT_EQ(handshake_record(), "{\"protocol\":\"json\",\"version\":1}\x1e");
    EXPECT_EQ(subscribe_record({"Heartbeat", "TimingData"}, "0"),
              "{\"type\":1,\"target\":\"Subscribe\",\"arguments\":[[\"Heartbeat\",\"TimingData\"]],"
              "\"invocationId\":\"0\"}\x1e");
    EXPECT_EQ(ping_record(), "{\"type\":6}\x1e");
}

TEST(HubProtocol, ReadsTheNegotiateAnswer) {
    EXPECT_EQ(negotiated_connection_token(
                  R"({"negotiateVersion":1,"connectionId":"a","connectionToken":"b c"})"),
              "b c");
    // Only a JSON answer with a non-empty connectionToken yields a token.
    EXPECT_FALSE(negotiated_connection_token(R"({"error":"Negotiate failed"})"));
    EXPECT_FALSE(negotiated_connection_token("<html>"));
    EXPECT_FALSE(negotiated_connection_token(R"({"connectionToken":""})"));
    // A space becomes %20, not +. '/', '+' and '=' are escaped, and é is encoded as its two UTF-8
    // bytes.
    EXPECT_EQ(url_encode("b c/+=é"), "b%20c%2F%2B%3D%C3%A9");
}

}  // namespace
}  // namespace tarvella::timing::live
