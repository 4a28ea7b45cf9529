/*
 * Reads and writes the clipboard's text through SDL, which needs the video subsystem for it.
 * MakeSdlClipboard takes one use of that subsystem and makes no object when this fails, so the
 * destructor always has a use to give back.
 */
#include "hal/platform/Clipboard.h"
#include "hal/platform/sdl/SdlVideo.h"

#include <SDL.h>

namespace kor::hal {
namespace {

class SdlClipboard final : public Clipboard {
public:
    ~SdlClipboard() override { sdl::ReleaseVideo(); }

    bool SetText(std::string_view utf8) override
    {
        const std::string copy(utf8);  // SDL takes a terminated text
        return SDL_SetClipboardText(copy.c_str()) == 0;
    }

    std::optional<std::string> GetText() override
    {
        if (!SDL_HasClipboardText())
            return std::nullopt;
        char* text = SDL_GetClipboardText();
        if (!text)
            return std::nullopt;
        std::string out(text);
        // The text is SDL's own allocation, so it is copied first and then returned to SDL's
        // allocator.
        SDL_free(text);
        return out;
    }
};

}  // namespace

std::unique_ptr<Clipboard> MakeSdlClipboard(std::string* error)
{
    if (!sdl::AcquireVideo(error))
        return nullptr;
    return std::make_unique<SdlClipboard>();
}

}  // namespace kor::hal
