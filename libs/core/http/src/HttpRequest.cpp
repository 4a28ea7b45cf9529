// The HTTP request object over libcurl.
//
// Sections: construction and settings; starting; one transfer (options, the run loop with its abort
// and stall checks, redirects); results.

#include "core/http/HttpRequest.h"

#include "core/Time.h"
#include "core/log/Logger.h"
#include "core/threadpool/ThreadPool.h"
#include "heap/Assert.h"
#include "heap/Memory.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>

namespace kor::net {

namespace {

// The run loop wakes at least this often to see an abort or a stall, so destruction never waits
// for the library's own (about once a second) progress calls.
constexpr int kPollMilliseconds = 50;

void LogWarning(const std::string& text) { core::Logger::Get().Write("HttpRequest: " + text, 3); }

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// The parts of an address that decide where it goes; empty strings when it does not parse.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    // All three parts must match, so a change of scheme or port alone makes another origin; Run
    // uses this to decide whether credentials may go along.
    bool operator==(const Origin&) const = default;
};

Origin OriginOf(const std::string& url)
{
    Origin origin;
    CURLU* handle = curl_url();
    if (!handle)
        return origin;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        const struct {
            CURLUPart part;
            std::string* out;
            // The default port is filled in when the address names none, so an https address
            // without a port equals the same one with :443.
            unsigned flags;
        } parts[] = {{CURLUPART_SCHEME, &origin.scheme, 0},
                     {CURLUPART_HOST, &origin.host, 0},
                     {CURLUPART_PORT, &origin.port, CURLU_DEFAULT_PORT}};
        for (const auto& p : parts) {
            // Reset on every turn, so that curl_free below gets either this part's string or null,
            // which it ignores.
            char* value = nullptr;
            if (curl_url_get(handle, p.part, &value, p.flags) == CURLUE_OK && value) {
                *p.out = value;
                // Schemes and host names ignore case, while the comparisons on them are exact. The
                // parameter is unsigned because tolower is undefined for negative char values.
                std::transform(p.out->begin(), p.out->end(), p.out->begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            }
            curl_free(value);
        }
    }
    curl_url_cleanup(handle);
    return origin;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Redirects lead only to https, or to plain http on this machine (the test servers).
bool IsAllowedRedirect(const Origin& target)
{
    // An address that did not parse has an empty scheme and is refused here too.
    return target.scheme == "https" || (target.scheme == "http" && IsLoopbackHost(target.host));
}

bool IsCredentialLine(const std::string& line)
{
    // The lengths include the colon, which AddHeader puts directly after the name, so a longer
    // name that merely begins with "cookie" does not match.
    return strncasecmp(line.c_str(), "authorization:", 14) == 0 || strncasecmp(line.c_str(), "cookie:", 7) == 0;
}

}  // namespace

// --- construction and settings -------------------------------------------------------------------

void HttpRequestDeleter::operator()(HttpRequest* request) const
{
    if (!request)
        return;
    // Create builds the object inside pool storage, so it is destroyed and freed in two steps. The
    // destructor must come first: it waits for a job that still uses this memory.
    request->~HttpRequest();
    memory::Free(request);
}

HttpRequest::HttpRequest(std::uint64_t zeroPadCount) : m_zeroPadCount(zeroPadCount) {}

HttpRequest::~HttpRequest()
{
    // The flag goes up before the wait, so a running transfer ends at its next check instead of
    // running to its end. The wait is needed because the job holds a bare this pointer.
    m_abort.store(true, std::memory_order_release);
    if (m_job.valid())
        m_job.wait();
}

HttpRequestPtr HttpRequest::Create()
{
    // The pool is asked for 16-byte alignment below; a member needing more would break the
    // placement new, so the build stops here instead.
    static_assert(alignof(HttpRequest) <= 16);
    void* storage = memory::PoolAllocate(sizeof(HttpRequest), 16);
    KOR_ASSERT(storage, "no storage for a request of %zu bytes", sizeof(HttpRequest));
    return HttpRequestPtr(new (storage) HttpRequest(0));
}

void HttpRequest::SetProxy(std::string user, std::string password)
{
    m_proxyUser = std::move(user);
    m_proxyPassword = std::move(password);
}

bool HttpRequest::AddHeader(const char* name, const char* value)
{
    // A line break would let a value start a header line (or a body) of its own.
    if (!name || !value || HasLineBreak(name) || HasLineBreak(value)) {
        // Null arguments are refused as well. Only the name is logged, and only if it has no line
        // break itself; the value never reaches the log.
        LogWarning(std::string("header line \"") + (name && !HasLineBreak(name) ? name : "?") +
                   "\" refused: it holds a line break");
        return false;
    }
    std::string line = name;
    line += ": ";
    line += value;
    // Lines are appended, so adding the same name twice sends both.
    m_headerLines.push_back(std::move(line));
    return true;
}

// --- starting ------------------------------------------------------------------------------------

void HttpRequest::Start(const char* url, const char* body)
{
    // The job reads the address, body and settings without a lock, so they may change only while
    // no job runs.
    KOR_ASSERT(GetState() != kRunning, "request to %s started while it runs", m_url.c_str());
    // The state is running from here on, even while the job still waits for a pool thread, so a
    // queued request is not taken for a finished one.
    m_state.exchange(kRunning, std::memory_order_acq_rel);
    m_url = url ? url : "";
    m_postBody = body ? body : "";
    // The pointer decides the method: an empty body string still sends a POST of length 0, while
    // null sends a GET, even through StartPost.
    m_isPost = body != nullptr;
    // A previous job's future has finished (the state was not kRunning); dropping it does not wait.
    m_job = ThreadPool::Instance()->Submit([this] { Perform(); });
}

void HttpRequest::StartGet(const char* url) { Start(url, nullptr); }

void HttpRequest::StartPost(const char* url, const char* body) { Start(url, body); }

// --- one transfer --------------------------------------------------------------------------------

struct HttpRequest::Transfer {
    explicit Transfer(HttpRequest& request_) : request(request_) {}
    // RunOnce has already detached the easy handle from the multi handle by now. The header list
    // is only borrowed by the library, so it is freed here, after the last exchange.
    ~Transfer()
    {
        curl_slist_free_all(headers);
        if (multi)
            curl_multi_cleanup(multi);
        if (easy)
            curl_easy_cleanup(easy);
    }

