/*
 * Holds the parts of a script's run state that need more than a line: resetting it, sizing locals,
 * popping arguments, reading variables through packed references and accounting for memory. Stack
 * entries are not erased when popped, so their text still takes up memory. For that reason the
 * held-bytes figure is kept as a running value, and is replaced by a real count when Reset or
 * RecountAndHold needs one.
 */
#include "game/forgeline5/script/ScriptState.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

#include <cstdio>

namespace kor::game {

ScriptState::ScriptState() = default;

ScriptState::~ScriptState() = default;

// Releases the script, components, bindings and chat phrase, but leaves the stack counts, program
// counter and locals as they are; those are set when a context is acquired.
void ScriptState::Reset()
{
    m_script = {};
    for (auto& active : m_activeComponents)
        active = {};
    m_bindings[0].Clear();
    m_bindings[1].Clear();
    m_activeChatPhrase.reset();
    // Counting walks every held value, so it is done only when the running figure exceeds a
    // quarter of the limit. Strings are released only if the real count exceeds it too; otherwise
    // their buffers stay for reuse.
    if (m_heldBound > kMaxHeldBytes / 4) {
        m_heldBound = CountHeldBytes();
        if (m_heldBound > kMaxHeldBytes / 4) {
            for (ScriptValue& value : m_stringStack)
                value.Reset();
            for (ScriptValue& value : m_stringLocals)
                value.Reset();
            for (ScriptCallFrame& frame : m_frames)
                for (ScriptValue& value : frame.stringLocals)
                    value.Reset();
            // Arrays were not released above, so the figure has to be counted again and may be
            // above zero.
            m_heldBound = CountHeldBytes();
        }
    }
}

namespace {

std::size_t HeapBytes(const ScriptValue& value)
{
    if (value.GetType() != Variant::Type::String)
        return 0;
    // Short texts live inside the value.
    const std::string& text = value.GetString();
    // The capacity of an empty string is the inline size. With libstdc++ that is 15, so a capacity
    // of 15 counts as 0 and one of 30 counts as 30.
    return text.capacity() > std::string().capacity() ? text.capacity() : 0;
}

std::size_t HeapBytes(const std::vector<ScriptValue>& values)
{
    std::size_t bytes = 0;
    for (const ScriptValue& value : values)
        bytes += HeapBytes(value);
    return bytes;
}

}  // namespace

// Covers the whole string stack, not just the entries below m_stringCount, because popped entries
// keep their buffers.
std::size_t ScriptState::CountHeldBytes() const
{
    std::size_t bytes = 0;
    for (const ScriptValue& value : m_stringStack)
        bytes += HeapBytes(value);
    bytes += HeapBytes(m_stringLocals);
    for (const ScriptCallFrame& frame : m_frames)
        bytes += HeapBytes(frame.stringLocals);
    for (const ScriptLocalArray& array : m_arrays)
        bytes += array.elements.capacity() * sizeof(std::int32_t);
    return bytes;
}

// Replaces the running figure with a real count, then reserves bytes if the sum stays within the
// limit; reaching it exactly is allowed. On failure the fresh count stays and nothing is reserved.
bool ScriptState::RecountAndHold(std::size_t bytes)
{
    m_heldBound = CountHeldBytes();
    if (m_heldBound + bytes > kMaxHeldBytes)
        return false;
    m_heldBound += bytes;
    return true;
}

namespace {

// Gives pointers to the top n entries, deepest first. With a count of 5 and n of 2, the count
// becomes 3 and out refers to entries 3 and 4. The values stay in the stack, so they must be used
// before a later push overwrites them. If n exceeds the count, out is empty and the count is
// unchanged.
template <class T, std::size_t N>
bool PopRun(std::array<T, N>& stack, std::uint32_t& count, std::uint32_t n, std::vector<const T*>& out)
{
    out.clear();
    if (n > count)
        return false;
    count -= n;
    for (std::uint32_t i = 0; i < n; ++i)
        out.push_back(&stack[count + i]);
    return true;
}

}  // namespace

bool ScriptState::PopIntArgs(std::uint32_t n, std::vector<const std::int32_t*>& out)
{
    return PopRun(m_intStack, m_intCount, n, out);
}

bool ScriptState::PopStringArgs(std::uint32_t n, std::vector<const ScriptValue*>& out)
{
    return PopRun(m_stringStack, m_stringCount, n, out);
}

bool ScriptState::PopLongArgs(std::uint32_t n, std::vector<const std::int64_t*>& out)
{
    return PopRun(m_longStack, m_longCount, n, out);
}

// Elements added by growth start at 0 in the int and long locals; those that remain keep their
// value.
void ScriptState::SizeLocals(const ClientScript& script)
{
    m_intLocals.resize(static_cast<std::size_t>(script.m_intLocalCount), 0);
    m_stringLocals.resize(static_cast<std::size_t>(script.m_stringLocalCount));
    m_longLocals.resize(static_cast<std::size_t>(script.m_longLocalCount), 0);
}

bool ScriptState::GetVarValueViaReference(ScriptValue& out, ScriptDefinitions* definitions, std::int32_t reference,
                                          std::string* error)
{
    static constexpr const char* kName = "kor::game::ScriptState::GetVarValueViaReference";
    out.Reset();
    char text[160];
    // Tested before decoding, since -1 has all bits set and would otherwise read as varbit 65535.
    if (reference == -1) {
        std::snprintf(text, sizeof text, "%s: Uninitialised use of variable reference", kName);
        if (error)
            *error = text;
        return false;
    }
    // The low 16 bits are the id, the next 8 the domain, and a non-zero top byte selects a varbit.
    // 0x00020005 is variable 5 in domain 2; 0x01000007 is varbit 7.
    const auto raw = static_cast<std::uint32_t>(reference);
    const std::int32_t id = static_cast<std::int32_t>(raw & 0xFFFF);
    const std::uint32_t domainId = raw >> 16 & 0xFF;
    VarDomainBinding& bindings = GetBindings();
    if (raw >> 24 != 0) {
        const shared_ptr<config::VarBitType> varbit = definitions ? definitions->GetVarBit(id) : nullptr;
        const config::VarType* base = varbit ? varbit->GetBaseVariable().Get() : nullptr;
        // A varbit's domain comes from its base variable, not from the reference. A missing link
        // in this chain leads to the shared error below.
        VarDomainStorage* storage = base && base->GetDomain() ? bindings.Find(base->GetDomain()->GetId()) : nullptr;
        if (storage) {
            out.SetInt32(storage->GetVarbit(varbit));
            return true;
        }
    } else {
        const shared_ptr<config::VarType> variable =
            definitions ? definitions->GetVar(static_cast<std::int32_t>(domainId), id) : nullptr;
        VarDomainStorage* storage =
            variable && variable->GetDomain() ? bindings.Find(variable->GetDomain()->GetId()) : nullptr;
        if (storage) {
            out = storage->GetValue(variable);
            return true;
        }
    }
    std::snprintf(text, sizeof text, "%s: Could not find var %d in domain %u", kName, id, domainId);
    if (error)
        *error = text;
    return false;
}

}  // namespace kor::game
