#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::hal {

// The store platform a client may have been started from: its overlay, its session tickets, the
// player's rich presence and statistics there. No such platform exists on this system: the program
// uses the null form, whose Init fails, and every other call does nothing. Main thread.
class StorePlatform {
public:
    enum class TicketState { None, Ready, Failed, Requested };

    virtual ~StorePlatform() = default;

    // Connects to the platform; a second call returns the first result.
    virtual bool Init() = 0;
    virtual bool IsActive() const = 0;
    // Delivers the platform's pending notices (overlay shown or hidden, ticket ready); each tick.
    virtual void RunCallbacks() = 0;
    // The product's number on the store.
    virtual std::uint32_t GetApplicationNumber() const = 0;

    // The overlay can show pages; it is showing; a page was opened in it and it has not been shown
    // and hidden since.
    virtual bool IsOverlayEnabled() const = 0;
    virtual bool IsOverlayShown() const = 0;
    virtual bool WasOverlayUsed() const = 0;
    virtual void OpenOverlayPage(const std::string& url) = 0;

    virtual void SetRichPresence(const std::string& key, const std::string& value) = 0;
    virtual void ClearRichPresence() = 0;

    // A session ticket for the store sign-in: asked for, then Ready (GetTicket gives its bytes) or
    // Failed; CancelTicket gives it back and the state returns to None.
    virtual void RequestTicket() = 0;
    virtual TicketState GetTicketState() const = 0;
    virtual std::vector<std::uint8_t> GetTicket() const = 0;
    virtual void CancelTicket() = 0;

    // The user's achievements and 32-bit int statistics by name, once the platform has sent them;
    // the reads answer none for a name it does not know, the changes and the upload of the changed
    // values whether the platform did them.
    virtual bool AreStatsReady() const = 0;
    virtual std::optional<bool> GetAchievement(const std::string& name) const = 0;
    virtual bool SetAchievement(const std::string& name, bool achieved) = 0;
    virtual std::optional<std::int32_t> GetStat(const std::string& name) const = 0;
    virtual bool SetStat(const std::string& name, std::int32_t value) = 0;
    virtual bool StoreStats() = 0;
};

// The platform of this system: none.
std::unique_ptr<StorePlatform> MakeNullStorePlatform();

}  // namespace kor::hal
