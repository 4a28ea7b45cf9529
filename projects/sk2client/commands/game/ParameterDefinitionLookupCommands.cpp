// Parameter lookups of seven definition types, and single fields of map element, sequence, NPC,
// scenery and movement definitions. A definition that is missing or not loaded reads as its type's
// empty definition (its defaults and no parameters).
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/VarDomain.h"
#include "sk2client/commands/opcodes/DefinitionSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>

namespace kor::opcode {
namespace {

using game::MakeScriptError;
using game::ScriptError;
using game::ScriptState;

// Answers script commands by looking up a definition and pushing one value read from it.
// RegisterParameterDefinitionLookupCommands binds command numbers to handlers; a handler pops its
// ids from the int stack, finds the definition by config type and id, and pushes an int or a
// string or returns an error. Param and MultiVar are templates over the definition type and
// MapElementInt over the field, so one body serves several commands. No state is kept here between
// calls: a lookup goes through the script state again each time.
constexpr std::int32_t kParamConfigType = 11;
constexpr std::int32_t kMapElementConfigType = 36;
constexpr std::int32_t kSequenceConfigType = 12;
constexpr std::int32_t kNpcConfigType = 9;
constexpr std::int32_t kSceneryConfigType = 6;
constexpr std::int32_t kMovementConfigType = 32;
constexpr std::int32_t kVarBitConfigType = 69;
constexpr std::int32_t kPlayerVarConfigType = 60;

// The parameter of a definition by the parameter type's kind: its string or int, else the type's
// default.
const ScriptError& PushParam(ScriptState& state, const config::Definition& definition, std::int32_t paramId,
                             const config::ParamType& type)
{
    if (type.IsStringKind())
        return PushStringResult(state, definition.GetParamString(paramId, &type));
    return PushIntResult(state, definition.GetParamInt(paramId, &type));
}

// Def and kConfigType must describe the same kind of definition: the number picks what is looked
// up, the class how it is read. The parameter id is popped first, so a script pushes the
// definition id and then the parameter id.
template <class Def, std::int32_t kConfigType>
const ScriptError& Param(Client&, ScriptState& state)
{
    std::int32_t paramId = 0;
    std::int32_t id = 0;
    if (!PopInts(state, paramId, id))
        return StackFault();
    // A missing parameter type is no error here, unlike in MapElementParam: the empty type then
    // decides between string and int and supplies the default.
    const shared_ptr<config::ParamType> type = GetDefinitionOrEmpty<config::ParamType>(state, kParamConfigType, paramId);
    return PushParam(state, *GetDefinitionOrEmpty<Def>(state, kConfigType, id), paramId, *type);
}

// The map element form reports a parameter type that failed to load or is not there yet.
const ScriptError& MapElementParam(Client&, ScriptState& state)
{
    std::int32_t paramId = 0;
    std::int32_t id = 0;
    if (!PopInts(state, paramId, id))
        return StackFault();
    const LoadResult* status = nullptr;
    const shared_ptr<config::ParamType> type =
        config::FindDefinition<config::ParamType>(GetDefinitions(state), kParamConfigType, paramId, status);
    // Testing the status before the pointer keeps a failed load apart from data that is still
    // null, so the two get different messages. Past both tests the type can be dereferenced.
    if (status->IsFailed())
        return MakeScriptError("%s: Unable to get param config by ID %d, config is missing", "mec_param", paramId);
    if (!type)
        return MakeScriptError("%s: Unable to get param config by ID %d, config is not missing but data is null",
                               "mec_param", paramId);
    return PushParam(state, *GetDefinitionOrEmpty<config::MapElementType>(state, kMapElementConfigType, id), paramId, *type);
}

// The map element of an id, or null where there is none (not loaded counts as none).
shared_ptr<config::MapElementType> FindMapElement(ScriptState& state, std::int32_t id)
{
    const LoadResult* status = nullptr;
    shared_ptr<config::MapElementType> element =
        config::FindDefinition<config::MapElementType>(GetDefinitions(state), kMapElementConfigType, id, status);
    // The comparison is by pointer with the shared empty definition, not by content. A null
    // element differs from it and passes through as null, so callers have one case to test.
    return element == config::EmptyDefinitionOf<config::MapElementType>() ? nullptr : element;
}

// The field is a pointer to member given as a template argument, so each field gets a handler of
// its own to register while the lookup and the -1 answer stay in one place.
template <std::int32_t config::MapElementType::*kField>
const ScriptError& MapElementInt(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<config::MapElementType> element = FindMapElement(state, id);
    // A script cannot tell a missing element from one whose field really holds -1.
    return PushIntResult(state, element ? (*element).*kField : -1);
}

// The text counterpart of MapElementInt: where that pushes -1 for a missing element, this pushes
// an empty string.
const ScriptError& MapElementText(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<config::MapElementType> element = FindMapElement(state, id);
    return PushStringResult(state, element ? element->text : std::string());
}

const ScriptError& SequenceDuration(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    // A missing sequence gets no special answer: the length of the empty sequence is pushed.
    return PushIntResult(state, GetDefinitionOrEmpty<config::SeqType>(state, kSequenceConfigType, id)->GetLength());
}

// The var reference of the variable that selects what an NPC or scenery shows: a varbit's id with
// its top byte 1, else (domain << 16) | id of the player variable.
template <class Def, std::int32_t kConfigType>
const ScriptError& MultiVar(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<Def> definition = GetDefinitionOrEmpty<Def>(state, kConfigType, id);
    // The varbit takes precedence: when both ids are set, transformVarp is not looked at.
    if (definition->transformVarbit != -1) {
        const shared_ptr<config::VarBitType> varbit =
            GetDefinitionOrEmpty<config::VarBitType>(state, kVarBitConfigType, definition->transformVarbit);
        // The mask keeps the id out of the top byte, so varbit 5 gives 0x1000005. The id comes
        // from the definition found, so for a missing varbit it is the empty definition's id, not
        // transformVarbit.
        return PushIntResult(state, (varbit->GetId() & 0xFFFFFF) | 0x1000000);
    }
    if (definition->transformVarp != -1) {
        // The domain may be null, and so may the definitions below; both are tested before use,
        // with 0 as the last resort for the domain id.
        const config::VarDomain* domain = config::VarDomain::ById(config::GetVarDomainOfConfigType(kPlayerVarConfigType));
        config::DefinitionManager* definitions = GetDefinitions(state);
        const shared_ptr<config::VarType> variable =
            definitions ? definitions->GetVarType(domain, definition->transformVarp) : shared_ptr<config::VarType>();
        // Before the variables are loaded the reference is made from the domain and the varp id.
        const std::int32_t domainId = variable && variable->GetDomain() ? variable->GetDomain()->GetId()
                                      : domain                          ? domain->GetId()
                                                                        : 0;
        const std::int32_t varId = variable ? variable->GetId() : definition->transformVarp;
        // Domain 2 with variable 300 gives 0x2012C. The mask stops a large or negative id from
        // changing the domain bits. The result stays distinct from the varbit form while the
        // domain id is below 256, since 256 << 16 is 0x1000000.
        return PushIntResult(state, (domainId << 16) | (varId & 0xFFFF));
    }
    // With neither id set the command fails instead of pushing a value. The name depends on a test
    // for the NPC config type alone, so a further definition type would report itself as
    // lc_get_multivar.
    return MakeScriptError("%s: Unknown varp/varbit", kConfigType == kNpcConfigType ? "nc_get_multivar" : "lc_get_multivar");
}

// Pushes the idle variant with the greatest weight, not the weight itself; without usable pairs it
// is the idle sequence.
const ScriptError& MaxWeight(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<config::MovementAnimType> definition =
        GetDefinitionOrEmpty<config::MovementAnimType>(state, kMovementConfigType, id);
    return PushIntResult(state, MaxWeightValue(definition->GetIdleVariants(), definition->GetIdleWeights(),
                                                definition->GetIdleSequence()));
}

}  // namespace

// Scans the pairs once, remembering the position of the greatest weight. Values {10, 20, 30} with
// weights {5, 9, 9} give 20: the comparison is strict, so the first of equal weights wins.
std::int32_t MaxWeightValue(std::span<const std::int32_t> values, std::span<const std::int32_t> weights,
                            std::int32_t fallback)
{
    // Entries of the longer list that have no partner are ignored, which keeps both indexes below
    // in range.
    const std::size_t pairs = std::min(values.size(), weights.size());
    if (pairs == 0)
        return fallback;
    std::size_t best = 0;
    // Weights compare unsigned, so a weight of -1 counts as 4294967295 and beats every smaller
    // one.
    for (std::size_t i = 1; i < pairs; ++i)
        if (static_cast<std::uint32_t>(weights[i]) > static_cast<std::uint32_t>(weights[best]))
            best = i;
    return values[best];
}

void RegisterParameterDefinitionLookupCommands(CommandTable& table)
{
    // Map elements have their own handler because of its error reports; the parameter commands
    // that follow share Param.
    Register(table, 1818, &MapElementParam);
    Register(table, 1247, &Param<config::ParamRecordType, 26>);
    Register(table, 807, &Param<config::SeqType, kSequenceConfigType>);
    Register(table, 619, &Param<config::NpcType, kNpcConfigType>);
    Register(table, 984, &Param<config::LocType, kSceneryConfigType>);
    Register(table, 211, &Param<config::ItemType, 10>);
    Register(table, 1580, &Param<config::QuestType, 35>);
    Register(table, 179, &MapElementText);
    Register(table, 901, &MapElementInt<&config::MapElementType::sprite>);
    Register(table, 1572, &MapElementInt<&config::MapElementType::textSize>);
    Register(table, 1451, &MapElementInt<&config::MapElementType::valueA>);
    Register(table, 1447, &SequenceDuration);
    Register(table, 1562, &MultiVar<config::NpcType, kNpcConfigType>);
    Register(table, 469, &MultiVar<config::LocType, kSceneryConfigType>);
    Register(table, 1323, &MaxWeight);
}

}  // namespace kor::opcode
