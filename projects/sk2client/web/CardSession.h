#pragma once

#include "sk2client/web/MessageFeed.h"
#include "sk2client/web/WebCall.h"

#include "ui/components/DrawContext.h"
#include "ui/components/MessageCardView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The requests of card views and the session with the card events service. Every transfer is a
// WebCall started and polled from the client tick; nothing here waits on the network except the
// bounded wait at shutdown. Ids, hashes and addresses of these calls are never logged. Main thread.
namespace kor::crm {

// An address a card call may go to: https to an allowed host, or http to this machine.
using AddressCheck = std::function<bool(const std::string& url)>;

// Events of a card: 0 impression, 1 click, 2 dismissal.
class Session {
public:
    Session(auth::WebTransport& transport, std::function<std::int64_t()> nowMs, AddressCheck allowed);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens a session for the provider's device and user at the events base. A session that is
    // open, opening, or closing then opens again once the close is answered.
    void Open(const std::string& base, PlaceholderProvider& provider);
    // Closes an open session once its events are sent, or one being opened once the open is
    // answered. Never waits: the tick does the rest.
    void Close();
    // Every client tick: reads answers, sends queued events, starts a close or a reopen.
    void Tick();
    // At shutdown: closes and ticks, sleeping 100 ms between ticks, until nothing is left in flight
    // or budgetMs has passed; then drops whatever is left.
    void Shutdown(const std::function<void(std::int32_t ms)>& sleep, std::int64_t budgetMs = 5000);

    // Queues an event while the session is open and idle or being opened; false otherwise.
    bool QueueEvent(std::int32_t kind, const std::string& cardId);

    bool IsOpen() const { return !m_sessionId.empty(); }
    bool IsBusy() const { return m_request != nullptr; }
    // Nothing in flight and nothing waiting.
    bool IsIdle() const { return !m_request && m_events.empty() && !m_closeWanted && !m_reopen; }
    std::size_t GetQueuedEvents() const { return m_events.size(); }

private:
    struct Event {
        std::int32_t kind = 0;
        std::string cardId;
        std::unique_ptr<auth::WebCall> call;
    };
    struct Identity {
        std::string base;
        std::string deviceId;
        std::string userHash;
    };

    void StartOpen(Identity identity);
    void StartClose();
    std::unique_ptr<auth::WebCall> Post(const std::string& url);

    auth::WebTransport& m_transport;
    std::function<std::int64_t()> m_nowMs;
    AddressCheck m_allowed;
    Identity m_identity;
    std::string m_sessionId;
    std::int64_t m_startMs = 0;
    std::unique_ptr<auth::WebCall> m_request;
    std::vector<Event> m_events;
    bool m_closeWanted = false;
    std::optional<Identity> m_reopen;
};

// The fetch of one card view: the feed (or one card) from the view's target, then the card's
// images. States: 255 not started, 0 fetching the feed, 1 fetching images, 2 ready, 3 the feed
// request failed, 4 no image could be fetched, 5 the answer was unusable, 6 no card for the location,
// 100 waiting while another view fetches the feed.
class CardRequest final : public View {
public:
    struct Context {
        MessageFeed* feed = nullptr;
        Session* session = nullptr;
        auth::WebTransport* transport = nullptr;
        AddressCheck allowed;
    };

    explicit CardRequest(Context context);
    ~CardRequest() override;

    // View.
    std::uint8_t GetState() const override { return m_state; }
    void Step() override { Poll(); }
    void Update(std::int32_t event) override { QueueEvent(event); }
    const Card* GetCard() const override { return m_card ? &m_card->card : nullptr; }
    std::vector<std::unique_ptr<ui::WebRequest>> TakeImageRequests() override;
    // target: the feed's address template; eventsBase and location: the events service and the
    // feed's location this view shows.
    bool BuildPollQuery(const std::string& target, const std::string& eventsBase, const std::string& location,
                        PlaceholderProvider& provider) override;

    bool Fetch();
    void Poll();
    bool QueueEvent(std::int32_t kind);

    const CardHandle& GetCurrentCard() const { return m_card; }
    const std::string& GetFeedAddress() const { return m_feedAddress; }

private:
    void UseFeed();
    void FetchImages();
    void ReadAnswer(const std::string& body);
    bool HasService() const { return !m_eventsBase.empty() && !m_location.empty(); }
    void StopFetching();

    Context m_context;
    std::uint8_t m_state = 255;
    std::string m_feedAddress;
    std::string m_eventsBase;
    std::string m_location;
    PlaceholderProvider* m_provider = nullptr;
    std::unique_ptr<auth::WebCall> m_feedCall;
    CardHandle m_card;
    std::vector<std::unique_ptr<ui::WebRequest>> m_images;
};

// The query a feed request adds to its address: "?" or, when the address has a query already,
// "&", then the feed's two stamps (the second name followed directly by its number, as the service
// reads it).
std::string BuildFeedQuery(const std::string& address, const MessageFeed& feed);

// An image transfer as the card view reads it: state 3 running, 1 a 2xx answer, 2 anything else.
std::unique_ptr<ui::WebRequest> MakeImageRequest(auth::WebTransport& transport, AddressCheck allowed);

}  // namespace kor::crm
