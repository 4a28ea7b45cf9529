/*
 * Builds the sprite-set cache once its fonts, content client and archive are all available, and
 * installs an overhead sprite source over it for the config code. The constructor makes the first
 * attempt, LoadDefaultIds repeats it until one succeeds, and the destructor withdraws the source.
 */
#include "sk2client/services/SpriteSetCachePart.h"

#include "content/kx5/Kx5ContentClient.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/entities/SpriteSetCache.h"
#include "graphics/ui/text/InlineImages.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <memory>
#include <string>

namespace kor {
namespace {

constexpr std::uint32_t kSpriteSetArchive = 8;
constexpr std::int32_t kGameplayDefaultsFile = 3;

class SpriteSetCachePartImpl final : public SharedObjectCachesPart {
public:
    explicit SpriteSetCachePartImpl(ShellHost& host) : m_host(host) { MakeCache(); }
    ~SpriteSetCachePartImpl() override { ReleaseSource(); }

    void LoadDefaultIds() override
    {
        if (!m_cache && !MakeCache())
            return;
        if (m_cache->LoadDefaultIds()) {
            core::Logger::Get().Write("sprite sets: inline images installed (" +
                                          std::to_string(graphics::GetInlineImageTable().entries.size()) +
                                          " images from set " +
                                          std::to_string(m_cache->GetSlotId(game::SpriteSetCache::kInlineImageSlot)) +
                                          ")",
                                      kLogInfo);
        }
    }
    game::SpriteSetCache* GetSpriteSets() override { return m_cache.get(); }

private:
    // Checks all three inputs before creating anything, so a false return leaves no half-made
    // state and the call can simply be repeated.
    bool MakeCache()
    {
        ProgramFonts* fonts = GetProgramFonts();
        Kx5ContentClient* content = GetContentClient();
        const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kSpriteSetArchive);
        if (!fonts || !content || !archive)
            return false;
        // The defaults are fetched when the cache asks for them, so it can be built before the
        // definition manager exists; until then the callback gives null.
        m_cache = std::make_unique<game::SpriteSetCache>(fonts->sprites, *content, *archive, [this] {
            auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
            config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
            return manager ? dynamic_cast<const config::GameplayDefaults*>(manager->GetDefaultsRecord(kGameplayDefaultsFile))
                           : nullptr;
        });
        // The source refers to the cache, so m_source stays declared after m_cache and is
        // destroyed first.
        m_source = std::make_unique<game::SpriteSetOverheadSource>(*m_cache);
        config::InstallOverheadSpriteSource(m_source.get());
        return true;
    }
    // Runs in the destructor body, while m_source is still alive, so the global pointer never
    // outlasts it. A source installed by someone else since then is left in place.
    void ReleaseSource()
    {
        if (m_source && config::GetOverheadSpriteSource() == m_source.get())
            config::InstallOverheadSpriteSource(nullptr);
    }

    ShellHost& m_host;
    std::unique_ptr<game::SpriteSetCache> m_cache;
    std::unique_ptr<game::SpriteSetOverheadSource> m_source;
};

}  // namespace

SubsystemHandle MakeSpriteSetCachePart(ShellHost& host) { return std::make_unique<SpriteSetCachePartImpl>(host); }

}  // namespace kor
