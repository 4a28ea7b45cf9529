#pragma once

#include "core/Variant.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

// The update blocks whose layout and effect the NPC and the player messages share, read through
// the block's scheduled reader onto the entity being updated. A read past the payload fails the
// reader; what was read of a failed block is not applied. Main thread.
namespace kor::game::update_blocks {

// Why a message stopped; the first reason is kept.
struct Stop {
    const char* reason = nullptr;
    void Set(const char* why)
    {
        if (!reason)
            reason = why;
    }
};

// A 14-bit block angle in radians.
float Angle14(std::int32_t v);
std::int32_t SmallSmart(io::ByteReader& r);
std::int32_t SmartMinusOne(io::ByteReader& r);

// Reads count fields of one kind: each element starts from the same kind byte.
template <class Read> void ReadRun(net::ScheduledReader& s, std::int32_t count, Read read)
{
    const std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < count; ++i) {
        s.SetSchedule(kinds);
        read(i);
    }
    s.SetSchedule(kinds.empty() ? kinds : kinds.subspan(1));
}

// U16 (not used), U8 count, then typed items; replace empties the map first. A type without a value
// decoder stops the message (the value cannot be skipped). read is scratch storage.
bool ReadTypedMap(net::ScheduledReader& s, std::unordered_map<std::int32_t, Variant>& map, bool replace,
                  std::vector<std::pair<std::int32_t, Variant>>& read, Stop& stop);
// The same into an entity's variables.
bool ReadTypedMap(net::ScheduledReader& s, PlainVarStore& store, bool replace,
                  std::vector<std::pair<std::int32_t, Variant>>& read, Stop& stop);
// Four smart ids and the S8 delay; false when the reader failed.
bool ReadSequences(net::ScheduledReader& s, std::array<std::int32_t, 4>& ids, std::int32_t& delay);
void ReadHitsAndBars(net::ScheduledReader& s, UpdatedEntity& entity, std::int32_t cycle);
void DecodeAttachments(net::ScheduledReader& s, UpdatedEntity& entity);
// The ids to stop, then the spot animations to start, each handed to play with the entity's level;
// the player form counts its starts in a plain byte and marks a player without appearance.
struct SpotAnimForm {
    bool plainStartCount = false;
    bool noAppearance = false;
};
void ReadSpotAnims(net::ScheduledReader& s, UpdatedEntity& entity, std::int32_t level, SpotAnimForm form,
                   const std::function<void(std::int32_t, const SpotAnimPlacement&, const SpotAnimRequest&)>& play);
void ReadTint(net::ScheduledReader& s, UpdatedEntity& entity, std::int32_t cycle);
void ReadFaceTarget(net::ScheduledReader& s, UpdatedEntity& entity);
void ReadForcedMovement(net::ScheduledReader& s, UpdatedEntity& entity, std::int32_t cycle);
// A skipped block of S16, S32, S8.
void SkipShortIntByte(net::ScheduledReader& s);

}  // namespace kor::game::update_blocks
