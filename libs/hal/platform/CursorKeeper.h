#pragma once

#include "hal/platform/CursorImage.h"

#include <cstdint>
#include <string>

namespace kor::hal {

// The window system's cursor calls, made on the window thread. A handle is one of the system's
// cursors; 0 is none.
class CursorBackend {
public:
    using Handle = std::uintptr_t;

    virtual ~CursorBackend() = default;
    // A new cursor from a checked picture; 0 (with *error) when the window system refuses it.
    virtual Handle CreateCursor(const CursorImage& image, std::string* error) = 0;
    // Shows cursor over the window; 0 shows the system's arrow.
    virtual void ShowCursor(Handle cursor) = 0;
    virtual void FreeCursor(Handle cursor) = 0;
};

// The window's own cursor. A new cursor is made and shown before the one it replaces is freed, so
// the pointer never shows a freed cursor and a refused picture leaves the shown cursor as it was.
// Window thread only.
class CursorKeeper {
public:
    explicit CursorKeeper(CursorBackend& backend) : m_backend(backend) {}
    ~CursorKeeper() { Release(); }
    CursorKeeper(const CursorKeeper&) = delete;
    CursorKeeper& operator=(const CursorKeeper&) = delete;

    // Makes image the shown cursor; false (with *error) when it fails CheckCursorImage or the
    // window system refuses it.
    bool SetImage(const CursorImage& image, std::string* error);
    // Shows the arrow and frees the own cursor (when there is one).
    void SetDefault();
    // SetDefault when an own cursor is shown; nothing otherwise.
    void Release();
    // The own cursor shown now; 0 while the arrow is.
    CursorBackend::Handle GetShown() const { return m_shown; }

private:
    CursorBackend& m_backend;
    CursorBackend::Handle m_shown = 0;
};

}  // namespace kor::hal
