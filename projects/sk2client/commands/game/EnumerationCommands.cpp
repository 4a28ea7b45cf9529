// The enumeration commands: forward lookups with the enumeration's defaults, and reverse queries
// (does a value occur, how many keys map to it, the key at an index) over its reverse index, built on
// the first reverse query. An enumeration that is missing or not loaded is the type's empty one,
// which has no types, so the type checks fail the script.
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "sk2client/commands/opcodes/DefinitionSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

namespace kor::opcode {
namespace {

using game::MakeScriptError;
using game::ScriptError;
using game::ScriptState;
using game::ScriptValue;

// Script commands that query enumerations, tables from int keys to int or string values. Each pops
// its arguments, fetches the enumeration by id and, except for the entry count, compares the type
// ids the script expects with the enumeration's own before it reads anything. Forward lookups fall
// back to the enumeration's default, while reverse queries share KeysOf and KeyCount and differ in
// what they push from the key list. A mismatch, a null id in a reverse query or an index out of
// range ends in a script error instead of a result.
constexpr std::int32_t kStringVarType = 36;

// The handlers dereference the result without a null test, so they rely on getting an object for
// every id.
shared_ptr<config::EnumType> EnumOf(ScriptState& state, std::int32_t id) { return EnumerationOrEmpty(state, id); }

// A missing type matches no id, not even -1.
bool IsType(const config::ScriptVarType* type, std::int32_t id) { return type && type->GetId() == id; }

// The id a type check reports (-1 for no type).
std::uint32_t TypeIdOf(const config::ScriptVarType* type)
{
    // The messages print with %u, so a missing type shows as 4294967295.
    return static_cast<std::uint32_t>(type ? type->GetId() : -1);
}

// The string of a key, else the default string; a stored value of another kind reads as absent.
const ScriptError& PushStringFor(ScriptState& state, const config::EnumType& enumeration, std::int32_t key)
{
    bool found = false;
    const ScriptValue& value = enumeration.Lookup(found, key);
    const bool usable = found && value.GetType() == ScriptValue::Type::String;
    return PushStringResult(state, usable ? value.GetString() : enumeration.GetDefaultString().GetString());
}

// Pops the key first, then the enumeration id, the output type and the input type. Both types must
// match, and the output type then picks the stack that gets the answer: type 36 pushes a string,
// any other an int.
const ScriptError& Enum(Client&, ScriptState& state)
{
    std::int32_t key = 0;
    std::int32_t enumId = 0;
    std::int32_t outputType = 0;
    std::int32_t inputType = 0;
    if (!PopInts(state, key, enumId, outputType, inputType))
        return StackFault();
    const shared_ptr<config::EnumType> enumeration = EnumOf(state, enumId);
    if (!IsType(enumeration->GetInputType(), inputType) || !IsType(enumeration->GetOutputType(), outputType))
        return MakeScriptError("%s: inputtype or outputtype mismatch %d-%d", "enum", inputType, outputType);
    if (outputType == kStringVarType)
        return PushStringFor(state, *enumeration, key);
    bool found = false;
    const ScriptValue& value = enumeration->Lookup(found, key);
    const ScriptValue& fallback = enumeration->GetDefaultInt();
    // A key that is found but holds a value that is not an int is treated like a missing key. The
    // default is checked the same way, and 0 is the last resort.
    const bool usable = found && value.GetType() == ScriptValue::Type::Int32;
    return PushIntResult(state, usable ? value.GetInt32()
                                        : (fallback.GetType() == ScriptValue::Type::Int32 ? fallback.GetInt32() : 0));
}

// The short form of the string lookup: the script gives no types, so only the output type is
// checked, against the string type.
const ScriptError& EnumString(Client&, ScriptState& state)
{
    std::int32_t key = 0;
    std::int32_t enumId = 0;
    if (!PopInts(state, key, enumId))
        return StackFault();
    const shared_ptr<config::EnumType> enumeration = EnumOf(state, enumId);
    if (!IsType(enumeration->GetOutputType(), kStringVarType))
        return MakeScriptError("%s: outputtype!=string", "enum_string");
    return PushStringFor(state, *enumeration, key);
}

// Raised for id -1 by the reverse queries before they fetch an enumeration. The forward lookups
// have no such test and leave -1 to their type checks.
const ScriptError& NullEnum() { return MakeScriptError("%s: null enum supplied!", "enum"); }
const ScriptError& OutputMismatch(std::int32_t given, const config::ScriptVarType* type)
{
    return MakeScriptError("%s: outputtype mismatch: %u != %u", "enum", given, TypeIdOf(type));
}
const ScriptError& InputMismatch(std::int32_t given, const config::ScriptVarType* type)
{
    return MakeScriptError("%s: inputtype mismatch: %u != %u", "enum", given, TypeIdOf(type));
}

// The keys that map to a value (none: no key, or an enumeration without entries).
const std::vector<std::int32_t>* KeysOf(config::EnumType& enumeration, const ScriptValue& value)
{
    // An enumeration without entries is answered here, so FindKeys is not called for it. The
    // parameter is not const because that call may build the reverse index.
    return enumeration.GetCount() > 0 ? enumeration.FindKeys(value) : nullptr;
}

// Turns the null list for no match into 0, so the callers need no separate case.
std::int32_t KeyCount(const std::vector<std::int32_t>* keys)
{
    return keys ? static_cast<std::int32_t>(keys->size()) : 0;
}

// Reverse queries: 0 whether a key maps to the value, 1 how many do.
enum class Reverse { kHas, kCount };

// One body serves both questions: for a value that three keys share, kHas pushes 1 and kCount
// pushes 3; for a value without keys both push 0.
template <Reverse kWhat>
const ScriptError& ReverseInt(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t enumId = 0;
    std::int32_t outputType = 0;
    if (!PopInts(state, value, enumId, outputType))
        return StackFault();
    if (enumId == -1)
        return NullEnum();
    const shared_ptr<config::EnumType> enumeration = EnumOf(state, enumId);
    // The script's output type has to match because the value is searched for as an int.
    if (!IsType(enumeration->GetOutputType(), outputType))
        return OutputMismatch(outputType, enumeration->GetOutputType());
    const std::int32_t count = KeyCount(KeysOf(*enumeration, ScriptValue(value)));
    return PushIntResult(state, kWhat == Reverse::kHas ? (count > 0 ? 1 : 0) : count);
}

template <Reverse kWhat>
const ScriptError& ReverseString(Client&, ScriptState& state)
{
    std::int32_t enumId = 0;
    std::string value;
    // The int is checked before the string is popped, so a fault for a missing int leaves the
    // string where it was. The PopInt below then cannot fail.
    if (!HasInts(state, 1) || !PopString(state, value))
        return StackFault();
    PopInt(state, enumId);
    if (enumId == -1)
        return NullEnum();
    const shared_ptr<config::EnumType> enumeration = EnumOf(state, enumId);
    if (!IsType(enumeration->GetOutputType(), kStringVarType))
        return OutputMismatch(kStringVarType, enumeration->GetOutputType());
    // The value only views the popped string, which has to stay alive until the search is done.
    const std::int32_t count = KeyCount(KeysOf(*enumeration, ScriptValue(std::string_view(value))));
    return PushIntResult(state, kWhat == Reverse::kHas ? (count > 0 ? 1 : 0) : count);
}

// The common end of both index queries, reached after their type checks. With keys 3 and 9 for a
// value, indexes 0 and 1 answer a key, and index 2 fails the script.
const ScriptError& KeyAt(ScriptState& state, config::EnumType& enumeration, const ScriptValue& value,
                         std::int32_t index)
{
    const std::vector<std::int32_t>* keys = KeysOf(enumeration, value);
    const std::int32_t count = KeyCount(keys);
    // A value without keys has count 0, so every index fails here and the null list is never
    // dereferenced below. The message prints the count itself, one more than the last valid index.
    if (index < 0 || index >= count)
        return MakeScriptError("%s: index out of bounds: %d is not within 0 - %u", "enum", index, count);
    return PushIntResult(state, (*keys)[static_cast<std::size_t>(index)]);
}

// The answer is a key, so the script also states the input type. It is checked first, and is the
// one reported when both types are wrong.
const ScriptError& ReverseIndex(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    std::int32_t value = 0;
    std::int32_t enumId = 0;
    std::int32_t inputType = 0;
    std::int32_t outputType = 0;
    if (!PopInts(state, index, value, enumId, inputType, outputType))
        return StackFault();
    if (enumId == -1)
        return NullEnum();
    const shared_ptr<config::EnumType> enumeration = EnumOf(state, enumId);
    if (!IsType(enumeration->GetInputType(), inputType))
        return InputMismatch(inputType, enumeration->GetInputType());
    if (!IsType(enumeration->GetOutputType(), outputType))
        return OutputMismatch(outputType, enumeration->GetOutputType());
    return KeyAt(state, *enumeration, ScriptValue(value), index);
}

const ScriptError& ReverseIndexString(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    std::int32_t enumId = 0;
    std::int32_t inputType = 0;
    std::string value;
    // Three ints and a string are needed; the ints are only counted here, so that nothing is
    // popped when they are short.
    if (!HasInts(state, 3) || !PopString(state, value))
        return StackFault();
    PopInts(state, index, enumId, inputType);
    if (enumId == -1)
        return NullEnum();
    const shared_ptr<config::EnumType> enumeration = EnumOf(state, enumId);
    if (!IsType(enumeration->GetInputType(), inputType))
        return InputMismatch(inputType, enumeration->GetInputType());
    if (!IsType(enumeration->GetOutputType(), kStringVarType))
        return OutputMismatch(kStringVarType, enumeration->GetOutputType());
    return KeyAt(state, *enumeration, ScriptValue(std::string_view(value)), index);
}

// Has no type check, so an id without an enumeration does not fail here and answers the count of
// the empty one.
const ScriptError& EntryCount(Client&, ScriptState& state)
{
    std::int32_t enumId = 0;
    if (!PopInt(state, enumId))
        return StackFault();
    return PushIntResult(state, EnumOf(state, enumId)->GetCount());
}

}  // namespace

// The reverse templates are registered twice each, once per question, under separate opcodes.
void RegisterEnumerationCommands(CommandTable& table)
{
    Register(table, 1432, &Enum);
    Register(table, 1197, &EnumString);
    Register(table, 2002, &ReverseInt<Reverse::kHas>);
    Register(table, 740, &ReverseString<Reverse::kHas>);
    Register(table, 1304, &ReverseInt<Reverse::kCount>);
    Register(table, 608, &ReverseString<Reverse::kCount>);
    Register(table, 346, &ReverseIndex);
    Register(table, 1007, &ReverseIndexString);
    Register(table, 437, &EntryCount);
}

}  // namespace kor::opcode
