#include "sk2client/services/ClientValuesSide.h"

#include "core/Time.h"
#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "graphics/shaders/ShaderManager.h"
#include "sk2client/client/Client.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"

#include <algorithm>

namespace kor {

namespace {

constexpr std::int32_t kWebsiteAffiliateParameter = 7;

ClientSceneManager* ValuesSceneManager(ShellHost& host)
{
    auto* part = host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    return part ? &part->GetManager() : nullptr;
}

}  // namespace

std::int64_t ProgramClientValues::GetMilliseconds() const { return static_cast<std::int64_t>(kor::GetMilliseconds()); }

bool ProgramClientValues::HasDomain6Store() const
{
    auto* controller = m_host.PartAs<ClientController>(ClientPart::Controller);
    return controller && controller->GetServerMadeVariables();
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
    return opcode::PreloadPercent(static_cast<std::size_t>(std::max(shaders->GetPreloadCursor(), 0)),
                                  shaders->GetPreloadEntries().size());
}

opcode::WebsiteLinkSettings MakeWebsiteLinkSettings(const Client& client, const ShellHost& host)
{
    opcode::WebsiteLinkSettings settings;
    const LaunchArguments& launch = client.GetLaunchArguments();
    settings.environment = launch.GetEnvironmentSetting();
    settings.language = host.GetLanguageIndex();
    settings.affiliate = static_cast<std::uint32_t>(launch.GetNumber(kWebsiteAffiliateParameter));
    settings.site = "skarnveil";
    settings.topLevelDomain = ".com";
    settings.suffixes = {"", "-test1", "-test2", "-test3", "", "-test5", ""};
    settings.localLabel = "local";
    return settings;
}

}  // namespace kor
