#pragma once

#include "game/forgeline5/net/social/ChatHistory.h"
#include "sk2client/commands/opcodes/CommandSides.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace kor::opcode {

// A notice text in the client languages, by language id: English, German, French, Portuguese,
// Dutch, Spanish (Spain), Spanish; the two empty ones have no text.
using LanguageTexts = std::array<const char*, 7>;

// The client's language id; 0 without a language side.
inline std::int32_t ChatLanguageOf(const CommandSides* sides) { return sides && sides->language ? sides->language() : 0; }

// The text of the client's language; empty for a language outside the table.
inline const char* TextIn(const CommandSides* sides, const LanguageTexts& texts)
{
    const std::int32_t language = ChatLanguageOf(sides);
    return language >= 0 && language < static_cast<std::int32_t>(texts.size()) ? texts[static_cast<std::size_t>(language)]
                                                                               : "";
}

// Files a notice as a chat line of its type; nothing without a history.
inline void FileChatNotice(CommandSides* sides, std::int32_t type, std::string text)
{
    if (!sides || !sides->chatHistory)
        return;
    game::ChatLine line;
    line.type = type;
    line.text = std::move(text);
    sides->chatHistory->Add(std::move(line));
}

}  // namespace kor::opcode
