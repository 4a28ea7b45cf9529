#pragma once

#include "core/io/ByteReader.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor {

// The game worlds the server offers, with their locations and populations. Main thread.
class WorldList {
public:
    struct Location {
        std::int32_t value = 0;
        std::string name;
    };

    struct World {
        std::int32_t locationIndex = 0;
        std::int32_t locationValue = 0;
        std::string locationName;
        std::uint32_t flags = 0;
        std::int32_t customLocation = 0;  // 0: none
        std::string customLocationName;
        std::int32_t worldId = 0;
        std::string text1;
        std::string text2;
        std::int32_t population = -1;  // -1: offline or not yet reported
        std::int32_t reserved = 0;
    };

    // Applies one world-list message (the handler's collected chunks), all integers big-endian;
    // smart = one byte 0..127, or two bytes minus 0x8000 when the top bit is set; text = 0, then
    // zero-terminated Windows-1252:
    //   u8 version (2), u8 full flag;
    //   when full: smart L, L x {u16 value, text name}; u16 min id, u16 max id, u16 N;
    //              N x {smart offset, u8 location index, u32 flags, smart custom location,
    //                   text custom name (only when the custom location is not 0), text 1, text 2};
    //              u32 closing value;
    //   population block: for each of the world count entries, smart offset, s16 population.
    // The whole message is decoded before anything changes: a wrong version, a message that runs
    // past its bytes, a location index outside the location list or a text without its leading
    // zero returns false and leaves the list exactly as it was.
    bool Apply(io::ByteReader& reader);

    // The world with that id; null before the first full list, outside [min, max] or when no world
    // has that offset. Valid until the next Apply.
    const World* Find(std::int32_t worldId) const;

    bool IsLoaded() const { return m_loaded; }
    std::int32_t GetMinWorldId() const { return m_minWorldId; }
    std::int32_t GetMaxWorldId() const { return m_maxWorldId; }
    std::int32_t GetWorldCount() const { return m_worldCount; }
    std::uint32_t GetChecksum() const { return m_checksum; }
    const std::vector<Location>& GetLocations() const { return m_locations; }
    const std::unordered_map<std::int32_t, World>& GetWorlds() const { return m_worlds; }

private:
    bool DecodeFull(io::ByteReader& reader);

    bool m_loaded = false;
    std::unordered_map<std::int32_t, World> m_worlds;  // by offset (world id - min id)
    std::int32_t m_minWorldId = 0;
    std::int32_t m_maxWorldId = 0;
    std::int32_t m_worldCount = 0;
    std::vector<Location> m_locations;
    std::uint32_t m_checksum = 0;
};

}  // namespace kor