    // Called by the library from inside curl_multi_perform, hence on the job's own thread; the
    // same holds for the other two callbacks, so the plain members they share with the run loop
    // need no lock.
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* request = static_cast<HttpRequest*>(user);
        const std::size_t bytes = size * count;
        const std::uint64_t limit = request->m_maxBodyBytes;
        // Written with a subtraction so that the sum cannot overflow; the first test keeps limit -
        // bytes from wrapping. With a limit of 100 and 80 bytes received, a block of 30 is refused
        // because 80 > 70.
        if (limit != 0 && (bytes > limit || request->m_responseBodyBytes > limit - bytes)) {
            // A count other than bytes makes the library abort the transfer.
            request->m_bodyTooLarge = true;
            return 0;
        }
        request->m_responseBodyBytes += bytes;
        request->m_body.insert(request->m_body.end(), data, data + bytes);
        return bytes;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* request = static_cast<HttpRequest*>(user);
        const std::size_t bytes = size * count;
        // Unlike the body, headers are not cut back after a redirect, so the header blocks of all
        // hops follow one another here.
        request->m_responseHeaders.insert(request->m_responseHeaders.end(), data, data + bytes);
        return bytes;
    }

    // The stall rule: no new byte for longer than the stall time-out, on the monotonic clock.
    static bool IsStalled(HttpRequest& request, std::uint64_t now)
    {
        // A time-out of 0 or less turns the rule off. The time-out is in seconds and the clock in
        // milliseconds: with 30 and last progress at 5000, the request counts as stalled from
        // 35001 on.
        return request.m_stallTimeout > 0 &&
               now > static_cast<std::uint64_t>(request.m_stallTimeout) * 1000 + request.m_progressClock;
    }

