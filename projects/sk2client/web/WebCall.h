#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The web sign-on's road to the HTTP layer: one call is one transfer, started from the client tick
// and polled by it. The program's transport runs each call as a kor::net::HttpRequest; tests hand
// in a transport that records the calls and answers them when told.
namespace kor::auth {

struct WebCallSpec {
    std::string url;
    // Header lines in the order they are sent.
    std::vector<std::pair<std::string, std::string>> headers;
    bool isPost = false;
    std::string body;
    bool followRedirects = true;
    // Limit for the whole transfer in seconds; 0 keeps the transfer's default.
    std::int32_t totalTimeoutSeconds = 0;
    // Empty sends none.
    std::string userAgent;
};

// What a finished call brought. Status 0 when no answer arrived.
struct WebAnswer {
    std::int32_t status = 0;
    std::string body;
    // Of a 2xx answer only; empty otherwise.
    std::string contentType;
    // Of a 3xx answer that was not followed.
    std::string location;
    bool timedOut = false;
};

// One transfer in flight. Destroying it aborts a transfer that still runs. Main thread.
class WebCall {
public:
    virtual ~WebCall() = default;
    virtual bool IsFinished() const = 0;
    // Once finished; the answer stays readable.
    virtual const WebAnswer& GetAnswer() const = 0;
};

class WebTransport {
public:
    virtual ~WebTransport() = default;
    // Starts the call; never null. An address that is neither https nor http to this machine gives
    // a call that has already failed (status 0), without contacting anybody: tokens and tickets
    // never travel in the clear across a network.
    virtual std::unique_ptr<WebCall> Start(const WebCallSpec& spec) = 0;
};

// The transport of the program: kor::net::HttpRequest on the default thread pool.
std::unique_ptr<WebTransport> MakeHttpWebTransport();

// A call that has already failed (status 0): what an address that may not be called gets.
std::unique_ptr<WebCall> MakeFailedCall();

// https anywhere, or http to a loopback host (the local test world).
bool IsSignOnAddress(const std::string& url);

// The address without its query and fragment: what logs may show of a sign-on call.
std::string AddressForLog(const std::string& url);

// "&key=value" for each pair, every key and value percent-encoded, so that a value a server sent
// (an exchange's token, a signature) cannot add parameters of its own.
// Letters, digits and "-", ".", "_", "~" as they are; every other byte as "%XX".
std::string PercentEncode(std::string_view text);

using FormPairs = std::initializer_list<std::pair<std::string_view, std::string_view>>;
std::string FormBody(FormPairs pairs);

// The media type of a Content-Type text: before any ";", without surrounding blanks, lower case.
std::string MediaType(const std::string& contentType);

}  // namespace kor::auth
