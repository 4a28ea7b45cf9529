#pragma once

#include <cstdint>
#include <string_view>

namespace kor::config {

class DefinitionList;

// The client's record of the game it serves: id 0 is the main game.
struct GameRecord {
    std::int32_t id = 0;
};

// The interface-language record: index 0 English, 1 German, 2 French, 3 Brazilian Portuguese, 4 and
// 5 without texts, 6 Spanish.
struct LanguageRecord {
    std::int32_t index = 0;
};

// The language index of a list's record; 0 without a list or record, or for an index outside 0-6.
std::int32_t GetLanguageIndex(const DefinitionList* list);
// Whether the list serves the main game; a list or record that is absent counts as the main game.
bool ServesMainGame(const DefinitionList* list);

// The word of the default last option ("Examine") and of the attack option in a language index
// (0-6; any other index gives English).
std::string_view GetExamineWord(std::int32_t language);
std::string_view GetAttackWord(std::int32_t language);

}  // namespace kor::config
