#pragma once

#include "core/io/ByteReader.h"
#include "ui/components/HookTable.h"

#include <array>
#include <memory>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kor::game {

// A component's event hooks: the hook table, the watched ids of events 18 to 23 and seven values
// the script commands keep. Made by the definition decoder when a record names a hook, or by the
// first hook setter. Main thread.
//
// Hook wire form in a definition record (big-endian):
//   uint8  element count n (0: no hook for this event)
//   uint8  type of element 0, ignored
//   int32  script id
//   n - 1 times: uint8 type; type 0: int32 argument; type 1: zero-terminated Windows-1252 text;
//                any other type: nothing follows, the argument is empty
// Watched-id list: uint8 count c, then c int32 values; a count of 0 keeps the list as it was.
class HookProperties {
public:
    // Watched lists belong to events 18 to 23, in this order.
    static constexpr std::uint8_t kFirstWatchedEvent = 18;
    static constexpr std::size_t kWatchedListCount = 6;
    // Events by group position, asked by HasHookByIndex.
    static constexpr std::array<std::uint8_t, 10> kGroupEvents = {45, 44, 46, 48, 47, 49, 7, 8, 38, 9};

    HookProperties() = default;
    HookProperties(HookProperties&&) = default;
    HookProperties& operator=(HookProperties&&) = default;
    virtual ~HookProperties() = default;

    // Reads the hooks of a definition record of the given version; true when at least one hook was
    // present. A record that runs out leaves the reader failed.
    virtual bool Decode(io::ByteReader& reader, int version);
    // Passes over a hook block of that version that holds no hook and no watched id (all its counts
    // 0) and returns true; otherwise leaves the reader as it is and returns false.
    // Inline for version 8 and later (nearly every record): the interface builder passes one over
    // for every component, and a caller that knows its version leaves one test of the length.
    static bool SkipEmptyBlock(io::ByteReader& reader, int version)
    {
        if (version < kCurrentBlockVersion)
            return SkipOlderEmptyBlock(reader, version);
        const std::uint8_t* at = reader.Data() + reader.Position();
        if (reader.Remaining() < kCurrentEmptyBlockSize || !IsZeroBlock(at, kCurrentEmptyBlockSize))
            return false;
        reader.Skip(kCurrentEmptyBlockSize);
        return true;
    }
    // Whether the presence bit of the event at position index of kGroupEvents is set.
    virtual bool HasHookByIndex(std::size_t index) const;
    // Whether any of events 0 to 16 has a hook.
    virtual bool HasLowHooks() const { return (m_table.GetMask() & 0x1ffff) != 0; }

    static std::unique_ptr<HookProperties> Create() { return std::make_unique<HookProperties>(); }

    ui::HookTable m_table;
    std::array<std::vector<std::int32_t>, kWatchedListCount> m_watched;
    std::array<std::int32_t, 7> m_further{};
    // The change hooks' state: the ring counter each of events 18 to 23 last saw, and the change
    // stamp of the last look.
    std::array<std::uint32_t, kWatchedListCount> m_lastSeen{};
    std::uint32_t m_lastLook = 0;

private:
    // The last version that changed the block, and its empty block's length (one zero count for
    // each of its 25 hooks and 5 watched lists).
    static constexpr int kCurrentBlockVersion = 8;
    static constexpr std::size_t kCurrentEmptyBlockSize = 30;

    static bool SkipOlderEmptyBlock(io::ByteReader& reader, int version);
    // Whether the size bytes at p (an empty block's length, 25 to 30) are all zero: four 8-byte
    // words, the last ending at the block's end, without a library call.
    static bool IsZeroBlock(const std::uint8_t* p, std::size_t size)
    {
        std::uint64_t a, b, c, d;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        std::memcpy(&c, p + 16, 8);
        std::memcpy(&d, p + size - 8, 8);
        return (a | b | c | d) == 0;
    }
};

}  // namespace kor::game
