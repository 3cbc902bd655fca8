/*
 * Wraps libcurl for HTTP(S). perform runs one request on its own easy handle, sets headers,
 * time-outs, body and callbacks, and turns the curl result into a Response. get repeats perform
 * with doubling waits while is_retryable holds, get_all shares URLs among worker threads that each
 * call get, and post calls perform once. A Transfer on perform's stack is the state shared with
 * the body and progress callbacks. ClientOptions::cancel reaches the transfer through
 * perform_cancellable and the retry wait through sleep_unless_cancelled.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvella::net {

namespace {

// The constructor calls this, so curl's global setup runs once per process, however many clients
// or threads exist, before any easy handle is made.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs a transfer that a stop can end at once. curl_easy_perform would look
// at a progress callback only about once a second while a server stalls, so
// the transfer runs in a multi handle whose wait the stop wakes.
CURLcode perform_cancellable(CURL* curl, const std::stop_token& cancel) {
    // A multi handle that cannot be created, or an easy handle that cannot be added, is reported
    // as CURLE_OUT_OF_MEMORY.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    // This stays as the result when the loop ends because a stop was requested before curl
    // reported the transfer done.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    {
        // If the stop was requested already, the callback runs right here. Its scope ends before
        // the handle is removed and the multi handle freed, so a late stop never wakes a freed
        // handle.
        const std::stop_callback wake(cancel, [m = multi.get()] { curl_multi_wakeup(m); });
        for (bool done = false; !done && !cancel.stop_requested();) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            // Sleeps up to 1000 ms. Socket activity or curl_multi_wakeup from the stop callback
            // ends the wait sooner.
            if (!done && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
    }
    // The easy handle must leave the multi handle before the multi handle is cleaned up, so the
    // caller can still query and free it.
    curl_multi_remove_handle(multi.get(), curl);
    return result;
}

// Lives on perform's stack for one transfer. body points at the Response's body, and progress at
// the caller's callback.
struct Transfer {
    std::string* body = nullptr;
    const ProgressCallback* progress = nullptr;
    std::string url;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_report{};
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    // Every byte is kept. Returning the full count tells curl that the write succeeded.
    transfer->body->append(data, size * count);
    return size * count;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A total of 0 or less means no announced length, so total stays empty. For 1,000,000 bytes after
// 2 s, bytes_per_second is 500,000.
Progress progress_of(const Transfer& transfer, curl_off_t total) {
    Progress p;
    p.url = transfer.url;
    p.bytes = transfer.body->size();
    if (total > 0)
        p.total = static_cast<std::uint64_t>(total);
    const double elapsed = seconds_since(transfer.started);
    p.bytes_per_second = elapsed > 0 ? static_cast<double>(p.bytes) / elapsed : 0.0;
    return p;
}

// Reports at most four times a second per transfer; the final call comes from perform.
int on_progress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->progress == nullptr || !*transfer->progress)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    // last_report starts at the clock's zero point, so the first call always reports. After that,
    // calls closer than 250 ms apart are skipped.
    if (now - transfer->last_report < std::chrono::milliseconds(250))
        return 0;
    transfer->last_report = now;
    (*transfer->progress)(progress_of(*transfer, total));
    return 0;
}

Failure classify(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return Failure::none;
        case CURLE_OPERATION_TIMEDOUT:
            return Failure::timed_out;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Failure::unreachable;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
            return Failure::broken;
        default:
            return Failure::other;
    }
}

}  // namespace

// Cancelled transfers are never retried. A complete answer is retried only for 5xx: 503 gives true
// and 404 gives false.
bool is_retryable(const Response& response) {
    if (response.failure == Failure::cancelled)
        return false;
    if (response.failure == Failure::timed_out || response.failure == Failure::unreachable ||
        response.failure == Failure::broken)
        return true;
    return response.failure == Failure::none && response.status >= 500 && response.status <= 599;
}

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {
    global_init_once();
}

Response HttpClient::perform(const Request& request, const ProgressCallback& progress) const {
    const std::string& url = request.url;
    Response response;
    response.url = url;
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        response.failure = Failure::other;
        response.error = "cannot start a transfer (out of memory?)";
        return response;
    }
    // Checked before any option is set, so a stopped client starts no connection at all.
    if (options_.cancel.stop_requested()) {
        response.failure = Failure::cancelled;
        response.error = "the transfer was cancelled";
        return response;
    }
    CURL* curl = handle.get();
    Transfer transfer;
    transfer.body = &response.body;
    transfer.progress = &progress;
    transfer.url = url;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    // curl_slist_append returns the list head, or null on failure. On failure the old list stays
    // owned and only that header is lost. Otherwise release before reset keeps unique_ptr from
    // freeing the list that grown still heads.
    auto add_header = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown != nullptr) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    if (options_.bearer_token && !options_.bearer_token->empty())
        add_header("Authorization: Bearer " + *options_.bearer_token);
    for (const auto& line : request.headers)
        add_header(line);

    // Curl writes its error text here during the transfer, so the buffer must outlive the perform
    // call below.
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Never hand the token to another host after a redirect.
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
    if (options_.total_timeout.count() > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(options_.total_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The stall limit is whole seconds, at least 1: 30,000 ms gives 30 s and 500 ms gives 1 s.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(options_.stall_timeout.count() / 1000)));
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (request.post_body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.post_body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.post_body->size()));
    }

    // Without a possible stop, the plain blocking call is enough.
    const CURLcode code = options_.cancel.stop_possible()
                              ? perform_cancellable(curl, options_.cancel)
                              : curl_easy_perform(curl);
    response.seconds = seconds_since(transfer.started);
    // A transfer that finished with CURLE_OK as the stop came keeps its real result. Only an
    // unfinished one becomes cancelled.
    response.failure =
        options_.cancel.stop_requested() && code != CURLE_OK ? Failure::cancelled : classify(code);
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    } else {
        // Curl's own detailed text is preferred, with the generic text for the code as a fallback.
        response.error = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        response.body.clear();  // never hand out half a body
    }
    if (response.failure == Failure::cancelled)
        response.error = "the transfer was cancelled";
    // The final report carries done, even on failure. The body was cleared just before, so a
    // failed transfer reports 0 bytes.
    if (progress) {
        curl_off_t total = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        Progress last = progress_of(transfer, total);
        last.done = true;
        progress(last);
    }
    return response;
}

// The mutex and condition variable are local, and the predicate is always false. Only the stop
// token or the end of the wait ends the wait, and a spurious wakeup is waited out.
bool HttpClient::sleep_unless_cancelled(std::chrono::milliseconds wait) const {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, options_.cancel, wait, [] { return false; });
    return !options_.cancel.stop_requested();
}

Response HttpClient::get(const std::string& url, const ProgressCallback& progress) const {
    // With first_backoff 500 ms and retries 3, there are up to 4 attempts, with waits of 500, 1000
    // and 2000 ms between them.
    std::chrono::milliseconds wait = options_.first_backoff;
    const int attempts = 1 + std::max(0, options_.retries);
    Response response;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        response = perform(Request{.url = url, .post_body = std::nullopt, .headers = {}}, progress);
        response.attempts = attempt;
        // The order matters: after the last attempt, or after a result that is not worth retrying,
        // no wait happens.
        if (!is_retryable(response) || attempt == attempts || !sleep_unless_cancelled(wait))
            break;
        wait *= 2;
    }
    return response;
}

std::vector<Response> HttpClient::get_all(const std::vector<std::string>& urls,
                                          const ProgressCallback& progress) const {
    // Sized up front, so each worker writes only its own slot and no lock is needed.
    std::vector<Response> responses(urls.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to exactly one worker, and a worker stops once the counter
        // passes the end.
        for (std::size_t i = next.fetch_add(1); i < urls.size(); i = next.fetch_add(1))
            responses[i] = get(urls[i], progress);
    };
    // The calling thread is one of the workers, so only workers - 1 threads start. With no URLs
    // this is 0, and work returns at once.
    const std::size_t workers =
        std::min<std::size_t>(std::max(1, options_.max_parallel), urls.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back(work);
    work();
    for (auto& thread : threads)
        thread.join();
    return responses;
}

Response HttpClient::post(const std::string& url, const std::string& body,
                          const std::vector<std::string>& headers) const {
    // A single attempt with no progress callback. A POST is never repeated.
    Response response = perform(Request{.url = url, .post_body = body, .headers = headers}, {});
    response.attempts = 1;
    return response;
}

}  // namespace tarvella::net
