#pragma once

#include "hal/platform/CursorKeeper.h"
#include "hal/platform/sdl/SdlVideo.h"

#include <memory>

namespace kor::hal {

// Cursors through SDL: colour cursors made from the picture and its hot spot, SDL's default cursor
// as the arrow. SDL's cursor is one for the whole process, so the window thread of the only window
// makes every call. Once the window system's connection is lost nothing reaches it any more.
class CursorBackend_SDL final : public CursorBackend {
public:
    explicit CursorBackend_SDL(std::shared_ptr<sdl::WindowSlot> slot) : m_slot(std::move(slot)) {}

    Handle CreateCursor(const CursorImage& image, std::string* error) override;
    void ShowCursor(Handle cursor) override;
    void FreeCursor(Handle cursor) override;

private:
    std::shared_ptr<sdl::WindowSlot> m_slot;
};

}  // namespace kor::hal
