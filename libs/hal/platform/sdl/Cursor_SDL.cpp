#include "hal/platform/sdl/Cursor_SDL.h"

#include <SDL.h>

namespace kor::hal {

CursorBackend::Handle CursorBackend_SDL::CreateCursor(const CursorImage& image, std::string* error)
{
    if (m_slot->IsLost()) {
        if (error)
            *error = "the connection to the window system is lost";
        return 0;
    }
    // SDL only reads the pixels: it copies them into a cursor of the window system's own format.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.rgba.data()), image.width, image.height, 32,
                                           image.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        if (error)
            *error = std::string("the cursor picture cannot be wrapped: ") + SDL_GetError();
        return 0;
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.hotX, image.hotY);
    SDL_FreeSurface(surface);
    if (!cursor) {
        if (error)
            *error = std::string("the window system refuses the cursor: ") + SDL_GetError();
        return 0;
    }
    return reinterpret_cast<Handle>(cursor);
}

void CursorBackend_SDL::ShowCursor(Handle cursor)
{
    if (m_slot->IsLost())
        return;
    SDL_SetCursor(cursor ? reinterpret_cast<SDL_Cursor*>(cursor) : SDL_GetDefaultCursor());
}

void CursorBackend_SDL::FreeCursor(Handle cursor)
{
    // On a lost display the cursor stays in SDL's list, as the window does.
    if (m_slot->IsLost())
        return;
    SDL_FreeCursor(reinterpret_cast<SDL_Cursor*>(cursor));
}

}  // namespace kor::hal
