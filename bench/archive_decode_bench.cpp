// Archive source figures on a full-size race read from cached files: the real
// Baku 2018 race streams (51 laps, 20 cars, ~2 h) from the recorded data, with
// CarData.z/Position.z generated for every lap in the archive's shape (the
// recordings lack them). Prints `name: value unit` lines; medians of 3 runs.
//
//   archive_decode_bench [testdata folder]
//
// Targets: decode + build the session and the race record < 3 s on 2 cores,
// peak memory < 600 MB. Also compares simdjson with nlohmann::json on the
// decoded car-data text.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/race_telemetry.h"
#include "timing/archive/car_streams.h"
#include "timing/archive/session_builder.h"
#include "timing/archive/stream_format.h"
#include "timing_archive/synthetic_telemetry.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvella;
using namespace tarvella::timing::archive;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of this process so far (all threads).
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are added field by field, whole seconds first and then microseconds
    // scaled by 1e-6. For example, 1 s 600000 us of user time and 0 s 500000 us of system time
    // give 1 + 1.1 = 2.1 s.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The vector is taken by value, so sorting leaves the caller's order alone. With three runs it
// returns the middle value, v[1]. It needs at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name, value, unit);
    // Flushing at once means no report line is still buffered when main forks, so a child cannot
    // carry a copy of it.
    std::fflush(stdout);
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as raw bytes. The extra parentheses make the first iterator an argument
    // rather than part of a function declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same decoding as decode_car_data, with nlohmann::json: the comparison.
std::size_t decode_car_data_nlohmann(const std::string& stream) {
    std::size_t samples = 0;
    // Each stream line's payload is decompressed and then parsed. With exceptions turned off, a
    // line that fails to parse comes back discarded and is skipped.
    for (const StreamLine& line : split_stream(stream).lines) {
        const auto doc =
            nlohmann::json::parse(decode_compressed_payload(line.payload), nullptr, false);
        if (doc.is_discarded())
            continue;
        for (const auto& entry : doc["Entries"]) {
            const auto utc = parse_utc(entry["Utc"].get<std::string>());
            for (const auto& [number, car] : entry["Cars"].items()) {
                CarSample sample;
                // An entry whose Utc cannot be parsed gets time 0 rather than being dropped.
                sample.utc = utc.value_or(0);
                for (const auto& [channel, value] : car["Channels"].items()) {
                    if (channel == "2")
                        sample.speed = value.get<float>();
                }
                // A car counts only when its speed ends up non-negative. The total is checked
                // against sample_count of the simdjson decode in main.
                samples += sample.speed >= 0 ? 1 : 0;
            }
        }
    }
    return samples;
}

