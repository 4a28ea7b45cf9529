/*
 * Adapts the core HTTP request class to the Kx5HttpTransfer interface. The client's one method
 * builds a wrapper whose constructor starts the GET, and from then on the caller reads state,
 * status and body through forwarding getters. The request lives inside the wrapper, so the
 * returned pointer owns the transfer and destroying it ends the transfer.
 */
#include "content/kx5/Kx5HttpRequestClient.h"

#include "core/http/HttpRequest.h"

namespace kor {
namespace {

class RequestTransfer final : public Kx5HttpTransfer {
public:
    RequestTransfer(const std::string& url, std::uint32_t appendZeroBytes) : m_request(appendZeroBytes)
    {
        m_request.StartGet(url.c_str());
    }

    // Casts number to number, which holds only while both enums agree; the asserts below stop the
    // build if Done, Failed or Running drift apart.
    State GetState() const override { return static_cast<State>(m_request.GetState()); }
    std::int32_t GetStatusCode() const override { return m_request.GetStatus(); }
    const std::string& GetContentType() const override { return m_request.GetContentType(); }
    std::span<const std::uint8_t> GetBody() const override { return m_request.GetBody(); }
    std::uint64_t GetReceivedCount() const override { return m_request.GetReceivedCount(); }

private:
    net::HttpRequest m_request;  // its destructor aborts a running transfer and waits for it
};

static_assert(static_cast<std::int32_t>(Kx5HttpTransfer::State::Done) == net::HttpRequest::kDone);
static_assert(static_cast<std::int32_t>(Kx5HttpTransfer::State::Failed) == net::HttpRequest::kFailed);
static_assert(static_cast<std::int32_t>(Kx5HttpTransfer::State::Running) == net::HttpRequest::kRunning);

}  // namespace

std::unique_ptr<Kx5HttpTransfer> Kx5HttpRequestClient::StartGet(const std::string& url, std::uint32_t appendZeroBytes)
{
    return std::make_unique<RequestTransfer>(url, appendZeroBytes);
}

}  // namespace kor
