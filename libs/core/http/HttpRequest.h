#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace kor::net {

class HttpRequest;

// Destroys a request made by HttpRequest::Create and gives its storage back (kor::memory::Free).
struct HttpRequestDeleter {
    void operator()(HttpRequest* request) const;
};
using HttpRequestPtr = std::unique_ptr<HttpRequest, HttpRequestDeleter>;

// One HTTP(S) transfer: fill in the address, optional POST body, header lines, user agent and
// time-outs, run it at once (Perform) or on the default thread pool (StartGet, StartPost), then
// read the status, body, content type or redirect location once GetState says it has finished.
//
// While the state is kRunning only GetState (and the progress counts) may be read; everything else
// is final once the state is kDone or kFailed. A finished request may be started again: results are
// overwritten, except that the body and the response header bytes are appended to (empty them
// first). Requests are made only while an HttpLibraryScope exists.
//
// Only http and https addresses are fetched; certificates are checked. Redirects are followed (at
// most kMaxRedirects) only to https addresses, or to http on this machine (localhost, 127.0.0.0/8,
// [::1]); a redirect elsewhere fails the request without contacting the target. Authorization and
// Cookie header lines are not carried to another host.
class HttpRequest {
public:
    enum State : std::int32_t { kIdle = 0, kDone = 1, kFailed = 2, kRunning = 3 };
    static constexpr int kMaxRedirects = 10;

    // zeroPadCount zero bytes are appended to a successful body that has a content type.
    explicit HttpRequest(std::uint64_t zeroPadCount = 0);
    // Owner's thread. Aborts a running transfer and returns once the pool thread is done with it.
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // A request (zero-pad count 0) in storage from the calling thread's pools; the pointer destroys
    // it and frees the storage, on the same thread.
    static HttpRequestPtr Create();

    // Settings, owner's thread, before starting.
    void SetUrl(std::string url) { m_url = std::move(url); }
    // Makes the request a POST of the body (an empty body too).
    void SetPostBody(std::string body)
    {
        m_postBody = std::move(body);
        m_isPost = true;
    }
    // Empty sends no User-Agent line of the request's own.
    void SetUserAgent(std::string userAgent) { m_userAgent = std::move(userAgent); }
    // An empty user makes the transfer use no proxy at all.
    void SetProxy(std::string user, std::string password);
    // Abort when no new byte arrives for longer than this; 0 never.
    void SetStallTimeout(std::int32_t seconds) { m_stallTimeout = seconds; }
    // Limit for the whole transfer (10 by default); 0 none.
    void SetTotalTimeout(std::int32_t seconds) { m_totalTimeout = seconds; }
    void SetFollowRedirects(bool follow) { m_followRedirects = follow; }
    // The most body bytes one response may bring; past it the transfer is aborted and fails (also
    // at once when the response announces a longer body). 0, the default: no limit.
    void SetMaxBodyBytes(std::uint64_t bytes) { m_maxBodyBytes = bytes; }
    // Appends the header line "name: value". False, adding nothing, when either holds a line break
    // or a zero byte.
    bool AddHeader(const char* name, const char* value);

    // Runs the transfer on the calling thread; the state becomes kDone or kFailed at its end.
    void Perform();
    // Owner's thread, not while running. Stores the address (and body), sets kRunning and runs
    // Perform on the default thread pool.
    void StartGet(const char* url);
    // A POST even when the body is empty (a call whose meaning is all in its headers).
    void StartPost(const char* url, const char* body);

    // Any thread.
    State GetState() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
    std::uint64_t GetReceivedCount() const { return m_received.load(std::memory_order_relaxed); }
    std::uint64_t GetExpectedTotal() const { return m_expected.load(std::memory_order_relaxed); }

    // Results, once finished.
    std::int32_t GetStatus() const { return m_status; }
    // The library's result of the transfer (0 when the exchange itself succeeded).
    std::int32_t GetResultCode() const { return m_resultCode; }
    const std::vector<std::uint8_t>& GetBody() const { return m_body; }
    std::vector<std::uint8_t>& Body() { return m_body; }
    const std::vector<std::uint8_t>& GetResponseHeaders() const { return m_responseHeaders; }
    std::vector<std::uint8_t>& ResponseHeaders() { return m_responseHeaders; }
    // Content type of a 2xx response; empty when none.
    const std::string& GetContentType() const { return m_contentType; }
    // Target of a 3xx response that was not followed; empty when none.
    const std::string& GetRedirectLocation() const { return m_redirectLocation; }
    // "Error" after a failed transfer (not after an HTTP error status).
    const std::string& GetErrorText() const { return m_errorText; }
    // Why a failed transfer failed, in the library's own words ("Couldn't connect to server ...",
    // "Operation timed out ...") or ours for the body limit and the stall rule; empty after a
    // transfer that got an answer (whatever its status).
    const std::string& GetTransportError() const { return m_transportError; }
    // The total time-out ended the transfer.
    bool HasTimedOut() const { return m_timedOut; }
    const std::string& GetUrl() const { return m_url; }

private:
    struct Transfer;
    friend struct Transfer;

    void Finish(State state) { m_state.exchange(state, std::memory_order_acq_rel); }
    void Start(const char* url, const char* body);

    std::atomic<std::int32_t> m_state{kIdle};
    std::string m_url;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    std::string m_userAgent;
    std::vector<std::string> m_headerLines;
    std::vector<std::uint8_t> m_body;
    std::vector<std::uint8_t> m_responseHeaders;
    std::uint64_t m_zeroPadCount;
    std::string m_contentType;
    std::string m_redirectLocation;
    std::string m_errorText;
    std::string m_transportError;
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_expected{0};
    std::int32_t m_stallTimeout = 0;
    std::int32_t m_totalTimeout = 10;
    bool m_timedOut = false;
    bool m_followRedirects = true;
    std::uint64_t m_maxBodyBytes = 0;
    std::uint64_t m_responseBodyBytes = 0;  // of the current response
    bool m_bodyTooLarge = false;            // the body limit ended this transfer
    std::uint64_t m_progressClock = 0;  // monotonic milliseconds when bytes last arrived
    bool m_stalled = false;             // the stall rule ended this transfer
    std::atomic<bool> m_abort{false};   // set by the destructor
    std::int32_t m_status = 0;
    std::int32_t m_resultCode = 0;
    std::future<void> m_job;
    std::string m_postBody;
    bool m_isPost = false;
};

// Owns libcurl's process-wide state: construction initialises it, destruction cleans it up (the
// library counts, so only the last clean-up releases anything). Main thread.
class HttpLibraryScope {
public:
    HttpLibraryScope();
    ~HttpLibraryScope();
    HttpLibraryScope(const HttpLibraryScope&) = delete;
    HttpLibraryScope& operator=(const HttpLibraryScope&) = delete;
};

}  // namespace kor::net
