#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/script/ClientScript.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kor {
class ScriptRunner;
}  // namespace kor

namespace kor::ui {
class Component;
class Interface;
}  // namespace kor::ui

namespace kor::game {

// The saved caller of a nested script call; frames are reused, never cleared.
struct ScriptCallFrame {
    shared_ptr<ClientScript> script;
    // The caller called its own script: the one handle stays in the state, and script is empty.
    bool sameScript = false;
    std::int32_t pc = -1;
    std::vector<std::int32_t> intLocals;
    std::vector<ScriptValue> stringLocals;
    std::vector<std::int64_t> longLocals;
};

// One of the five local int arrays: its capacity only grows.
struct ScriptLocalArray {
    std::vector<std::int32_t> elements;
};

struct ScriptActiveComponent {
    shared_ptr<ui::Component> component;
    shared_ptr<ui::Interface> owner;
};

// The quick-chat phrase the active-phrase commands build: one argument value for each dynamic
// part of its definition. It holds the definition, so that a store dropping the record while a
// script fills the values cannot leave the phrase without its parts.
struct ScriptChatPhrase {
    ScriptChatPhrase() = default;
    ScriptChatPhrase(std::int32_t id, const shared_ptr<config::QuickChatPhraseType>& phrase)
        : phraseId(id), definition(phrase), values(phrase ? phrase->commands.size() : 0, 0)
    {
    }

    std::int32_t phraseId = -1;
    shared_ptr<config::QuickChatPhraseType> definition;
    std::vector<std::int32_t> values;
};

// Everything one running client script owns. Stacks are fixed arrays: a push stores at [count]
// and increments, a pop decrements and reads [count]; when two values are popped, a is the one
// pushed first. Instructions check every count they use (outside data never reaches outside the
// arrays). Built once by the runner and reused; main thread only.
struct ScriptState {
    static constexpr std::uint32_t kStackSize = 1000;
    static constexpr std::uint32_t kMaxDepth = 50;
    static constexpr std::uint32_t kArrayCount = 5;
    static constexpr std::int32_t kMaxArraySize = 5000;
    // What one state's strings may take: interface scripts build names, messages and pages of text,
    // far below both; a script that goes past either fails (status 5) before the memory is taken.
    static constexpr std::size_t kMaxStringLength = std::size_t{1} << 20;
    static constexpr std::size_t kMaxHeldBytes = std::size_t{8} << 20;

    ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;
    virtual ~ScriptState();

    // Releases the script, both active components, both binding tables and the chat phrase; the
    // stacks, locals, arrays and pc keep their contents, except that a state whose strings hold more
    // than a quarter of kMaxHeldBytes empties them all, so that the next script starts well within it.
    virtual void Reset();

    // Pushes a copy of text as a string value; false, pushing nothing, when MayHoldString refuses
    // it. The caller checks the count.
    bool PushString(std::string_view text)
    {
        if (!MayHoldString(text.size()))
            return false;
        m_stringStack[m_stringCount++].SetString(text);
        return true;
    }

    // Whether a string of length bytes (a new one, or a copy) may enter the stacks or locals: false
    // when it is longer than kMaxStringLength, or when with it the state's strings and arrays would
    // hold more than kMaxHeldBytes. True counts the bytes as held.
    bool MayHoldString(std::size_t length) { return length <= kMaxStringLength && MayHoldBytes(length); }
    // The same for bytes that are not one string (copies of several), without the length cap.
    bool MayHoldBytes(std::size_t bytes)
    {
        if (m_heldBound + bytes <= kMaxHeldBytes) [[likely]] {
            m_heldBound += bytes;
            return true;
        }
        return RecountAndHold(bytes);
    }
    // Counts bytes that entered without a check (request arguments: the interfaces bound them).
    void NoteHeldBytes(std::size_t bytes) { m_heldBound += bytes; }
    // The heap bytes the strings of every stack slot (popped ones keep theirs), the locals, the
    // frames' saved locals and the local arrays take now.
    std::size_t CountHeldBytes() const;

    // Pops n entries of a stack: out gets pointers to the popped slots, oldest first, valid until the
    // next push. False, popping nothing, when fewer than n are on the stack.
    bool PopIntArgs(std::uint32_t n, std::vector<const std::int32_t*>& out);
    bool PopStringArgs(std::uint32_t n, std::vector<const ScriptValue*>& out);
    bool PopLongArgs(std::uint32_t n, std::vector<const std::int64_t*>& out);

    // Sizes the three local vectors: kept elements stay, new ones are 0 or empty.
    void SizeLocals(const ClientScript& script);

    // The value a variable reference names (a varbit when the top byte is set, else domain bits
    // 16-23 and id bits 0-15) through the binding table m_secondary selects. False with out empty
    // and error holding the failure text ("%s" formatted with this function's name).
    bool GetVarValueViaReference(ScriptValue& out, class ScriptDefinitions* definitions, std::int32_t reference,
                                 std::string* error);

    // The binding table m_secondary selects.
    VarDomainBinding& GetBindings() { return m_bindings[m_secondary ? 1 : 0]; }

    shared_ptr<ClientScript> m_script;
    std::uint64_t m_requestValue = 0;
    bool m_secondary = false;
    std::int32_t m_pc = -1;
    std::vector<std::int32_t> m_intLocals;
    std::vector<ScriptValue> m_stringLocals;
    std::vector<std::int64_t> m_longLocals;
    std::array<std::int32_t, kArrayCount> m_arraySizes{};
    std::array<ScriptLocalArray, kArrayCount> m_arrays;
    std::array<std::int32_t, kStackSize> m_intStack{};
    std::uint32_t m_intCount = 0;
    std::array<ScriptValue, kStackSize> m_stringStack;
    std::uint32_t m_stringCount = 0;
    std::array<std::int64_t, kStackSize> m_longStack{};
    std::uint32_t m_longCount = 0;
    std::uint32_t m_depth = 0;
    std::array<ScriptCallFrame, kMaxDepth> m_frames;
    std::array<ScriptActiveComponent, 2> m_activeComponents;
    std::int32_t m_hookDepth = 0;
    std::array<VarDomainBinding, 2> m_bindings;
    std::unique_ptr<ScriptChatPhrase> m_activeChatPhrase;
    // The runner executing this state; set by Execute for the commands that need it.
    ScriptRunner* m_runner = nullptr;

private:
    bool RecountAndHold(std::size_t bytes);

    // At least CountHeldBytes(): what the last count found plus every byte held since. Counting
    // again only when a string would pass the cap keeps the check constant-time.
    std::size_t m_heldBound = 0;
};

}  // namespace kor::game
