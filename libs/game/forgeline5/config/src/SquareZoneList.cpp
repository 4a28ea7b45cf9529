/*
 * Answers which region chunk map applies at a tile. The tile picks a square of 64 by 64 tiles,
 * whose record is fetched from the archive, expanded from runs into one key per 8 by 8 zone, and
 * cached. The zone's key then leads through an index to a definition id, and the id to the map.
 * BuildKeyIndex has to run before GetZoneValue can find a map, and results that are not ready are
 * passed on uncached, so a later call fetches again.
 */
#include "game/forgeline5/config/SquareZoneList.h"

#include "content/kx5/Kx5Client.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"

#include <algorithm>

// Sections: region chunk map decoding; zone files; the list's cache and services.
namespace kor::game {

// The level takes bits 28 and 29, x the 14 bits above bit 13, z the low 14: 0x13200C80 gives level
// 1, x 3200, z 3200.
TilePosition TilePosition::Unpack(std::uint32_t word)
{
    // Without this test the all-ones word would unpack as level 3 at 16383, 16383; level -1 marks
    // it as no position.
    if (word == 0xFFFFFFFFu)
        return {-1, 0, 0};
    return {static_cast<std::int32_t>((word >> 28) & 3), static_cast<std::int32_t>((word >> 14) & 0x3FFF),
            static_cast<std::int32_t>(word & 0x3FFF)};
}

const LoadResult& RegionChunkMap::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 2: m_key = reader.ReadUInt24(); break;
    case 3: {
        const TilePosition from = TilePosition::Unpack(reader.ReadUInt32());
        const TilePosition to = TilePosition::Unpack(reader.ReadUInt32());
        // A word cut short must not become a stored position. The failure stays in the reader,
        // since this method returns Ready in either case.
        if (reader.HasFailed())
            break;
        m_substitutions.insert_or_assign(from, to);
        m_squares.insert({from.x >> 6, from.z >> 6});
        break;
    }
    case 4: {
        const TilePosition at = TilePosition::Unpack(reader.ReadUInt32());
        const std::uint32_t chunk = reader.ReadUInt32();
        if (reader.HasFailed())
            break;
        m_chunkRefs.insert_or_assign(at, chunk);
        m_squares.insert({at.x >> 6, at.z >> 6});
        break;
    }
    default: break;
    }
    return LoadResult::Ready();
}

}  // namespace kor::game

