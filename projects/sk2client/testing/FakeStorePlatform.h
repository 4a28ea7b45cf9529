#pragma once

#include "hal/platform/StorePlatform.h"

#include <string>
#include <utility>
#include <vector>

// A store platform for tests: active after Init when it may start, a ticket whose answer the test
// sets, and a record of overlay pages and rich presence.
namespace kor::hal {

class FakeStorePlatform final : public StorePlatform {
public:
    bool Init() override { return active = startable; }
    bool IsActive() const override { return active; }
    void RunCallbacks() override { ++callbackRuns; }
    std::uint32_t GetApplicationNumber() const override { return applicationNumber; }
    bool IsOverlayEnabled() const override { return overlayEnabled; }
    bool IsOverlayShown() const override { return overlayShown; }
    bool WasOverlayUsed() const override { return overlayUsed; }
    void OpenOverlayPage(const std::string& url) override
    {
        overlayPages.push_back(url);
        overlayUsed = true;
    }
    void SetRichPresence(const std::string& key, const std::string& value) override { presence.emplace_back(key, value); }
    void ClearRichPresence() override { presence.emplace_back("", ""); }
    void RequestTicket() override
    {
        ++ticketRequests;
        ticketState = answerTicket;
    }
    TicketState GetTicketState() const override { return ticketState; }
    std::vector<std::uint8_t> GetTicket() const override { return ticket; }
    void CancelTicket() override
    {
        ++ticketCancels;
        ticketState = TicketState::None;
    }

    bool startable = true;
    bool active = false;
    std::uint32_t applicationNumber = 7707;
    bool overlayEnabled = false;
    bool overlayShown = false;
    bool overlayUsed = false;
    TicketState ticketState = TicketState::None;
    // What a request of a ticket leads to.
    TicketState answerTicket = TicketState::Ready;
    std::vector<std::uint8_t> ticket{0x00, 0xFF};
    std::vector<std::string> overlayPages;
    std::vector<std::pair<std::string, std::string>> presence;
    int ticketRequests = 0;
    int ticketCancels = 0;
    int callbackRuns = 0;
};

}  // namespace kor::hal