std::size_t sample_count(const DecodedStream<CarSample>& decoded) {
    std::size_t n = 0;
    for (const auto& [car, samples] : decoded.by_car)
        n += samples.size();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path testdata = argc > 1 ? fs::path(argv[1]) : fs::path(TARVELLA_TESTDATA_DIR);
    const fs::path race =
        testdata / "timing-archive/static/2018/2018-04-29_Azerbaijan_Grand_Prix/2018-04-29_Race";
    if (!fs::is_directory(race)) {
        std::printf("skipped: no recorded race under %s\n", race.string().c_str());
        return 0;
    }
    TopicTexts topics;
    for (const auto& entry : fs::directory_iterator(race)) {
        std::string name = entry.path().filename().string();
        // Every file name loses as many trailing characters as ".jsonStream" has, so
        // "TimingData.jsonStream" becomes the topic "TimingData".
        name = name.substr(0, name.size() - std::string(".jsonStream").size());
        topics[name] = read(entry.path());
    }
    BuildContext context;
    context.year = 2018;
    context.kind = SessionKind::Race;
    context.event.EventName = "Azerbaijan Grand Prix";
    context.event.RoundNumber = 4;
    BuildReport plain_report;
    // The session built without car streams is used only to synthesize CarData.z and Position.z.
    // Once they are added to topics, each timed build below decodes them too.
    const auto plain = build_session(topics, context, plain_report);
    const auto generated = testing::synthesize_telemetry(*plain);
    topics["CarData.z"] = generated.car_data;
    topics["Position.z"] = generated.position;
    report("cardata_stream_size", static_cast<double>(generated.car_data.size()) / 1e6, "MB");
    report("position_stream_size", static_cast<double>(generated.position.size()) / 1e6, "MB");

    // Decode and build, each run in a child process so that its peak memory is its own.
    std::vector<double> session_s, record_s, rates, peaks, session_cpu;
    // Each run is forked, so the child's ru_maxrss returned by wait4 is the peak of that run alone
    // and not of the parent's earlier build.
    for (int run = 0; run < 3; ++run) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            const auto start = Clock::now();
            const double cpu_start = cpu_seconds();
            BuildReport build_report;
            const auto session = build_session(topics, context, build_report);
            const double built = seconds_since(start);
            const double built_cpu = cpu_seconds() - cpu_start;
            const RaceRecord record = build_race_record(*session, 2);
            const double total = seconds_since(start);
            // The slots sent back hold the session build's wall seconds, the total with the
            // record, the parse rate and the build's CPU seconds. For example, 150 MB of stream
            // text built in 2.5 s gives 60 MB/s.
            double out[4] = {built, total,
                             static_cast<double>(build_report.stream_bytes) / 1e6 / built,
                             built_cpu};
            // An empty record is reported as a total of -1 s, so a failed build shows up in the
            // figures.
            if (record.frames.empty())
                out[1] = -1;
            (void)!write(pipe_fds[1], out, sizeof out);
            // _exit leaves the child without running exit handlers or flushing the parent's copied
            // stdio buffers.
            _exit(0);
        }
        close(pipe_fds[1]);
        // Zeroed first, so a short or failed read reports zeros instead of garbage.
        double in[4] = {0, 0, 0, 0};
        (void)!read(pipe_fds[0], in, sizeof in);
        close(pipe_fds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        session_s.push_back(in[0]);
        record_s.push_back(in[1]);
        rates.push_back(in[2]);
        session_cpu.push_back(in[3]);
        // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MB.
        peaks.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    report("decode_and_build_session", median(session_s), "s");
    report("decode_and_build_session_cpu", median(session_cpu), "s");
    report("decode_build_session_and_race_record", median(record_s), "s");
    report("stream_text_parsed_rate", median(rates), "MB/s");
    report("peak_memory_decode_and_build", median(peaks), "MB");

    // Parsers side by side on the same car-data stream.
    std::vector<double> simd_s, nlohmann_s;
    std::size_t decoded_bytes = 0;
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        const auto decoded = decode_car_data(generated.car_data);
        simd_s.push_back(seconds_since(start));
        // The parsed byte count from the last run serves as the size for both parsers' rates.
        decoded_bytes = decoded.bytes_parsed;
        start = Clock::now();
        const std::size_t samples = decode_car_data_nlohmann(generated.car_data);
        nlohmann_s.push_back(seconds_since(start));
        // Each run cross-checks the two decoders on the same text. A mismatch is only written to
        // stderr; the timings are still reported.
        if (samples != sample_count(decoded))
            std::fprintf(stderr, "parsers disagree: %zu vs %zu samples\n", samples,
                         sample_count(decoded));
    }
    report("cardata_decode_simdjson", median(simd_s), "s");
    report("cardata_decode_nlohmann", median(nlohmann_s), "s");
    // Both rates divide the same simdjson byte count by each parser's median time, so the two
    // figures are directly comparable.
    report("cardata_json_rate_simdjson", static_cast<double>(decoded_bytes) / 1e6 / median(simd_s),
           "MB/s");
    report("cardata_json_rate_nlohmann",
           static_cast<double>(decoded_bytes) / 1e6 / median(nlohmann_s), "MB/s");
    return 0;
}
