#pragma once

#include "core/Variant.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kor::ui {

// One event hook: a client script and its arguments. Script id -2 means no script (the hook then
// counts as absent).
struct ScriptHook {
    static constexpr std::int32_t kNoScript = -2;

    std::int32_t scriptId = kNoScript;
    std::vector<kor::Variant> arguments;
};

// The hooks of one component by event number, sorted, at most one entry per event, with a presence
// mask over events 0 to 55. Main thread.
class HookTable {
public:
    // Events below this have a presence bit.
    static constexpr std::uint8_t kMaskedEvents = 56;

    // The hook of event, or null when it has none (no entry, script id -2 or a clear mask bit).
    const ScriptHook* Find(std::uint8_t event) const;
    // Stores a copy of hook for event. An entry set to script id -2 stays and reads as absent.
    void Set(std::uint8_t event, const ScriptHook& hook);
    // Whether mask bit (event & 63) is set.
    bool HasBit(std::uint8_t event) const { return (m_mask >> (event & 63)) & 1; }

    std::uint64_t GetMask() const { return m_mask; }
    const std::vector<std::pair<std::uint8_t, ScriptHook>>& Entries() const { return m_entries; }

private:
    std::size_t LowerBound(std::uint8_t event) const;

    std::vector<std::pair<std::uint8_t, ScriptHook>> m_entries;
    std::uint64_t m_mask = 0;
};

}  // namespace kor::ui