namespace kor::config {

// Each run is a 3-byte big-endian key and a count of zones. With bytes 00 00 05 10 00 00 07, key 5
// fills zones 0 to 15 and key 7, having no count after it, fills the rest. Once the data is used
// up, the remaining zones get key 0.
void SquareZoneRecord::Decode(const std::uint8_t* data, std::size_t size)
{
    entries.fill(0);
    entries[kZones] = -1;
    std::size_t position = 0;
    std::size_t zone = 0;
    std::int32_t keysRead = 0;
    std::int32_t lastKey = 0;
    while (zone < kZones) {
        std::int32_t key = 0;
        std::size_t end = kZones;
        if (position < size) {
            // A key cut short takes the bytes there are.
            key = 0;
            // Missing low bytes count as zero, so a lone 01 02 reads as 0x010200.
            for (int i = 0; i < 3; ++i)
                key = key << 8 | (position < size ? data[position++] : 0);
            ++keysRead;
            lastKey = key;
            if (position < size)
                end = std::min<std::size_t>(zone + data[position++], kZones);
        }
        for (; zone < end; ++zone)
            entries[zone] = key;
        zone = std::max(zone, end);
    }
    // The extra slot after the zones holds the key when at most one was read, 0 for empty data,
    // and stays -1 when there were several.
    if (keysRead <= 1)
        entries[kZones] = lastKey;
}

void SquareZoneList::Clear()
{
    DefinitionList::Clear();
    m_zoneCache.Clear();
}

void SquareZoneList::Age(std::uint32_t ticks)
{
    DefinitionList::Age(ticks);
    m_zoneCache.Age(ticks);
}

DefinitionCachePolicy<game::RegionChunkMap>* SquareZoneList::TypedPolicy()
{
    // A null policy is not remembered as an answer: the next call looks it up again.
    if (!m_typedPolicy)
        m_typedPolicy = GetPolicyOf<game::RegionChunkMap>();
    return m_typedPolicy;
}

void SquareZoneList::BuildKeyIndex()
{
    DefinitionCachePolicy<game::RegionChunkMap>* policy = TypedPolicy();
    if (!policy)
        return;
    // From the highest id down, so that the lowest id of a key is the one that stays.
    for (std::int32_t id = GetDefinitionCount() - 1; id >= 0; --id)
        if (const shared_ptr<game::RegionChunkMap>& map = policy->Get(id))
            m_keyIndex.insert_or_assign(map->GetKey(), id);
}

// On success entry points into the cache rather than at a copy, so use it before the cache is next
// changed. On failure it is null.
const LoadResult& SquareZoneList::FindSquare(const shared_ptr<SquareZoneRecord>*& entry, std::uint32_t squareX,
                                             std::uint32_t squareZ)
{
    entry = nullptr;
    // The key names the archive's files: squares beyond its 7 bits in either direction have none.
    if (squareX >= kSquareLimit || squareZ >= kSquareLimit)
        return LoadResult::Failed();
    // Square 50, 50 has key 50 * 128 + 50 = 6450, used both as the file's number and as the cache
    // key.
    const std::uint32_t key = squareZ << 7 | squareX;
    if (auto* cached = m_zoneCache.FindWithTouch(key)) [[likely]] {
        entry = &cached->handle;
        return LoadResult::Ready();
    }
    const ArchiveDescriptor* archive = GetArchiveGlobal(23);
    if (!archive)
        return LoadResult::Failed();
    Kx5BufferRef file;
    const LoadResult& result = GetContent().GetGroup(file, *archive, 3, key, 1, 1, false, false);
    if (!result.IsReady())
        return result;
    if (!file)
        return LoadResult::Failed();
    shared_ptr<SquareZoneRecord> record = MakeShared<SquareZoneRecord>();
    record->Decode(file->Data(), file->Size());
    entry = &m_zoneCache.Insert(record, key);
    return LoadResult::Ready();
}

const LoadResult& SquareZoneList::GetSquare(shared_ptr<SquareZoneRecord>& out, std::uint32_t squareX,
                                            std::uint32_t squareZ)
{
    const shared_ptr<SquareZoneRecord>* entry = nullptr;
    const LoadResult& result = FindSquare(entry, squareX, squareZ);
    if (entry)
        out = *entry;
    else
        out = shared_ptr<SquareZoneRecord>();
    return result;
}

const LoadResult& SquareZoneList::GetZoneValue(shared_ptr<game::RegionChunkMap>& out, const game::TilePosition& tile)
{
    // IsLoaded is asked only until it first says yes; the flag then spares the call on later
    // lookups.
    if (!m_loaded) [[unlikely]] {
        if (!IsLoaded())
            return LoadResult::Pending();
        m_loaded = true;
    }
    // A negative coordinate becomes a huge unsigned one, so its square falls outside the limit in
    // FindSquare and fails there.
    const auto x = static_cast<std::uint32_t>(tile.x);
    const auto z = static_cast<std::uint32_t>(tile.z);
    const shared_ptr<SquareZoneRecord>* entry = nullptr;
    const LoadResult& result = FindSquare(entry, x >> 6, z >> 6);
    if (!result.IsReady())
        return result;
    // Zones run along z first. Tile 3222, 3205 lies in square 50, 50, at zone column 2 and row 0,
    // which is entry 2 * 8 + 0 = 16.
    const std::int32_t key = (*entry)->entries[((x >> 3) & 7) * 8 + ((z >> 3) & 7)];
    // Key 0 means the zone has no map. Here, as on the earlier returns, out keeps what it held, so
    // read it only after a Ready result.
    if (key == 0)
        return LoadResult::Failed();
    const auto found = m_keyIndex.find(static_cast<std::uint32_t>(key));
    DefinitionCachePolicy<game::RegionChunkMap>* policy = TypedPolicy();
    if (found == m_keyIndex.end() || !policy) {
        out = shared_ptr<game::RegionChunkMap>();
        return LoadResult::Failed();
    }
    const shared_ptr<game::RegionChunkMap>& map = policy->Get(found->second);
    // Copying only when it changes spares the reference counts on repeated asks.
    if (out.Get() != map.Get())
        out = map;
    return map ? LoadResult::Ready() : LoadResult::Failed();
}

}  // namespace kor::config
