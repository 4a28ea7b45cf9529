/*
 * Runs web calls over net::HttpRequest and prepares the text they need. The transport tests the
 * address first and gives either a call that has already failed or an HttpCall, whose constructor
 * starts the transfer. The caller then polls IsFinished, which copies the outcome into the answer
 * the first time it finds the transfer ended. The text functions keep no state.
 */
#include "sk2client/web/WebCall.h"

#include "core/http/HttpRequest.h"
#include "core/text/UrlText.h"
#include "hal/platform/CredentialStore.h"

#include <algorithm>
#include <cctype>

namespace kor::auth {
namespace {

// Its answer keeps the defaults, so status is 0 and timedOut false: WebAuthState reports a
// one-time token request that ends this way as kWebFailure, not as kWebTimedOut.
class FailedCall final : public WebCall {
public:
    bool IsFinished() const override { return true; }
    const WebAnswer& GetAnswer() const override { return m_answer; }

private:
    WebAnswer m_answer;
};

class HttpCall final : public WebCall {
public:
    explicit HttpCall(const WebCallSpec& spec) : m_request(net::HttpRequest::Create())
    {
        m_request->SetFollowRedirects(spec.followRedirects);
        if (spec.totalTimeoutSeconds > 0)
            m_request->SetTotalTimeout(spec.totalTimeoutSeconds);
        m_request->SetUserAgent(spec.userAgent);
        for (const auto& [name, value] : spec.headers)
            m_request->AddHeader(name.c_str(), value.c_str());
        // Comes last, after the options and headers are set, because it starts the transfer. The
        // body goes as a C string, which a zero byte would cut short; FormBody writes such a byte
        // as "%00".
        if (spec.isPost)
            m_request->StartPost(spec.url.c_str(), spec.body.c_str());
        else
            m_request->StartGet(spec.url.c_str());
    }

    // Const for the callers, yet it fills the mutable answer once; m_read keeps later polls from
    // copying again. A failed transfer counts as finished too.
    bool IsFinished() const override
    {
        if (m_read)
            return true;
        const net::HttpRequest::State state = m_request->GetState();
        if (state != net::HttpRequest::kDone && state != net::HttpRequest::kFailed)
            return false;
        m_answer.status = m_request->GetStatus();
        m_answer.body.assign(m_request->GetBody().begin(), m_request->GetBody().end());
        m_answer.contentType = m_request->GetContentType();
        m_answer.location = m_request->GetRedirectLocation();
        m_answer.timedOut = m_request->HasTimedOut();
        m_read = true;
        return true;
    }
    const WebAnswer& GetAnswer() const override
    {
        // Fills the answer if nobody has polled since the end. While the transfer runs, the caller
        // sees the default answer with status 0.
        IsFinished();
        return m_answer;
    }
    // Answers carry one-time tokens.
    ~HttpCall() override { hal::WipeText(m_answer.body); }

private:
    net::HttpRequestPtr m_request;
    mutable WebAnswer m_answer;
    mutable bool m_read = false;
};

class HttpWebTransport final : public WebTransport {
public:
    std::unique_ptr<WebCall> Start(const WebCallSpec& spec) override
    {
        if (!IsSignOnAddress(spec.url))
            return std::make_unique<FailedCall>();
        return std::make_unique<HttpCall>(spec);
    }
};

// Letters, digits and "-", ".", "_", "~" stay; every other byte becomes "%XX".
void AppendPercentEncoded(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // char may be signed, and a byte from 0x80 up would then give a negative index into kHex.
        // As unsigned, 0xC3 gives "%C3"; a blank becomes "%20", not "+".
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~';
        if (plain) {
            out += c;
            continue;
        }
        const char escape[3] = {'%', kHex[b >> 4], kHex[b & 15]};
        out.append(escape, 3);
    }
}

}  // namespace

std::unique_ptr<WebTransport> MakeHttpWebTransport() { return std::make_unique<HttpWebTransport>(); }

std::unique_ptr<WebCall> MakeFailedCall() { return std::make_unique<FailedCall>(); }

bool IsSignOnAddress(const std::string& url)
{
    const std::optional<HttpUrl> parsed = ParseHttpUrl(url);
    return parsed && (parsed->isHttps || IsLoopbackHost(parsed->host));
}

// Without "?" or "#" the search gives npos, and substr keeps the whole address.
std::string AddressForLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string PercentEncode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendPercentEncoded(out, text);
    return out;
}

std::string FormBody(FormPairs pairs)
{
    std::size_t size = 0;
    for (const auto& [key, value] : pairs)
        size += 2 + key.size() + value.size();
    // Half as much again leaves room for escapes; it is an estimate, and the string grows if
    // needed. The pair "a", "b c" counts 6, reserves 9 and gives "&a=b%20c", 8 characters.
    std::string body;
    body.reserve(size + size / 2);
    for (const auto& [key, value] : pairs) {
        body += '&';
        AppendPercentEncoded(body, key);
        body += '=';
        AppendPercentEncoded(body, value);
    }
    return body;
}

// "Application/JSON ; charset=utf-8" gives "application/json". Callers compare with lower-case
// constants, so the case has to go.
std::string MediaType(const std::string& contentType)
{
    std::string type = contentType.substr(0, contentType.find(';'));
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (!type.empty() && blank(static_cast<unsigned char>(type.back())))
        type.pop_back();
    const auto first = std::find_if_not(type.begin(), type.end(), [&](char c) { return blank(static_cast<unsigned char>(c)); });
    type.erase(type.begin(), first);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}

}  // namespace kor::auth
