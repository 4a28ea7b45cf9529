#include "sk2client/services/StatusMessage.h"

#include "core/log/Logger.h"

namespace kor {

bool StatusMessage::Post(std::int32_t priority, std::string_view text)
{
    if (priority != -1 && m_priority != -1 && m_priority < priority)
        return false;
    const bool changed = text != m_text;
    m_priority = priority;
    m_text = priority == -1 ? std::string() : std::string(text);
    m_panel.SetText(m_text, m_priority);
    if (changed && !m_text.empty())
        core::Logger::Get().Write("status: " + m_text, kLogInfo);
    return true;
}

}  // namespace kor
