/*
 * Turns an enumeration id from a script into key and value entries for widgets, or into a script
 * error. The lookup by id goes through the command sides of the script state, and its failure is
 * passed up through an error reference. The text and graphic visitors also check the key and value
 * types before the first entry is visited, so a refused enumeration never reaches the callback.
 * Success is a null error pointer, even when there was nothing to visit.
 */
#include "sk2client/commands/opcodes/EnumDatasource.h"

#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/script/EnumEntries.h"
#include "sk2client/commands/opcodes/CommandSides.h"

namespace kor::opcode {
namespace {

// The script variable types a datasource takes: INT keys, STRING or GRAPHIC values.
constexpr std::int32_t kIntType = 0;
constexpr std::int32_t kStringType = 36;
constexpr std::int32_t kGraphicType = 23;

// A missing type counts as a mismatch, so an enumeration without one is refused rather than
// dereferenced.
bool IsOfType(const config::ScriptVarType* type, std::int32_t id) { return type && type->GetId() == id; }

// The enumeration when it exists and maps INT to output; else null with the failure in error.
shared_ptr<config::EnumType> FindDatasource(game::ScriptState& state, std::int32_t id, std::int32_t output,
                                            const EnumDatasourceTexts& texts, const game::ScriptError*& error)
{
    // On failure error is already set by the lookup, so null can be returned at once.
    shared_ptr<config::EnumType> enumeration = FindEnumeration(state, id, texts.name, error);
    if (!enumeration)
        return nullptr;
    // Both sides must match: with output 23 (graphics), an enumeration from 0 to 36 (texts) is
    // refused with the mismatch text.
    if (!IsOfType(enumeration->GetInputType(), kIntType) || !IsOfType(enumeration->GetOutputType(), output)) {
        error = &game::MakeScriptError(texts.mismatch, texts.name, id);
        return nullptr;
    }
    return enumeration;
}

}  // namespace

shared_ptr<config::EnumType> FindEnumeration(game::ScriptState& state, std::int32_t id, const char* command,
                                             const game::ScriptError*& error)
{
    CommandSides* sides = GetCommandSides(state);
    // No sides, no lookup function and an unknown id all end in the same invalid-enum failure. On
    // success error is left untouched, so callers start it at null.
    shared_ptr<config::EnumType> enumeration = sides && sides->enumeration ? sides->enumeration(id) : nullptr;
    if (!enumeration)
        error = &game::MakeScriptError("%s: attempting to call function with an invalid enum %d", command, id);
    return enumeration;
}

void ForEachEnumGraphic(const config::EnumType& enumeration,
                        const std::function<void(std::int32_t key, std::int32_t spriteId)>& visit)
{
    enumeration.ForEachEntry([&visit](std::int32_t key, const Variant& value) {
        // The type is tested per entry because this function takes an enumeration whose declared
        // types it has not checked.
        if (value.GetType() == Variant::Type::Int32)
            visit(key, value.GetInt32());
    });
}

const game::ScriptError* VisitEnumTexts(game::ScriptState& state, std::int32_t id, const EnumDatasourceTexts& texts,
                                        const std::function<void(std::int32_t key, std::string_view text)>& visit)
{
    const game::ScriptError* error = nullptr;
    const shared_ptr<config::EnumType> enumeration = FindDatasource(state, id, kStringType, texts, error);
    // The local shared pointer keeps the enumeration alive while the entries read it through a raw
    // pointer.
    if (enumeration)
        game::EnumDefinitionEntries(enumeration.Get()).ForEach(visit);
    return error;
}

const game::ScriptError* WithEnumTextEntries(game::ScriptState& state, std::int32_t id,
                                             const EnumDatasourceTexts& texts,
                                             const std::function<void(const ui::EnumEntrySource&)>& use)
{
    const game::ScriptError* error = nullptr;
    const shared_ptr<config::EnumType> enumeration = FindEnumeration(state, id, texts.name, error);
    if (!enumeration)
        return error;
    const game::EnumDefinitionEntries source(enumeration.Get());
    // Here the entry source itself decides whether the types fit, instead of the type ids compared
    // in FindDatasource.
    if (!source.IsValid())
        return &game::MakeScriptError(texts.mismatch, texts.name, id);
    // The source is a local, so use must finish with it before returning and must not keep the
    // reference.
    use(source);
    return nullptr;
}

const game::ScriptError* VisitEnumGraphics(game::ScriptState& state, std::int32_t id, const EnumDatasourceTexts& texts,
                                           const std::function<void(std::int32_t key, std::int32_t spriteId)>& visit)
{
    const game::ScriptError* error = nullptr;
    const shared_ptr<config::EnumType> enumeration = FindDatasource(state, id, kGraphicType, texts, error);
    // error is still null when this branch runs, so the return below reports success.
    if (enumeration)
        ForEachEnumGraphic(*enumeration, visit);
    return error;
}

}  // namespace kor::opcode
