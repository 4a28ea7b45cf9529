/*
 * Answers the commands' value queries by looking up the owning part through the host on every
 * call, so a part that comes, goes or is replaced needs no notice here. Two local helpers reach
 * the login session and the scene manager, and a missing part turns into an empty result, a zero
 * or a setter without effect. Player information is the one value kept between calls, rebuilt from
 * the session each time it is asked for. Two free functions copy session fields and launch values
 * into plain view structures.
 */
#include "sk2client/services/ClientValuesSide.h"

#include "core/Time.h"
#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "graphics/shaders/ShaderManager.h"
#include "sk2client/client/Client.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"

#include <algorithm>

namespace kor {

namespace {

// Positions in the launch arguments: 7 is read as a number, 10 as text.
constexpr std::int32_t kWebsiteAffiliateParameter = 7;
constexpr std::int32_t kWebsitePathParameter = 10;

// Null when the login part is missing or has no session yet, so callers test the pointer before
// reading.
game::AccountSession* ValuesSession(ShellHost& host)
{
    auto* login = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return login ? login->GetAccountSession() : nullptr;
}

// The manager belongs to its part, so the pointer is fetched for each call and not stored.
ClientSceneManager* ValuesSceneManager(ShellHost& host)
{
    auto* part = host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    return part ? &part->GetManager() : nullptr;
}

}  // namespace

// The session's numbering does not match the view's: accountFlag3 goes to flagB, while
// accountFlag2 goes to flagC and only after a lobby login.
opcode::PlayerInfoView MakePlayerInfo(const game::AccountSession& session)
{
    opcode::PlayerInfoView info;
    info.valueA = session.accountValue1;
    info.valueB = session.accountValue2;
    info.flagA = session.accountFlag1;
    info.flagB = session.accountFlag3;
    info.valueC = session.accountValue3;
    info.extendedLimits = session.memberFlag;
    info.timeBase = session.clockOffset;
    // After a world login the remaining fields keep a new view's defaults, whatever the session's
    // lobby fields still hold.
    if (session.worldLogin)
        return info;
    info.flagC = session.accountFlag2;
    info.flagD = session.secondMemberFlag;
    info.loginTimeMs = session.serverTimeValue;
    // The order is not the numeric one: lobbyValue8 takes the third place, and lobbyValue3 goes to
    // byteA instead.
    info.shorts = {session.lobbyValue1, session.lobbyValue2, session.lobbyValue8, session.lobbyValue4,
                   session.lobbyValue5};
    info.byteA = session.lobbyValue3;
    info.byteB = session.lobbyValue11;
    info.wordA = static_cast<std::int32_t>(session.lobbyValue6);
    info.wordB = static_cast<std::int32_t>(session.lobbyValue7);
    info.wordC = static_cast<std::int32_t>(session.lobbyValue10);
    info.address = session.lobbyValue9;
    info.name = session.displayName;
    info.gender = static_cast<std::int8_t>(session.lobbyValue12);
    return info;
}

std::int64_t ProgramClientValues::GetMilliseconds() const { return static_cast<std::int64_t>(kor::GetMilliseconds()); }

bool ProgramClientValues::HasDomain6Store() const
{
    auto* controller = m_host.PartAs<ClientController>(ClientPart::Controller);
    return controller && controller->GetServerMadeVariables();
}

// Empty only without a session. With one, a record is returned even if the world flags or the
// ChangeRings part are missing, and the fields they would fill keep their defaults.
std::optional<opcode::LoginRecordView> ProgramClientValues::GetLoginRecord() const
{
    const game::AccountSession* session = ValuesSession(m_host);
    if (!session)
        return std::nullopt;
    opcode::LoginRecordView record;
    auto* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    // The condition groups as (worldLogin && login) ? flags : nullptr, so a lobby login never
    // reads the world flags.
    if (const game::WorldFlags* world = session->worldLogin && login ? login->GetWorldFlags() : nullptr) {
        record.flag = world->worldFlag;
        record.membersWorld = world->membersContent;
    }
    if (const auto* rings = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings))
        record.countdownTicks = rings->GetCountdown();
    return record;
}

// Every successful call returns the same address with fresh contents, so a caller that compares
// two states must copy the first.
const opcode::PlayerInfoView* ProgramClientValues::GetPlayerInfo() const
{
    const game::AccountSession* session = ValuesSession(m_host);
    if (!session)
        return nullptr;
    m_info = MakePlayerInfo(*session);
    return &m_info;
}

void ProgramClientValues::SetLoadingFocusKey(std::int32_t level, std::int32_t x, std::int32_t z)
{
    if (ClientSceneManager* scene = ValuesSceneManager(m_host))
        scene->SetLoadingFocusKey(game::TilePosition{level, x, z});
}

void ProgramClientValues::SetLoadingThresholds(std::int32_t low, std::int32_t high)
{
    if (ClientSceneManager* scene = ValuesSceneManager(m_host))
        scene->SetLoadingThresholds(low, high);
}

// The lower of the tick's lowest percentage and the current one, so a jump of the camera shows at
// once.
std::int32_t ProgramClientValues::GetLoadingPercent() const
{
    // With a lowest of 90 and a current value of 20 the answer is 20; with 40 and 75 it is 40. A
    // missing manager gives 0 here but false from IsLoading, so 0 alone does not mean that a load
    // is running.
    const ClientSceneManager* scene = ValuesSceneManager(m_host);
    return scene ? std::min(scene->GetLowestPercent(), scene->GetLoadedPercent()) : 0;
}

bool ProgramClientValues::IsLoading() const
{
    const ClientSceneManager* scene = ValuesSceneManager(m_host);
    return scene && scene->IsLoading();
}

void ProgramClientValues::SetShaderPreloadEnabled(bool enabled)
{
    if (graphics::ShaderManager* shaders = m_host.GetShaderManager())
        shaders->SetPreloadEnabled(enabled);
}

std::int32_t ProgramClientValues::GetShaderPreloadPercent() const
{
    const graphics::ShaderManager* shaders = m_host.GetShaderManager();
    if (!shaders)
        return 0;
    // The cursor is raised to at least 0 before the cast, as -1 would otherwise become a huge
    // unsigned position.
    return opcode::PreloadPercent(static_cast<std::size_t>(std::max(shaders->GetPreloadCursor(), 0)),
                                  shaders->GetPreloadEntries().size());
}

opcode::WebsiteLinkSettings MakeWebsiteLinkSettings(const Client& client, const ShellHost& host)
{
    opcode::WebsiteLinkSettings settings;
    const LaunchArguments& launch = client.GetLaunchArguments();
    settings.environment = launch.GetEnvironmentSetting();
    settings.language = host.GetLanguageIndex();
    // A negative number wraps in this cast: -1 becomes 4294967295.
    settings.affiliate = static_cast<std::uint32_t>(launch.GetNumber(kWebsiteAffiliateParameter));
    settings.pathText = launch.GetText(kWebsitePathParameter);
    settings.site = "skarnveil";
    settings.topLevelDomain = ".com";
    // Each numbered suffix stands at the index of its number, -test1 at 1 and -test5 at 5, so
    // removing an entry would shift the later ones.
    settings.suffixes = {"", "-test1", "-test2", "-test3", "", "-test5", ""};
    settings.localLabel = "local";
    return settings;
}

}  // namespace kor
