/*
 * Stands in where there is no store to talk to: Init refuses, commands do nothing, and queries
 * answer with false, zero or an empty value. The object keeps no state, so its methods can be
 * called in any order and the answers stay the same.
 */
#include "hal/platform/StorePlatform.h"

namespace kor::hal {
namespace {

class NullStorePlatform final : public StorePlatform {
public:
    bool Init() override { return false; }
    bool IsActive() const override { return false; }
    void RunCallbacks() override {}
    std::uint32_t GetApplicationNumber() const override { return 0; }
    bool IsOverlayEnabled() const override { return false; }
    bool IsOverlayShown() const override { return false; }
    bool WasOverlayUsed() const override { return false; }
    void OpenOverlayPage(const std::string&) override {}
    void SetRichPresence(const std::string&, const std::string&) override {}
    void ClearRichPresence() override {}
    void RequestTicket() override {}
    // Failed from the start, even before RequestTicket, so a caller that polls gets an answer
    // instead of waiting.
    TicketState GetTicketState() const override { return TicketState::Failed; }
    std::vector<std::uint8_t> GetTicket() const override { return {}; }
    void CancelTicket() override {}
    bool AreStatsReady() const override { return false; }
    // No value, rather than false, keeps "not known" apart from "not achieved".
    std::optional<bool> GetAchievement(const std::string&) const override { return std::nullopt; }
    bool SetAchievement(const std::string&, bool) override { return false; }
    std::optional<std::int32_t> GetStat(const std::string&) const override { return std::nullopt; }
    bool SetStat(const std::string&, std::int32_t) override { return false; }
    bool StoreStats() override { return false; }
};

}  // namespace

std::unique_ptr<StorePlatform> MakeNullStorePlatform() { return std::make_unique<NullStorePlatform>(); }

}  // namespace kor::hal