    static int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto* request = static_cast<HttpRequest*>(user);
        const std::uint64_t received = now > 0 ? static_cast<std::uint64_t>(now) : 0;
        const std::uint64_t clock = GetMilliseconds();
        // Only received bytes count as progress; the upload figures are ignored, so a long upload
        // without an answer can stall.
        if (received > request->m_received.load(std::memory_order_relaxed))
            request->m_progressClock = clock;
        else if (IsStalled(*request, clock))
            request->m_stalled = true;
        request->m_received.store(received, std::memory_order_relaxed);
        request->m_expected.store(total > 0 ? static_cast<std::uint64_t>(total) : 0, std::memory_order_relaxed);
        // A value other than 0 makes the library end the transfer with CURLE_ABORTED_BY_CALLBACK,
        // the same result RunOnce gives when it stops by itself.
        return ShouldStop(*request) ? 1 : 0;
    }

    static bool ShouldStop(HttpRequest& request)
    {
        return request.m_stalled || request.m_abort.load(std::memory_order_acquire);
    }

    // Rebuilds the list from the stored lines and hands it to the easy handle. The library keeps
    // the pointer without copying, so after a false return the handle may still point to the freed
    // list and must not run again; both callers give up then.
    bool BuildHeaderList(bool withCredentials)
    {
        curl_slist_free_all(headers);
        headers = nullptr;
        for (const std::string& line : request.m_headerLines) {
            if (!withCredentials && IsCredentialLine(line))
                continue;
            // On failure the append returns null and leaves the old list intact, so headers keeps
            // it for the destructor to free.
            curl_slist* grown = curl_slist_append(headers, line.c_str());
            if (!grown)
                return false;
            headers = grown;
        }
        return curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    }

    bool SetOptions()
    {
        HttpRequest& r = request;
        // Each result is folded into ok without stopping early; one refused option makes Perform
        // fail before anything is sent.
        bool ok = curl_easy_setopt(easy, CURLOPT_URL, r.m_url.c_str()) == CURLE_OK;
        if (r.m_isPost) {
            ok &= curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.m_postBody.size())) ==
                  CURLE_OK;
            // This also selects POST. The library does not copy the text, so m_postBody must stay
            // unchanged until the transfer ends, also because a 307 or 308 sends it again.
            ok &= curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.m_postBody.c_str()) == CURLE_OK;
        }
        // Progress calls are off by default; without this OnProgress would never run.
        ok &= curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
        if (!r.m_userAgent.empty())
            ok &= curl_easy_setopt(easy, CURLOPT_USERAGENT, r.m_userAgent.c_str()) == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress) == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &r) == CURLE_OK;
        // Keeps the library from using signals for its time-outs, which does not work with
        // transfers on several threads.
        ok &= curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody) == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r) == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader) == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r) == CURLE_OK;
        // Redirects are followed here, hop by hop, so that each target is checked before it is
        // contacted.
        ok &= curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
        // Without a user, the empty proxy string switches off even a proxy named in the
        // environment. With a user, no proxy address is set here, so the library takes it from its
        // environment variables.
        if (r.m_proxyUser.empty()) {
            ok &= curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
        } else {
            // Separate options, so a colon inside the user name cannot shift the password.
            ok &= curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, r.m_proxyUser.c_str()) == CURLE_OK;
            ok &= curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, r.m_proxyPassword.c_str()) == CURLE_OK;
        }
        // Holds for the first address as well as for redirect targets, so a file address, for
        // instance, fails.
        ok &= curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        ok &= curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        // The library writes to this buffer during the transfer, so it lives in Transfer beside
        // the handle.
        ok &= curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK;
        if (r.m_maxBodyBytes != 0) {
            // Refuses an announced longer body before any of it is read; the write callback
            // holds the limit for bodies without a length.
            ok &= curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.m_maxBodyBytes)) ==
                  CURLE_OK;
        }
        ok &= BuildHeaderList(true);
        return ok;
    }

    // Runs one exchange to its end; the library's result, or CURLE_ABORTED_BY_CALLBACK for an
    // abort or a stall seen here, or CURLE_OPERATION_TIMEDOUT when the total time-out is used up.
    CURLcode RunOnce(std::uint64_t deadline)
    {
        if (deadline) {
            const std::uint64_t now = GetMilliseconds();
            // Returning here also keeps the subtraction below from wrapping or giving 0, which the
            // library reads as no time-out. The deadline spans all hops: of 10 seconds, a first
            // hop of 4 leaves 6000 ms for the second.
            if (now >= deadline)
                return CURLE_OPERATION_TIMEDOUT;
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline - now));
        }
        request.m_received.store(0, std::memory_order_relaxed);
        // The size limit applies to each hop by itself, so this count is kept apart from the size
        // of m_body.
        request.m_responseBodyBytes = 0;
        // The stall clock starts before the connection is made, so a slow connect or a silent
        // server counts against it.
        request.m_progressClock = GetMilliseconds();
        // The library fills the buffer only on an error; clearing it keeps an earlier hop's text
        // from being reported.
        errorBuffer[0] = 0;
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            return CURLE_FAILED_INIT;
        CURLcode result = CURLE_OK;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            bool done = false;
            int queued = 0;
            // The result is copied out at once, because the message is no longer valid after the
            // handle is removed below.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done)
                break;
            // Repeats the test of OnProgress, so a silent connection is noticed without waiting
            // for the library's next progress call.
            if (IsStalled(request, GetMilliseconds()))
                request.m_stalled = true;
            if (ShouldStop(request)) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // Sleeps until a socket is ready or the interval ends, even when the library has no
            // socket open yet, so the loop does not spin.
            if (curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
        // All exits from the loop come through here: the easy handle must be detached before the
        // next hop adds it again or the destructor cleans up. Its options and transfer information
        // survive the removal.
        curl_multi_remove_handle(multi, easy);
        return result;
    }

    // Runs the exchange and the redirects it is allowed to follow.
    CURLcode Run()
    {
        HttpRequest& r = request;
        const std::uint64_t deadline =
            r.m_totalTimeout > 0 ? GetMilliseconds() + static_cast<std::uint64_t>(r.m_totalTimeout) * 1000 : 0;
        std::string current = r.m_url;
        Origin currentOrigin = OriginOf(current);
        bool posting = r.m_isPost;
        bool withCredentials = true;
        for (int hops = 0;; ++hops) {
            const std::size_t bodyStart = r.m_body.size();
            const CURLcode result = RunOnce(deadline);
            long status = 0;
            char* location = nullptr;
            // A 3xx answer without a Location, or with following switched off, is returned as a
            // success, and Perform records it. The address asked for here is absolute; the library
            // has already resolved a relative Location.
            if (result != CURLE_OK || !r.m_followRedirects ||
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 300 ||
                status > 399 || curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
                return result;
            // Tested after the exchange: with a limit of 5, five redirects are followed and a
            // sixth gives this error.
            if (hops == kMaxRedirects)
                return CURLE_TOO_MANY_REDIRECTS;
            // Copied because the string belongs to the easy handle and does not outlast the next
            // transfer.
            const std::string target = location;
            const Origin targetOrigin = OriginOf(target);
            if (!IsAllowedRedirect(targetOrigin)) {
                LogWarning("redirect to " + targetOrigin.scheme + "://" + targetOrigin.host +
                           " refused: only https, or http on this machine, is followed");
                return CURLE_UNSUPPORTED_PROTOCOL;
            }
            // The redirect's own body is not the answer.
            r.m_body.resize(bodyStart);
            // As browsers do: 301, 302 and 303 turn a POST into a GET; 307 and 308 repeat it.
            if (posting && (status == 301 || status == 302 || status == 303)) {
                // Also drops the body from the request, so later hops stay GET even after a 307 or
                // 308.
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
                posting = false;
            }
            // The flag never returns to true: once a hop leaves the origin, the Authorization and
            // Cookie lines stay out, even if a later redirect leads back.
            if (withCredentials && !(targetOrigin == currentOrigin)) {
                withCredentials = false;
                if (!BuildHeaderList(false))
                    return CURLE_OUT_OF_MEMORY;
            }
            // The library copies this string, so target may go out of scope before the next
            // exchange.
            if (curl_easy_setopt(easy, CURLOPT_URL, target.c_str()) != CURLE_OK)
                return CURLE_OUT_OF_MEMORY;
            current = target;
            currentOrigin = targetOrigin;
        }
    }

    HttpRequest& request;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

// --- results -------------------------------------------------------------------------------------

void HttpRequest::Perform()
{
    // Runs on a pool thread. The outcome fields are reset first, so a reused request does not show
    // its last run's errors, and every path ends in one Finish call, made after the results are
    // stored.
    m_status = 0;
    m_resultCode = 0;
    m_timedOut = false;
    m_stalled = false;
    m_bodyTooLarge = false;
    m_errorText.clear();
    m_transportError.clear();
    m_contentType.clear();
    m_redirectLocation.clear();
    m_received.store(0, std::memory_order_relaxed);
    m_expected.store(0, std::memory_order_relaxed);
    if (m_url.empty()) {
        m_transportError = "no address";
        Finish(kFailed);
        return;
    }
    Transfer transfer(*this);
    transfer.easy = curl_easy_init();
    // Made only when the easy handle exists, so the one test below covers both.
    transfer.multi = transfer.easy ? curl_multi_init() : nullptr;
    if (!transfer.multi || !transfer.SetOptions()) {
        m_transportError = "the transfer could not be set up";
        Finish(kFailed);
        return;
    }

    const CURLcode result = transfer.Run();
    m_resultCode = static_cast<std::int32_t>(result);
    if (result != CURLE_OK) {
        m_errorText = "Error";
        // True for the total time-out but not for a stall, which ends as an abort and is told by
        // m_transportError.
        m_timedOut = result == CURLE_OPERATION_TIMEDOUT;
        // The causes noted by the callbacks come first, since the library would report them only
        // as a failed write or an aborted callback.
        if (m_bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED)
            m_transportError = "response body larger than " + std::to_string(m_maxBodyBytes) + " bytes";
        else if (m_stalled)
            m_transportError = "no data for more than " + std::to_string(m_stallTimeout) + " seconds";
        else if (transfer.errorBuffer[0] != 0)
            m_transportError = transfer.errorBuffer;
        else
            m_transportError = curl_easy_strerror(result);
        Finish(kFailed);
        return;
    }
    long status = 0;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        Finish(kFailed);
        return;
    }
    m_status = static_cast<std::int32_t>(status);
    if (status >= 200 && status <= 299) {
        char* contentType = nullptr;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK) {
            Finish(kFailed);
            return;
        }
        // Null when the answer named no content type; the body then gets no padding either.
        // Otherwise a body of 10 bytes with a pad count of 2 ends up 12 bytes long.
        if (contentType) {
            m_contentType = contentType;
            m_body.insert(m_body.end(), m_zeroPadCount, 0);
        }
        Finish(kDone);
    } else if (status >= 300 && status <= 399) {
        char* location = nullptr;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK) {
            Finish(kFailed);
            return;
        }
        // Copied while the easy handle is alive, so a caller can follow the redirect itself. An
        // answer such as 304 has no target and leaves the field empty.
        if (location)
            m_redirectLocation = location;
        Finish(kDone);
    } else {
        // Statuses such as 404 or 500 fail with m_status set, m_resultCode 0 and no transport
        // error, which tells them from a broken connection.
        Finish(kFailed);
    }
}

// The library's global state must exist before the first request starts and outlive the last one,
// so this object has to enclose them all.
HttpLibraryScope::HttpLibraryScope() { curl_global_init(CURL_GLOBAL_DEFAULT); }

HttpLibraryScope::~HttpLibraryScope() { curl_global_cleanup(); }

}  // namespace kor::net
