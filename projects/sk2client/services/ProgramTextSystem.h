#pragma once

#include "sk2client/services/GameSubsystem.h"

#include <memory>

namespace kor::config {
struct ArchiveDescriptor;
}

namespace kor::graphics {
class Kx5TextureDataProvider;
class SpriteCache;
class TextSystem;
class TextureManager;
}  // namespace kor::graphics

namespace kor {

class Kx5ContentClient;
class ShellHost;

// The texture source the renderer's texture manager reads through: the content client over the
// texture archives 52, 55 and 54 (stand-ins that name them where they are not registered) and the
// sprite archive. Both must outlive it.
class ProgramTextureSource {
public:
    ProgramTextureSource(Kx5ContentClient& content, const config::ArchiveDescriptor& sprites);
    ~ProgramTextureSource();
    graphics::Kx5TextureDataProvider& Get() { return *m_provider; }

private:
    struct StandIns;
    std::unique_ptr<StandIns> m_standIns;
    std::unique_ptr<graphics::Kx5TextureDataProvider> m_provider;
};

// Part TextSystem: the interface sprite cache (in the renderer's texture manager; without a
// renderer, in one of its own over the content client's sprite archive) and the fonts decoded from the font-definition archive, made with the
// content client and the definition manager before the manager starts loading. Without either, or
// without the three archives, the part is empty. Its per-tick step lets empty sprite pages go.
// Main thread.
SubsystemHandle MakeTextSystemPart(ShellHost& host);

// The program's fonts and interface sprites while the part lives; null otherwise.
struct ProgramFonts {
    graphics::SpriteCache& sprites;
    graphics::TextSystem& fonts;
};
ProgramFonts* GetProgramFonts();
// The part's texture manager (sprite sets as textures, colour-grading tables) while it lives.
graphics::TextureManager* GetProgramTextureManager();

}  // namespace kor
