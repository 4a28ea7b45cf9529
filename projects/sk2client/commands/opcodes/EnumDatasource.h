#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/script/ScriptError.h"
#include "game/forgeline5/script/ScriptState.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace kor::config {
class EnumType;
}
namespace kor::ui {
class EnumEntrySource;
}

// Enumerations as the datasources of widgets: integer keys to texts (labels, text entries) or to
// sprite ids (icons), visited in the enumeration's order (dense keys ascending, then the keyed ones).
namespace kor::opcode {

// The enumeration id names; else null, with the invalid-enum failure of command in error.
shared_ptr<config::EnumType> FindEnumeration(game::ScriptState& state, std::int32_t id, const char* command,
                                             const game::ScriptError*& error);
// Visits the (key, sprite id) entries of an enumeration of sprite ids; entries of other values are
// passed over.
void ForEachEnumGraphic(const config::EnumType& enumeration,
                        const std::function<void(std::int32_t key, std::int32_t spriteId)>& visit);

struct EnumDatasourceTexts {
    const char* name;      // the command
    const char* mismatch;  // the refusal of an enumeration of other types
};

// Visits every (key, text) of enumeration id; null when it did, else the failure: no such
// enumeration (or none loaded), or not INT to STRING.
const game::ScriptError* VisitEnumTexts(game::ScriptState& state, std::int32_t id, const EnumDatasourceTexts& texts,
                                        const std::function<void(std::int32_t key, std::string_view text)>& visit);
// Hands use the entries of enumeration id as the selecting widgets take them (INT keys to texts)
// and answers null; else the failure: no such enumeration (or none loaded), or other types.
const game::ScriptError* WithEnumTextEntries(game::ScriptState& state, std::int32_t id,
                                             const EnumDatasourceTexts& texts,
                                             const std::function<void(const ui::EnumEntrySource&)>& use);
// The same for INT to GRAPHIC, with the sprite ids.
const game::ScriptError* VisitEnumGraphics(game::ScriptState& state, std::int32_t id, const EnumDatasourceTexts& texts,
                                           const std::function<void(std::int32_t key, std::int32_t spriteId)>& visit);

}  // namespace kor::opcode
