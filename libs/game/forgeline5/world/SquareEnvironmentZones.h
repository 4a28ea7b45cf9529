#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "game/forgeline5/config/EnvironmentType.h"

#include <cstdint>
#include <vector>

namespace kor {
class Kx5Client;
}
namespace kor::config {
class DefinitionManager;
}

namespace kor::game {

class SquareChunkTable;

// The zone file of a square: archive 5, group x | z << 7, file 8.
inline constexpr std::uint32_t kZoneFile = 8;

// The environment definitions zones take their values from (config type 76), with the default one.
class ZoneEnvironmentSource {
public:
    virtual ~ZoneEnvironmentSource() = default;
    // False while the definitions are not running yet.
    virtual bool IsRunning() const = 0;
    // -1 when the client defaults name none.
    virtual std::int32_t GetDefaultEnvironmentId() const = 0;
    // The loaded definition of an id, or null.
    virtual const config::EnvironmentType* Find(std::int32_t id) = 0;
};

// The definition manager's environments.
class DefinitionZoneEnvironments final : public ZoneEnvironmentSource {
public:
    DefinitionZoneEnvironments(config::DefinitionManager* definitions, std::int32_t defaultId)
        : m_definitions(definitions), m_defaultId(defaultId)
    {
    }
    bool IsRunning() const override;
    std::int32_t GetDefaultEnvironmentId() const override { return m_defaultId; }
    const config::EnvironmentType* Find(std::int32_t id) override;

private:
    config::DefinitionManager* m_definitions;
    std::int32_t m_defaultId;
};

// How a zone's record carries its place: vectorA the centre (x, height, z, fine units in the
// square), wordsA the size (x, z, fine units), quad the orientation, direction the direction (x,
// z), wordC the zone value and vectorsB the direction matrix.
//
// A map square's environment zones: placed, oriented regions that each name an environment
// definition, read from the square's zone file (a square built from copied chunks reads each
// source square's file and moves the zones with their chunks). Resolve answers Pending until every
// file is read and every zone's definition is loaded. Main thread.
class SquareEnvironmentZones {
public:
    SquareEnvironmentZones(std::int32_t squareX, std::int32_t squareZ, shared_ptr<SquareChunkTable> table);

    const LoadResult& Resolve(Kx5Client& content, ZoneEnvironmentSource& environments);
    // Reads the files not read yet; whether every one is.
    bool Load(Kx5Client& content);
    // Appends the zones of a square's file: false while it is on its way, true once read or when
    // the square has none. A file shorter than its count keeps the zones read before its end.
    static bool ReadZoneFile(std::vector<config::EnvironmentSettings>& zones, std::vector<std::uint16_t>& ids,
                             Kx5Client& content, std::int32_t squareX, std::int32_t squareZ,
                             const math::Vector3& reference);
    // One zone from its 28 bytes.
    static config::EnvironmentSettings DecodeZone(const std::uint8_t* bytes, std::uint16_t& environmentId,
                                                  const math::Vector3& reference);

    const LoadResult& GetStatus() const { return *m_status; }
    const std::vector<config::EnvironmentSettings>& GetZones() const { return m_zones; }
    std::vector<config::EnvironmentSettings>& GetZones() { return m_zones; }
    const std::vector<std::uint16_t>& GetEnvironmentIds() const { return m_ids; }
    const config::EnvironmentType* GetDefaultEnvironment() const { return m_default; }

private:
    void MoveWithChunks(std::size_t source, std::size_t firstZone);

    std::int32_t m_squareX;
    std::int32_t m_squareZ;
    shared_ptr<SquareChunkTable> m_table;
    const LoadResult* m_status = &LoadResult::Pending();
    std::vector<std::uint8_t> m_sourceLoaded;
    std::vector<std::uint16_t> m_ids;
    std::vector<config::EnvironmentSettings> m_zones;
    const config::EnvironmentType* m_default = nullptr;
    bool m_defaultLooked = false;
    math::Vector3 m_reference{0.0f, 0.0f, 1.0f};
};

}  // namespace kor::game
