/*
 * Formats a dynamic value through the lookup, falling back to the low 32 bits as a signed decimal
 * when there is no lookup, it answers false or its text is empty.
 */
#include "game/forgeline5/config/QuickChatDynamicText.h"

namespace kor::game {

void QuickChatDynamicText::Format(std::string& out, const config::QuickChatDynamicCommand& command,
                                  const std::vector<std::int32_t>& parameters, std::uint64_t value) const
{
    const auto asInt = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    std::string text;
    const std::vector<std::int32_t> copy = parameters;
    if (m_lookup && m_lookup(text, command, copy, asInt) && !text.empty()) {
        out = std::move(text);
        return;
    }
    out = std::to_string(asInt);
}

}  // namespace kor::game
