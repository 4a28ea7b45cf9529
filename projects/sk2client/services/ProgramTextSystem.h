#pragma once

#include "sk2client/services/GameSubsystem.h"

namespace kor::graphics {
class SpriteCache;
class TextSystem;
class TextureManager;
}  // namespace kor::graphics

namespace kor {

class ShellHost;

// Part TextSystem: the interface sprite cache (in a texture manager of its own over the content
// client's sprite archive) and the fonts decoded from the font-definition archive, made with the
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
