/*
 * Reads the language and game records of a definition list, with defaults when the list or record
 * is absent, and picks menu words by language.
 */
#include "game/forgeline5/config/ClientRecords.h"

#include "game/forgeline5/config/DefinitionList.h"

#include <array>

namespace kor::config {

namespace {

constexpr std::array<std::string_view, 7> kExamineWords{"Examine", "Untersuchen", "Examiner", "Examinar", "", "",
                                                        "Examinar"};
constexpr std::array<std::string_view, 7> kAttackWords{"Attack", "Angreifen", "Attaquer", "Atacar", "", "", "Atacar"};

// Maps an index outside 0 to 6 to 0, so the word tables can be indexed without a further check.
std::size_t WordIndex(std::int32_t language)
{
    return language >= 0 && language < 7 ? static_cast<std::size_t>(language) : 0;
}

}  // namespace

std::int32_t GetLanguageIndex(const DefinitionList* list)
{
    const LanguageRecord* record = list ? list->GetLanguageRecord() : nullptr;
    return record ? static_cast<std::int32_t>(WordIndex(record->index)) : 0;
}

bool ServesMainGame(const DefinitionList* list)
{
    const GameRecord* record = list ? list->GetGameRecord() : nullptr;
    // A list without a game record counts as the main game, the same as id 0.
    return !record || record->id == 0;
}

std::string_view GetExamineWord(std::int32_t language) { return kExamineWords[WordIndex(language)]; }
std::string_view GetAttackWord(std::int32_t language) { return kAttackWords[WordIndex(language)]; }

}  // namespace kor::config
