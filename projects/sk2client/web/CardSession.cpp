/*
 * Fetches the message cards for card views and reports what happens to them to an events service.
 * BuildPollQuery expands the feed address, opens the Session and starts Fetch; Poll then moves the
 * request on from feed to card to images. Requests with an events base and a location share one
 * MessageFeed, whose active fetcher lets one of them load it while the others wait. Session reads
 * its phase from two members: a request without a session id is an open under way, an id alone is
 * an open session, and both together are a close under way.
 */
#include "sk2client/web/CardSession.h"

#include "core/log/Logger.h"

#include <json/json.h>

#include <algorithm>

namespace kor::crm {
namespace {

// Applies to the open, close and event posts; feed and image requests leave the spec's own timeout
// in place.
constexpr std::int32_t kSessionTimeoutSeconds = 5;
constexpr std::int32_t kShutdownPollMs = 100;

bool IsSuccess(const auth::WebAnswer& answer) { return answer.status >= 200 && answer.status < 300; }

const char* KindPath(std::int32_t kind)
{
    switch (kind) {
    case 0:
        return "events/impression";
    case 1:
        return "events/click";
    case 2:
        return "events/dismissal";
    default:
        return "";
    }
}

// The single gate to the transport for session, feed and image calls. A refused address never
// reaches the transport: the caller gets a failed call to poll like any other. An unset check
// refuses nothing.
std::unique_ptr<auth::WebCall> StartChecked(auth::WebTransport& transport, const AddressCheck& allowed,
                                            const auth::WebCallSpec& spec)
{
    if (allowed && !allowed(spec.url))
        return auth::MakeFailedCall();
    return transport.Start(spec);
}

class ImageRequest final : public ui::WebRequest {
public:
    ImageRequest(auth::WebTransport& transport, AddressCheck allowed)
        : m_transport(transport), m_allowed(std::move(allowed))
    {
    }
    void SetProxy(const std::string&, const std::string&) override {}
    void StartGet(const std::string& url) override
    {
        auth::WebCallSpec spec;
        spec.url = url;
        m_call = StartChecked(m_transport, m_allowed, spec);
    }
    // Derived from the call at each read, so there is no state to keep in step: 0 before StartGet,
    // 3 while running, then 1 or 2 for good until another StartGet.
    std::int32_t GetState() const override
    {
        if (!m_call)
            return 0;
        if (!m_call->IsFinished())
            return 3;
        return IsSuccess(m_call->GetAnswer()) ? 1 : 2;
    }
    std::string_view GetContentType() const override
    {
        return GetState() == 1 ? std::string_view(m_call->GetAnswer().contentType) : std::string_view();
    }
    std::span<const std::uint8_t> GetBody() const override
    {
        if (GetState() != 1)
            return {};
        // The span points into the answer held by m_call, so it ends with this object or with the
        // next StartGet.
        const std::string& body = m_call->GetAnswer().body;
        return {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
    }

private:
    auth::WebTransport& m_transport;
    AddressCheck m_allowed;
    std::unique_ptr<auth::WebCall> m_call;
};

}  // namespace

std::unique_ptr<ui::WebRequest> MakeImageRequest(auth::WebTransport& transport, AddressCheck allowed)
{
    return std::make_unique<ImageRequest>(transport, std::move(allowed));
}

std::string BuildFeedQuery(const std::string& address, const MessageFeed& feed)
{
    std::string query(1, address.find('?') == std::string::npos ? '?' : '&');
    query += "lastFullSync=" + std::to_string(feed.GetLastFullSync());
    query += "&lastCardUpdate" + std::to_string(feed.GetLastCardUpdate());
    return query;
}

// --- Session ---

Session::Session(auth::WebTransport& transport, std::function<std::int64_t()> nowMs, AddressCheck allowed)
    : m_transport(transport), m_nowMs(std::move(nowMs)), m_allowed(std::move(allowed))
{
}

// Every session call has the same shape: all data travels in the address and the body is an empty
// JSON object.
std::unique_ptr<auth::WebCall> Session::Post(const std::string& url)
{
    auth::WebCallSpec spec;
    spec.url = url;
    spec.isPost = true;
    spec.body = "{}";
    spec.headers = {{"Content-Type", "application/json"}};
    spec.totalTimeoutSeconds = kSessionTimeoutSeconds;
    return StartChecked(m_transport, m_allowed, spec);
}

void Session::Open(const std::string& base, PlaceholderProvider& provider)
{
    Identity identity;
    identity.base = base;
    // Paths are appended directly to the base, so it must end in a slash.
    if (identity.base.empty() || identity.base.back() != '/')
        identity.base += '/';
    provider.GetDeviceId(identity.deviceId);
    provider.GetUserHash(identity.userHash);
    // A close still to be made or answered goes first; the new session follows it.
    if (m_closeWanted || (IsOpen() && m_request)) {
        m_reopen = std::move(identity);
        return;
    }
    // A session already open or opening keeps the identity it started with; the one built above is
    // dropped.
    if (IsOpen() || m_request)
        return;
    StartOpen(std::move(identity));
}

// Replaces m_identity, which the close and event addresses are built from, so it may run only when
// no session is open and no request is in flight.
void Session::StartOpen(Identity identity)
{
    m_identity = std::move(identity);
    std::string url = m_identity.base + "session/open/" + auth::PercentEncode(m_identity.deviceId);
    if (!m_identity.userHash.empty())
        url += "?userHash=" + auth::PercentEncode(m_identity.userHash);
    m_request = Post(url);
}

void Session::StartClose()
{
    // Counted from the tick that read the open's answer, in whole seconds: 65,900 ms gives 65.
    const std::int64_t seconds = (m_nowMs() - m_startMs) / 1000;
    const std::string duration = std::to_string(static_cast<std::int32_t>(seconds));
    std::string url = m_identity.base + "session/close/" + auth::PercentEncode(m_identity.deviceId) + "/" +
                      auth::PercentEncode(m_sessionId);
    if (!m_identity.userHash.empty())
        url += "?userHash=" + auth::PercentEncode(m_identity.userHash) + "&sessionDuration=" + duration;
    else
        url += "?sessionDuration=" + duration;
    m_request = Post(url);
}

void Session::Close()
{
    // A close cancels a reopen still waiting, even when there is nothing left to close.
    m_reopen.reset();
    if (!IsOpen() && !m_request)
        return;
    // The id and the request together mean the close is already on its way, so a second one is not
    // asked for.
    if (IsOpen() && m_request)
        return;
    // Only a wish: if the open is still in flight, Tick first has to learn the session id that the
    // close address needs.
    m_closeWanted = true;
}

bool Session::QueueEvent(std::int32_t kind, const std::string& cardId)
{
    // Events are accepted while opening because Tick holds them until the session id arrives. Once
    // a close is wanted they are refused, otherwise new ones could keep putting it off.
    const bool idle = IsOpen() && !m_request && !m_closeWanted;
    const bool opening = !IsOpen() && m_request;
    if (!idle && !opening)
        return false;
    m_events.push_back({kind, cardId, nullptr});
    return true;
}

void Session::Tick()
{
    if (m_request && m_request->IsFinished()) {
        const auth::WebAnswer& answer = m_request->GetAnswer();
        if (IsSuccess(answer)) {
            // The same member carries opens and closes; a session id that is already there tells
            // that this answer belongs to a close.
            if (IsOpen()) {
                m_sessionId.clear();
            } else {
                // The whole body is the session id. An empty body leaves IsOpen false, so the step
                // below treats it like a failed open.
                m_sessionId = answer.body;
                m_startMs = m_nowMs();
            }
        } else {
            core::Logger::Get().Write(IsOpen() ? "card session: the close failed" : "card session: the open failed",
                                      kLogWarning);
        }
        // Must come after the answer is read, since the reference points into the call, and before
        // the checks below, which take a remaining request as one in flight.
        m_request.reset();
    }
    if (!IsOpen()) {
        if (m_request)
            return;
        // A failed open, or a close answered: what was queued had no session to go to.
        m_events.clear();
        m_closeWanted = false;
        if (m_reopen) {
            // Moved out before the reset, because StartOpen takes over the identity after the
            // optional is emptied.
            Identity identity = std::move(*m_reopen);
            m_reopen.reset();
            StartOpen(std::move(identity));
        }
        return;
    }
    if (m_request)
        return;
    // Events are all sent in the same tick, without waiting for each other. An event that has a
    // call was sent on an earlier tick and is only waiting for its answer.
    for (Event& event : m_events) {
        if (event.call)
            continue;
        const std::string url = m_identity.base + KindPath(event.kind) + "/" + auth::PercentEncode(m_identity.deviceId) +
                                "/" + auth::PercentEncode(m_sessionId) + "/" + auth::PercentEncode(event.cardId) +
                                "?userHash=" + auth::PercentEncode(m_identity.userHash);
        event.call = Post(url);
    }
    // After the loop every event has a call, so the pointer is valid here. A finished event is
    // dropped whatever its status; it is not sent again.
    std::erase_if(m_events, [](const Event& event) { return event.call->IsFinished(); });
    // The close waits for the last event's answer because the events name this session. A waiting
    // reopen also forces the close, and its identity stays in m_reopen until the session is gone.
    if ((m_closeWanted || m_reopen) && m_events.empty()) {
        m_closeWanted = false;
        StartClose();
    }
}

// Close also drops a waiting reopen, so the loop never starts a new session. Tick runs before the
// budget is checked, so even a budget of 0 gets one pass. The wait can overrun by about one sleep:
// with 5000 ms, a check at 4950 sleeps once more and gives up at about 5050.
void Session::Shutdown(const std::function<void(std::int32_t ms)>& sleep, std::int64_t budgetMs)
{
    Close();
    const std::int64_t start = m_nowMs();
    for (;;) {
        Tick();
        if (!m_request && m_events.empty() && !m_closeWanted)
            return;
        if (m_nowMs() - start >= budgetMs) {
            // What is left is dropped now, while the transfers' pool still runs.
            core::Logger::Get().Write("card session: shutdown gave up waiting for the events service", kLogWarning);
            m_request.reset();
            m_events.clear();
            m_closeWanted = false;
            m_reopen.reset();
            return;
        }
        sleep(kShutdownPollMs);
    }
}

// --- CardRequest ---

CardRequest::CardRequest(Context context) : m_context(std::move(context)) {}

// The feed holds a plain pointer to its active fetcher. Left in place, it would dangle and keep
// the requests in state 100 waiting.
CardRequest::~CardRequest() { StopFetching(); }

void CardRequest::StopFetching()
{
    // Gives up only its own claim; another request's fetch goes on undisturbed.
    if (m_context.feed && m_context.feed->GetActiveFetcher() == this)
        m_context.feed->SetActiveFetcher(nullptr);
}

// The caller owns the transfers from here on. Taken while the state is still 1, they leave Poll an
// empty list, and it ends in state 4.
std::vector<std::unique_ptr<ui::WebRequest>> CardRequest::TakeImageRequests() { return std::move(m_images); }

bool CardRequest::BuildPollQuery(const std::string& target, const std::string& eventsBase, const std::string& location,
                                 PlaceholderProvider& provider)
{
    // Claim and addresses of the previous target go first, so that after a failed expansion
    // HasService is false and Fetch has no address to use.
    StopFetching();
    m_location.clear();
    m_feedAddress.clear();
    m_eventsBase.clear();
    m_provider = nullptr;
    if (target.empty() || !provider.ExpandUrl(m_feedAddress, target) || m_feedAddress.empty())
        return false;
    m_location = location;
    m_eventsBase = eventsBase;
    m_provider = &provider;
    if (HasService()) {
        if (m_context.session)
            m_context.session->Open(m_eventsBase, provider);
        if (m_context.feed)
            m_feedAddress += BuildFeedQuery(m_feedAddress, *m_context.feed);
    }
    return Fetch();
}

// With a service, a fresh feed is used without a request, and a feed being loaded by another
// request is waited for in state 100. Otherwise this request claims the feed. Without a service
// nothing is shared and the address is fetched directly.
bool CardRequest::Fetch()
{
    if (m_feedAddress.empty() || !m_context.feed || !m_context.transport)
        return false;
    MessageFeed& feed = *m_context.feed;
    if (HasService()) {
        if (feed.IsFresh()) {
            UseFeed();
            return true;
        }
        if (feed.GetActiveFetcher() && feed.GetActiveFetcher() != this) {
            m_state = 100;
            m_feedCall.reset();
            m_card.reset();
            return true;
        }
        feed.SetActiveFetcher(this);
    }
    auth::WebCallSpec spec;
    spec.url = m_feedAddress;
    m_feedCall = StartChecked(*m_context.transport, m_context.allowed, spec);
    m_state = 0;
    m_card.reset();
    return true;
}

// Picks this location's top card from the shared feed, with no request of its own except for the
// images.
void CardRequest::UseFeed()
{
    m_card = m_context.feed->TopCard(m_location);
    if (!m_card) {
        m_state = 6;
        return;
    }
    FetchImages();
    m_state = 1;
}

void CardRequest::FetchImages()
{
    m_images.clear();
    if (!m_context.transport)
        return;
    // Request i belongs to image source i. A refused address keeps its place in the list as a
    // failed request.
    for (const std::string& source : m_card->imageSources) {
        std::unique_ptr<ui::WebRequest> request = MakeImageRequest(*m_context.transport, m_context.allowed);
        request->StartGet(source);
        m_images.push_back(std::move(request));
    }
}

void CardRequest::Poll()
{
    switch (m_state) {
    case 0: {
        if (!m_feedCall || !m_feedCall->IsFinished())
            return;
        const auth::WebAnswer& answer = m_feedCall->GetAnswer();
        if (IsSuccess(answer)) {
            ReadAnswer(answer.body);
        } else {
            core::Logger::Get().Write("message cards: the feed request failed (" + std::to_string(answer.status) + ")",
                                      kLogWarning);
            m_state = 3;
        }
        m_feedCall.reset();
        // The claim is released only after ReadAnswer has stored the feed, so waiting requests see
        // the new content on their next Poll. After a failure, the first of them to poll fetches
        // again.
        StopFetching();
        return;
    }
    case 1: {
        bool fetched = false;
        for (const auto& image : m_images) {
            const std::int32_t state = image->GetState();
            // One unfinished image holds the state at 1. Once all are done a single success is
            // enough: states 1, 2, 2 give 2, while 2, 2, 2 or an empty list give 4.
            if (state != 1 && state != 2)
                return;
            fetched |= state == 1;
        }
        m_state = fetched ? 2 : 4;
        return;
    }
    case 100:
        // The feed pointer is set here, as Fetch enters state 100 only after checking it.
        if (m_context.feed->GetActiveFetcher())
            return;
        if (m_context.feed->IsFresh())
            UseFeed();
        else
            Fetch();
        return;
    default:
        return;
    }
}

void CardRequest::ReadAnswer(const std::string& body)
{
    Json::Value document;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &document, &errors) || !document.isObject()) {
        m_state = 5;
        return;
    }
    const Json::Value& versionValue = document["version"];
    // JsonCpp's isUInt also accepts a whole number written as a real, so 2.0 is ruled out by its
    // type. It counts as version 0, as does a missing version.
    const std::uint32_t version = versionValue.isUInt() && versionValue.type() != Json::realValue ? versionValue.asUInt() : 0;
    // A message object is a single card sent directly: it is accepted at any version and bypasses
    // the feed. Without one, the answer must be a feed of version 2 or later.
    if (const Json::Value& message = document["message"]; message.isObject()) {
        m_card = ParseCard(message, version);
        if (m_card->card.action.endpoint.empty()) {
            m_card.reset();
            m_state = 5;
            return;
        }
        FetchImages();
        m_state = 1;
        return;
    }
    if (version < 2) {
        m_state = 5;
        return;
    }
    m_context.feed->Parse(document, version);
    UseFeed();
}

bool CardRequest::QueueEvent(std::int32_t kind)
{
    if (!m_card || !HasService() || m_card->id.empty() || !m_context.session)
        return false;
    if (!m_context.session->QueueEvent(kind, m_card->id))
        return false;
    // A dismissed card leaves the feed only after the session has accepted the event; if it was
    // refused, the card stays and can be dismissed again.
    if (kind == 2)
        m_context.feed->RemoveCard(m_location, m_card->id);
    return true;
}

}  // namespace kor::crm
