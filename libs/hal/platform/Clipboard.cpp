/*
 * Passes clipboard calls to the inner clipboard through the task runner and hands back the result.
 */
#include "hal/platform/Clipboard.h"

namespace kor::hal {

bool ThreadClipboard::SetText(std::string_view utf8)
{
    // The task writes this local by reference, which works only because m_run returns after the
    // task ran.
    bool set = false;
    if (!m_inner || !m_run || !m_run([&] { set = m_inner->SetText(utf8); }))
        return false;
    return set;
}

std::optional<std::string> ThreadClipboard::GetText()
{
    std::optional<std::string> text;
    if (!m_inner || !m_run || !m_run([&] { text = m_inner->GetText(); }))
        return std::nullopt;
    return text;
}

}  // namespace kor::hal

namespace kor {

bool CopyTextToClipboard(hal::Clipboard& clipboard, std::string_view text)
{
    return clipboard.SetText(text);
}

}  // namespace kor
