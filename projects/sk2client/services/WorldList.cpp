#include "sk2client/services/WorldList.h"

#include <utility>

namespace kor {

namespace {

// A text of the world list: a zero byte, then a zero-terminated string. Any other first byte makes
// the message malformed.
std::string ReadText(io::ByteReader& reader)
{
    std::string text;
    if (reader.ReadUInt8() != 0) {
        reader.MarkFailed();
        return text;
    }
    reader.ReadString(text);
    return text;
}

}  // namespace

bool WorldList::Apply(io::ByteReader& reader)
{
    if (reader.ReadUInt8() != 2 || reader.HasFailed())
        return false;
    const bool full = reader.ReadUInt8() == 1;
    if (reader.HasFailed())
        return false;

    // Decode into a fresh list (or a copy of this one for a population update) and swap it in only
    // when the whole message was good.
    WorldList next;
    if (full) {
        if (!next.DecodeFull(reader))
            return false;
    } else {
        next = *this;
    }

    for (std::int32_t i = 0; i < next.m_worldCount && !reader.HasFailed(); ++i) {
        const std::int32_t offset = reader.ReadSmart();
        const std::int32_t population = reader.ReadInt16();
        if (reader.HasFailed())
            break;
        if (auto it = next.m_worlds.find(offset); it != next.m_worlds.end())
            it->second.population = population;
    }
    if (reader.HasFailed())
        return false;
    *this = std::move(next);
    return true;
}

bool WorldList::DecodeFull(io::ByteReader& reader)
{
    const std::int32_t locationCount = reader.ReadSmart();
    // Each location takes at least three bytes: a count beyond the bytes left is malformed, and
    // checking it first keeps a hostile count from reserving memory it never fills.
    if (reader.HasFailed() || static_cast<std::size_t>(locationCount) * 3 > reader.Remaining())
        return false;
    m_locations.reserve(locationCount);
    for (std::int32_t i = 0; i < locationCount && !reader.HasFailed(); ++i) {
        Location location;
        location.value = reader.ReadUInt16();
        location.name = ReadText(reader);
        m_locations.push_back(std::move(location));
    }

    m_minWorldId = reader.ReadUInt16();
    m_maxWorldId = reader.ReadUInt16();
    m_worldCount = reader.ReadUInt16();
    if (reader.HasFailed())
        return false;
    for (std::int32_t i = 0; i < m_worldCount && !reader.HasFailed(); ++i) {
        World world;
        const std::int32_t offset = reader.ReadSmart();
        world.locationIndex = reader.ReadUInt8();
        world.flags = reader.ReadUInt32();
        world.customLocation = reader.ReadSmart();
        if (world.customLocation != 0)
            world.customLocationName = ReadText(reader);
        world.text1 = ReadText(reader);
        world.text2 = ReadText(reader);
        if (reader.HasFailed())
            return false;
        if (static_cast<std::size_t>(world.locationIndex) >= m_locations.size())
            return false;
        const Location& location = m_locations[world.locationIndex];
        world.locationValue = location.value;
        world.locationName = location.name;
        world.worldId = offset + m_minWorldId;
        world.population = -1;
        m_worlds.insert_or_assign(offset, std::move(world));
    }
    m_checksum = reader.ReadUInt32();
    if (reader.HasFailed())
        return false;
    m_loaded = true;
    return true;
}

const WorldList::World* WorldList::Find(std::int32_t worldId) const
{
    if (!m_loaded || worldId < m_minWorldId || worldId > m_maxWorldId)
        return nullptr;
    const auto it = m_worlds.find(worldId - m_minWorldId);
    return it == m_worlds.end() ? nullptr : &it->second;
}

}  // namespace kor
