#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kor::opcode {

// What the website link is made of: the client's environment setting (0 live, 1-3 and 5 the
// internal test environments, 4 local, 6 live-like), the interface language id, the affiliate id,
// the launch path text, and the site's own names. Settings, not code: the test environments'
// host suffixes, the local host label, the site identifier and its top-level domain.
struct WebsiteLinkSettings {
    std::int32_t environment = 0;
    std::int32_t language = 0;
    std::uint32_t affiliate = 0;
    std::string pathText;
    std::string site;
    std::string topLevelDomain;
    // Indexed by environment; only 1, 2, 3 and 5 are read.
    std::array<std::string, 7> suffixes{};
    std::string localLabel;
};

// "https://<host start>.<site><tld>/l=<language>/a=<affiliate>[/p=<path>]/": the host start is
// prefix (with the test environment's suffix, or the local label in the local environment) and the
// path text is percent-encoded, so a launch text can add neither a host nor a second argument.
std::string BuildWebsiteLink(const WebsiteLinkSettings& settings, std::string_view prefix);

// Entries done of all in whole percent; 0 for an empty preload list.
std::int32_t PreloadPercent(std::size_t done, std::size_t entries);

// The last login's reply values as the player information commands read them; made anew by each
// login (the defaults are a new record's).
struct PlayerInfoView {
    std::int32_t valueA = -1;
    std::int32_t valueB = -1;
    bool flagA = false;
    bool flagB = false;
    bool flagC = false;
    bool flagD = false;
    std::int32_t valueC = -1;
    bool extendedLimits = false;
    std::int64_t loginTimeMs = 0;
    std::int64_t timeBase = -1;
    std::array<std::int32_t, 5> shorts{-1, -1, -1, -1, -1};
    std::int32_t byteA = -1;
    std::int32_t byteB = 0;
    std::int32_t wordA = -1;
    std::int32_t wordB = -1;
    std::int32_t wordC = -1;
    std::uint32_t address = 0xFFFFFFFFu;
    std::string name;
    std::int32_t gender = -1;
};

// The game-world login's record of the login commands.
struct LoginRecordView {
    bool flag = false;
    std::int32_t countdownTicks = 0;
    bool membersWorld = false;
};

// The local player entity's values the player commands read.
struct PlayerEntityView {
    std::int32_t comparedLevel = 0;
    // Its appearance's gender; none: the entity has no appearance.
    std::optional<std::int32_t> appearanceGender;
};

// The client-level values the client, launch, loading and player information commands read, and
// the three they set. Main thread.
class ClientValueSide {
public:
    virtual ~ClientValueSide() = default;
    // The client's millisecond clock, the one the login reply's times were taken on.
    virtual std::int64_t GetMilliseconds() const = 0;
    virtual bool HasDomain6Store() const = 0;
    // None before the first login.
    virtual std::optional<LoginRecordView> GetLoginRecord() const = 0;
    virtual const PlayerInfoView* GetPlayerInfo() const = 0;
    // The local player entity (the handle's, else the player slot's at the player index); none: no
    // entity.
    virtual std::optional<PlayerEntityView> GetPlayerEntity() const = 0;
    // The name of the player entity in the slot at the login's player index; empty without one.
    virtual std::string GetPlayerSlotName() const = 0;
    // The player-stats record's server values (messages 69 and 6).
    virtual std::int32_t GetStatsByteValue() const = 0;
    virtual std::int32_t GetStatsShortValue() const = 0;
    // The scene manager's map loading: its focus key, its thresholds, its percentages and its flag.
    virtual void SetLoadingFocusKey(std::int32_t level, std::int32_t x, std::int32_t z) = 0;
    virtual void SetLoadingThresholds(std::int32_t low, std::int32_t high) = 0;
    virtual std::int32_t GetLoadingPercent() const = 0;
    virtual bool IsLoading() const = 0;
    // The shader manager's preload.
    virtual void SetShaderPreloadEnabled(bool enabled) = 0;
    virtual std::int32_t GetShaderPreloadPercent() const = 0;
};

}  // namespace kor::opcode
