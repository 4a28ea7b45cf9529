/*
 * Builds the client's fonts and the sprite cache they draw from, as a part that publishes them
 * through two file-wide pointers while it lives. MakeTextSystemPart gathers the content client,
 * the definition manager and three archive descriptors, and returns an empty part if one is
 * missing. Textures come from the scene renderer's manager where there is one, else from a manager
 * that the part owns and steps each tick. ProgramTextureSource gives that own manager its data
 * provider. Users of the two getters must expect null.
 */
#include "sk2client/services/ProgramTextSystem.h"

#include "content/kx5/Kx5ContentClient.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/text/SpriteFonts.h"
#include "graphics/ui/textures/TextureDataProvider.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/Renderer.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/MiniMenuSprites.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <memory>

namespace kor {
namespace {

constexpr std::uint32_t kSpriteArchive = 8;
constexpr std::uint32_t kFontDefinitionArchive = 58;
constexpr std::uint32_t kFontFileArchive = 59;

// Neither pointer owns anything: the part's constructor sets both and its destructor clears both.
// Only one part may live at a time, since destroying an older one would clear what a newer one had
// published.
ProgramFonts* g_fonts = nullptr;
graphics::TextureManager* g_textureManager = nullptr;

// The registered descriptor of an archive, else a stand-in that names it (the texture archives the
// provider may read are not all registered in every build).
const config::ArchiveDescriptor& DescriptorOr(std::uint32_t id, config::ArchiveDescriptor& standIn)
{
    if (const config::ArchiveDescriptor* registered = config::GetArchiveGlobal(id))
        return *registered;
    // Only the id is filled in. The returned reference may be to standIn, so the caller must keep
    // that object as long as the result is used.
    standIn.id = id;
    return standIn;
}

class TextSystemPart final : public TickedPart {
public:
    // With the renderer's texture manager (null: the part makes its own and steps it).
    TextSystemPart(Kx5ContentClient& content, config::DefinitionManager& definitions,
                   const config::ArchiveDescriptor& fontDefinitions, const config::ArchiveDescriptor& sprites,
                   const config::ArchiveDescriptor& fontFiles, graphics::TextureManager* rendererTextures)
        : m_textures(rendererTextures)
    {
        // Textures have to be settled first, because the text system is built on their sprite
        // cache. The global pointers are set only after everything else exists, so a constructor
        // that throws earlier publishes nothing.
        if (!m_textures) {
            m_own = std::make_unique<OwnTextures>(content, sprites);
            m_textures = &m_own->textures;
        }
        m_text = graphics::ClientTextSystem::Initialise(m_textures->GetSpriteCache(), content, definitions,
                                                        fontDefinitions, sprites, fontFiles);
        m_fonts = std::make_unique<ProgramFonts>(ProgramFonts{m_textures->GetSpriteCache(), m_text->System()});
        g_fonts = m_fonts.get();
        g_textureManager = m_textures;
        // The texts' sprite tags draw the cache's pictures while the part lives.
        graphics::InstallSpriteProvider(
            [&cache = m_textures->GetSpriteCache()](const std::int32_t& groupId, const std::int32_t& frame,
                                                    graphics::ProvidedSprite& out) {
                // The cache is captured by reference, so this provider has to be taken out before
                // the cache goes.
                return ProvideCacheSprite(cache, groupId, frame, out);
            });
    }
    ~TextSystemPart() override
    {
        // This body runs before the members are destroyed, so neither the provider nor the getters
        // can reach a cache or font that is already gone. A manager borrowed from the renderer
        // must still outlive this part.
        graphics::InstallSpriteProvider({});
        g_fonts = nullptr;
        g_textureManager = nullptr;
    }

    // The renderer's own manager is stepped by the renderer's Update.
    void StepTick(std::uint32_t) override
    {
        if (m_own)
            m_own->textures.Update();
    }

private:
    struct OwnTextures {
        OwnTextures(Kx5ContentClient& content, const config::ArchiveDescriptor& sprites) : source(content, sprites)
        {
            // Done in the body because it needs both the source and the manager built. The manager
            // is declared last and so is destroyed first, before the source and sprite textures it
            // was given.
            textures.SetReferences(nullptr, &content, &source.Get());
        }
        ProgramTextureSource source;
        graphics::SpriteTextures_OGL spriteTextures;
        graphics::TextureManager textures{spriteTextures};
    };

    // Declaration order matters here: members are destroyed from the bottom up, so the font
    // references go first, then the text system, and the own textures last.
    std::unique_ptr<OwnTextures> m_own;
    graphics::TextureManager* m_textures = nullptr;
    std::unique_ptr<graphics::ClientTextSystem> m_text;
    std::unique_ptr<ProgramFonts> m_fonts;
};

}  // namespace

SubsystemHandle MakeTextSystemPart(ShellHost& host)
{
    Kx5ContentClient* content = GetContentClient();
    auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
    const config::ArchiveDescriptor* fontDefinitions = config::GetArchiveGlobal(kFontDefinitionArchive);
    const config::ArchiveDescriptor* sprites = config::GetArchiveGlobal(kSpriteArchive);
    const config::ArchiveDescriptor* fontFiles = config::GetArchiveGlobal(kFontFileArchive);
    // The sprite archive is required even when the renderer supplies the textures. The caller gets
    // an empty part instead of null.
    if (!content || !manager || !fontDefinitions || !sprites || !fontFiles) {
        core::Logger::Get().Write("text system: no content client, definitions or font archives; no fonts",
                                  kLogWarning);
        return std::make_unique<GameSubsystem>();
    }
    graphics::TextureManager* rendererTextures = nullptr;
    if (auto* renderer = host.PartAs<RendererPart>(ClientPart::Renderer)) {
        // A renderer part may have no scene renderer yet; the pointer then stays null and the new
        // part makes its own textures.
        if (graphics::Renderer* scene = renderer->GetSceneRenderer())
            rendererTextures = scene->m_textureManager.get();
    }
    return std::make_unique<TextSystemPart>(*content, *manager, *fontDefinitions, *sprites, *fontFiles,
                                            rendererTextures);
}

// Storage for descriptors of unregistered archives. The provider is handed references into it,
// which is why the header declares it before the provider: it is built first and destroyed last.
struct ProgramTextureSource::StandIns {
    config::ArchiveDescriptor dds;
    config::ArchiveDescriptor ktx;
    config::ArchiveDescriptor raw;
};

ProgramTextureSource::ProgramTextureSource(Kx5ContentClient& content, const config::ArchiveDescriptor& sprites)
    : m_standIns(std::make_unique<StandIns>())
{
    m_provider = std::make_unique<graphics::Kx5TextureDataProvider>(
        content, DescriptorOr(52, m_standIns->dds), DescriptorOr(55, m_standIns->ktx),
        DescriptorOr(54, m_standIns->raw), sprites);
}

// Defined here, where StandIns and the provider are complete types, as their unique_ptr members
// need for deletion.
ProgramTextureSource::~ProgramTextureSource() = default;

ProgramFonts* GetProgramFonts() { return g_fonts; }

graphics::TextureManager* GetProgramTextureManager() { return g_textureManager; }

}  // namespace kor
