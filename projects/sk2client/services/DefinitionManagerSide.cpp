#include "sk2client/services/DefinitionManagerSide.h"

#include "content/kx5/Kx5Client.h"
#include "core/Time.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/ClientRecords.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ManagerModelSources.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "graphics/animation/AnimGraphDefinition.h"
#include "graphics/animation/SequenceLoaderMakers.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace kor {
namespace {

class ProgramDefinitionManager final : public DefinitionManagerPart {
public:
    static constexpr float kLoadedProgress = 75.0f;

    ProgramDefinitionManager(Kx5Client& content, const DefinitionSetup& setup, std::uint32_t ticksPerSecond)
        : m_loginMusicTrack(setup.loginMusicTrack),
          m_language{setup.languageId},
          m_manager(content, &m_language, nullptr, 1, nullptr,
                    std::vector<std::int32_t>(setup.cachingPolicies.begin(), setup.cachingPolicies.end()), true,
                    ticksPerSecond),
          m_appearances(m_manager, nullptr, &ClockMs),
          m_sequenceLoaders(&ClockMs, game::MakeSequenceLoaderMakers(content))
    {
        m_manager.SetSequenceLoaders(&m_sequenceLoaders);
        game::InstallAnimGraphDecoder(m_manager);
    }
    ~ProgramDefinitionManager() override { m_manager.SetSequenceLoaders(nullptr); }

    void Update() override
    {
        m_manager.Update();
        if (!m_menuRecordsRead && IsReady())
            ReadMenuRecords();
    }
    // Loaded with nothing left to ask for: every list and loader done (75 per cent).
    bool IsReady() const override
    {
        return m_manager.GetState() == config::DefinitionManager::kLoaded && m_manager.GetProgress() >= kLoadedProgress;
    }
    float GetProgress() const override { return m_manager.GetProgress(); }
    // The world holder's area list, stepped once per ask; without a world holder there is none to
    // wait for.
    bool AreWorldMapAreasLoaded() override
    {
        game::WorldMapAreaList* areas = GetProgramWorldMapAreas();
        return !areas || areas->Load().IsReady();
    }
    // No achievement list is made yet.
    std::span<const config::AchievementDefinition* const> GetAchievements() override { return {}; }
    // The manager keeps no request list of its own yet.
    void ClearRequests(bool) override {}
    void Reset() override { m_manager.Reset(); }
    std::int32_t GetClientEffect(std::int32_t) override { return 0; }
    std::int32_t GetLoginMusicTrack() override { return m_loginMusicTrack; }
    // Definitions decoded from now on take the language's default option words.
    void SetLanguage(std::int32_t languageId) override { m_language.index = languageId; }
    config::DefinitionManager* GetManager() override { return &m_manager; }
    game::AppearanceSources* GetAppearanceSources() override { return &m_appearances; }

private:
    // The menu's records, once the definitions are in: asked for each tick until the content answers;
    // a world without them (or with a file that does not read) leaves them unset.
    void ReadMenuRecords()
    {
        const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kMiniMenuRecordsArchive);
        if (!archive) {
            m_menuRecordsRead = true;
            return;
        }
        Kx5BufferRef bytes;
        const LoadResult& loaded =
            m_manager.GetContent().GetGroup(bytes, *archive, kMiniMenuRecordsGroup, 0, 2, 1, true, false);
        if (loaded.IsPending())
            return;
        m_menuRecordsRead = true;
        MiniMenuRecords& records = GetMiniMenuRecords();
        if (!loaded.IsReady() || !bytes) {
            core::Logger::Get().Write("menu records: none in the content", kLogInfo);
            return;
        }
        if (!DecodeMiniMenuRecords(bytes->Span(), records)) {
            core::Logger::Get().Write("menu records: refused (not a records file)", kLogWarning);
            return;
        }
        std::int32_t conditions = 0;
        for (const auto& condition : records.keyConditions)
            conditions += condition ? 1 : 0;
        char line[128];
        std::snprintf(line, sizeof line, "menu records read: font %d, click cross %d, %d key conditions",
                      records.menuFont, records.clickCrossSprites[0], conditions);
        core::Logger::Get().Write(line, kLogInfo);
    }

    static std::int64_t ClockMs() { return static_cast<std::int64_t>(GetMilliseconds()); }

    bool m_menuRecordsRead = false;
    std::int32_t m_loginMusicTrack;
    config::LanguageRecord m_language;
    config::DefinitionManager m_manager;
    // No variable store is handed to the manager yet, so appearances read no variables either.
    config::ManagerAppearanceSources m_appearances;
    config::ProgramSequenceLoaders m_sequenceLoaders;
};

}  // namespace

SubsystemHandle MakeDefinitionManagerPart(Kx5Client& content, const DefinitionSetup& setup,
                                          std::uint32_t ticksPerSecond)
{
    return std::make_unique<ProgramDefinitionManager>(content, setup, ticksPerSecond);
}

}  // namespace kor
