/*
 * Supplies message-card views with their feed, session, web transport, address check and text
 * measuring, all from one process-wide object. Each view made here borrows those shared objects,
 * so the service has to outlive the views. Player and host data come from a source that may be
 * absent, and each use of it has an answer for that case.
 */
#include "sk2client/services/MessageCardService.h"

#include "core/log/Logger.h"
#include "core/text/UrlText.h"
#include "graphics/ui/text/FontMetrics.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextSystem.h"
#include "hal/render/RenderDevice.h"
#include "sk2client/services/ProgramTextSystem.h"

#include <algorithm>
#include <chrono>

namespace kor {
namespace {

// A steady clock does not jump when the system time is set; only differences between its values
// mean anything.
std::int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MessageCardService& MessageCardService::Get()
{
    static MessageCardService service;
    return service;
}

// The session takes the transport by reference, so m_transport must stay declared ahead of
// m_session.
MessageCardService::MessageCardService()
    : m_transport(auth::MakeHttpWebTransport()), m_feed(&MonotonicMs),
      m_session(*m_transport, &MonotonicMs, [this](const std::string& url) { return IsAllowedAddress(url); })
{
}

bool MessageCardService::IsAllowedAddress(const std::string& url) const
{
    const std::optional<HttpUrl> parsed = ParseHttpUrl(url);
    if (!parsed)
        return false;
    if (!parsed->isHttps)
        return IsLoopbackHost(parsed->host);
    if (IsLoopbackHost(parsed->host))
        return true;
    const std::vector<std::string> hosts = m_source ? m_source->GetCardHosts() : std::vector<std::string>();
    // The whole host name must match: a listed example.com does not admit cards.example.com.
    return std::find(hosts.begin(), hosts.end(), parsed->host) != hosts.end();
}

std::unique_ptr<crm::View> MessageCardService::CreateCardView()
{
    return std::make_unique<crm::CardRequest>(crm::CardRequest::Context{
        &m_feed, &m_session, m_transport.get(), [this](const std::string& url) { return IsAllowedAddress(url); }});
}

ui::MessageCardSide::IdentityHosts MessageCardService::GetIdentityHosts() const
{
    return {m_source ? m_source->GetCardHosts() : std::vector<std::string>(), true};
}

ui::WebImageServices* MessageCardService::GetWebImages()
{
    return render::RenderDevice::Get() ? &m_images : nullptr;
}

std::int32_t MessageCardService::MeasureTextHeight(std::int32_t fontId, std::string_view text, std::int32_t width)
{
    ProgramFonts* fonts = GetProgramFonts();
    const graphics::FontMetrics* metrics = fonts ? fonts->fonts.FindDefinition(fontId).Get() : nullptr;
    return metrics ? MeasureCardText(*metrics, text, width) : -1;
}

std::int32_t MeasureCardText(const graphics::FontMetrics& metrics, std::string_view text, std::int32_t width)
{
    graphics::TextLayout::LineList lines;
    const std::int32_t count = graphics::TextLayout::BreakLines(
        lines, text, metrics, width > 0 ? std::optional<std::int32_t>(width) : std::nullopt, 0);
    // Three lines with line height 16, ascent 12 and descent 4 give 2 * 16 + 12 + 4 = 48. Empty
    // text that breaks into no lines still measures as one line, here 16.
    return (std::max(count, 1) - 1) * metrics.lineHeight + metrics.ascent + metrics.descent;
}

void MessageCardService::OpenUrl(const std::string& url)
{
    if (!m_source || !m_source->OpenCardUrl(url))
        core::Logger::Get().Write("message cards: the link could not be opened", kLogWarning);
}

}  // namespace kor
