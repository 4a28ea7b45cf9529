/*
 * Answers store calls from public fields that a test presets and inspects. Init and RequestTicket
 * copy a scripted outcome into the current state, while achievement and stat changes go through
 * Change, which logs the attempt before deciding whether it succeeds. No method checks active or
 * statsReady, so the caller is responsible for asking IsActive and AreStatsReady first.
 */
#pragma once

#include "hal/platform/StorePlatform.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// A store platform for tests: active after Init when it may start, a ticket whose answer the test
// sets, a record of overlay pages and rich presence, and statistics in memory with a record of the
// calls that change or upload them.
namespace kor::hal {

class FakeStorePlatform final : public StorePlatform {
public:
    // Assigns and returns in one step, so a later Init with startable false turns the platform
    // inactive again.
    bool Init() override { return active = startable; }
    bool IsActive() const override { return active; }
    void RunCallbacks() override { ++callbackRuns; }
    std::uint32_t GetApplicationNumber() const override { return applicationNumber; }
    bool IsOverlayEnabled() const override { return overlayEnabled; }
    bool IsOverlayShown() const override { return overlayShown; }
    bool WasOverlayUsed() const override { return overlayUsed; }
    void OpenOverlayPage(const std::string& url) override
    {
        // Recorded and counted as use even while overlayEnabled is false.
        overlayPages.push_back(url);
        overlayUsed = true;
    }
    void SetRichPresence(const std::string& key, const std::string& value) override { presence.emplace_back(key, value); }
    // Adds an entry of its own instead of emptying the list, so the order of sets and clears stays
    // visible.
    void ClearRichPresence() override { presence.emplace_back("", ""); }
    void RequestTicket() override
    {
        ++ticketRequests;
        // The outcome is in place as soon as the request returns, without waiting for
        // RunCallbacks.
        ticketState = answerTicket;
    }
    TicketState GetTicketState() const override { return ticketState; }
    std::vector<std::uint8_t> GetTicket() const override { return ticket; }
    void CancelTicket() override
    {
        ++ticketCancels;
        // Only the state is reset; the ticket bytes stay and GetTicket still returns them.
        ticketState = TicketState::None;
    }
    bool AreStatsReady() const override { return statsReady; }
    std::optional<bool> GetAchievement(const std::string& name) const override { return Find(achievements, name); }
    bool SetAchievement(const std::string& name, bool achieved) override
    {
        // Logged as "set first" or "clear done".
        return Change((achieved ? "set " : "clear ") + name, achievements, name, achieved);
    }
    std::optional<std::int32_t> GetStat(const std::string& name) const override { return Find(stats, name); }
    bool SetStat(const std::string& name, std::int32_t value) override
    {
        // The log holds the name but not the value; the new value is found in stats.
        return Change("stat " + name, stats, name, value);
    }
    bool StoreStats() override
    {
        statCalls.push_back("store");
        // Affects the result only; values already changed in memory stay.
        return storeWorks;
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
    bool statsReady = true;
    bool changesWork = true;
    bool storeWorks = true;
    std::map<std::string, bool> achievements{{"first", false}, {"done", true}};
    std::map<std::string, std::int32_t> stats{{"kills", 3}};
    std::vector<std::string> statCalls;

private:
    template <class T>
    static std::optional<T> Find(const std::map<std::string, T>& values, const std::string& name)
    {
        const auto it = values.find(name);
        // An unknown name gives nothing, as distinct from false or 0.
        return it == values.end() ? std::nullopt : std::optional<T>(it->second);
    }
    template <class T>
    bool Change(std::string call, std::map<std::string, T>& values, const std::string& name, T value)
    {
        // Logged before the changesWork check, so refused attempts are recorded too.
        statCalls.push_back(std::move(call));
        if (!changesWork)
            return false;
        // Also adds a name that was not there before.
        values[name] = value;
        return true;
    }
};

}  // namespace kor::hal
