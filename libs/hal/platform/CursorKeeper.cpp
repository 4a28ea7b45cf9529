/*
 * Owns at most one backend cursor, in m_shown, and frees it on replacement, on return to the arrow
 * or at destruction.
 */
#include "hal/platform/CursorKeeper.h"

namespace kor::hal {

bool CursorKeeper::SetImage(const CursorImage& image, std::string* error)
{
    if (!CheckCursorImage(image, error))
        return false;
    const CursorBackend::Handle made = m_backend.CreateCursor(image, error);
    if (!made)
        return false;
    m_backend.ShowCursor(made);
    const CursorBackend::Handle replaced = m_shown;
    m_shown = made;
    // Zero when the arrow was showing, so there is nothing to free.
    if (replaced)
        m_backend.FreeCursor(replaced);
    return true;
}

void CursorKeeper::SetDefault()
{
    m_backend.ShowCursor(0);
    const CursorBackend::Handle replaced = m_shown;
    m_shown = 0;
    if (replaced)
        m_backend.FreeCursor(replaced);
}

void CursorKeeper::Release()
{
    // With m_shown at 0 the backend is not called, so a repeated Release does nothing.
    if (m_shown)
        SetDefault();
}

}  // namespace kor::hal
