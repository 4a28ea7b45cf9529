/*
 * Holds a single prioritised status text and mirrors it to its panel, with the loading flags
 * driven by main-state changes.
 */
#include "sk2client/services/StatusMessage.h"

#include "core/log/Logger.h"
#include "ui/InterfaceManager.h"

namespace kor {

bool StatusMessage::SetText(std::int32_t priority, std::string_view text)
{
    // With 10 held, 15 is refused while 10 or 5 replaces it. The -1 test is needed because every
    // real priority is greater than -1, so an empty slot would refuse them all.
    if (m_priority != -1 && priority > m_priority)
        return false;
    const bool changed = text != m_text;
    m_priority = priority;
    if (changed)
        m_text.assign(text.data(), text.size());
    // Passed on even when the text is unchanged, because its priority may differ.
    m_panel.SetText(m_text, m_priority);
    if (changed && !m_text.empty())
        core::Logger::Get().Write("status: " + m_text, kLogInfo);
    return true;
}

void StatusMessage::ClearText(std::int32_t priority)
{
    if (m_priority != priority || priority == -1)
        return;
    m_priority = -1;
    m_text.clear();
    m_panel.SetText(m_text, m_priority);
}

bool StatusMessage::Post(std::int32_t priority, std::string_view text)
{
    if (priority != -1)
        return SetText(priority, text);
    // Passing the held priority guarantees a match; an already empty slot returns early.
    ClearText(m_priority);
    return true;
}

void StatusMessage::OnMainStateChanged(std::int32_t oldState, std::int32_t newState, std::int32_t language)
{
    if (newState == 20 || newState == 10)
        m_loading = false;
    if (newState == 37 || (newState == 30 && (oldState == 20 || oldState == 10))) {
        m_loading = true;
        m_worldReady = false;
        SetText(kLoadingPriority, ui::LoadingText(language));
    }
}

void StatusMessage::EndLoading()
{
    m_loading = false;
    ClearText(kLoadingPriority);
}

}  // namespace kor
