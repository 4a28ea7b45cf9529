/*
 * Reads the environment zones of a map square and fills each one with the settings of the
 * environment type its id names. Load reads one zone file for a plain square, or one per source
 * square when there is a chunk table, and then moves those zones to where their chunk was copied.
 * Resolve is called again and again: it settles the default environment, loads, copies settings
 * into the zones, and answers Pending until everything is found. m_zones and m_ids run in
 * parallel, so an index means the same zone in both.
 */
#include "game/forgeline5/world/SquareEnvironmentZones.h"

#include "content/kx5/Kx5Client.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace kor::game {
namespace {

constexpr std::int32_t kZoneEnvironmentType = 76;
// The last field DecodeZone reads is bytes 26 and 27, so this stride and the decoder must change
// together.
constexpr std::size_t kZoneBytes = 28;

// A zero vector stays zero.
math::Vector3 NormaliseZoneVector(const math::Vector3& v)
{
    // A NaN length also fails the test below and gives the zero vector.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? math::Vector3{v.x / length, v.y / length, v.z / length} : math::Vector3{};
}

// The rotation matrix of a unit quaternion (x, y, z, w), rows.
std::array<std::array<float, 3>, 3> ZoneQuaternionMatrix(float x, float y, float z, float w)
{
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

float ReadZoneFloat(const std::uint8_t* p)
{
    // Big-endian bytes: 3F 80 00 00 reads as 1.0. The casts come before the shifts because a byte
    // of 0x80 or more shifted by 24 would not fit a signed int.
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                               static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    return std::bit_cast<float>(bits);
}

}  // namespace

bool DefinitionZoneEnvironments::IsRunning() const
{
    return m_definitions && m_definitions->GetState() == config::DefinitionManager::kLoaded;
}

const config::EnvironmentType* DefinitionZoneEnvironments::Find(std::int32_t id)
{
    // Null covers definitions still loading, a negative id and a missing list or policy alike, so
    // a caller cannot tell these apart.
    if (!IsRunning() || id < 0)
        return nullptr;
    config::DefinitionList* list = m_definitions->GetList(kZoneEnvironmentType);
    auto* policy = list ? list->GetPolicyOf<config::EnvironmentType>() : nullptr;
    return policy ? policy->Get(id).Get() : nullptr;
}

SquareEnvironmentZones::SquareEnvironmentZones(std::int32_t squareX, std::int32_t squareZ,
                                               shared_ptr<SquareChunkTable> table)
    : m_squareX(squareX), m_squareZ(squareZ), m_table(std::move(table))
{
    if (m_table)
        m_sourceLoaded.assign(m_table->GetSources().size(), 0);
}

config::EnvironmentSettings SquareEnvironmentZones::DecodeZone(const std::uint8_t* p, std::uint16_t& environmentId,
                                                               const math::Vector3& reference)
{
    config::EnvironmentSettings zone;
    // The first four bytes are signed: a tile of -1 gives a centre of -1 * 512 + 256 = -256.
    const auto tileX = static_cast<std::int8_t>(p[0]);
    const auto tileZ = static_cast<std::int8_t>(p[1]);
    const auto sizeX = static_cast<std::int8_t>(p[2]);
    const auto sizeZ = static_cast<std::int8_t>(p[3]);
    // The cast to 16 bits brings back the sign: FF 00 is -256, not 65280.
    const auto height = static_cast<std::int16_t>(p[4] << 8 | p[5]);
    const math::Vector3 axis{ReadZoneFloat(p + 6), ReadZoneFloat(p + 10), ReadZoneFloat(p + 14)};
    const float angle = ReadZoneFloat(p + 18);
    const auto value = static_cast<std::uint16_t>(p[22] << 8 | p[23]);
    const auto directionX = static_cast<std::int8_t>(p[24]);
    const auto directionZ = static_cast<std::int8_t>(p[25]);
    environmentId = static_cast<std::uint16_t>(p[26] << 8 | p[27]);

    zone.environmentId = environmentId;
    // A tile is 512 units wide, and 256 moves the point from its corner to its centre: tile 3
    // gives 1792.
    zone.vectorA = {static_cast<float>(tileX * 512 + 256), static_cast<float>(height),
                    static_cast<float>(tileZ * 512 + 256)};
    zone.wordsA = {sizeX * 512, sizeZ * 512};
    // The stored angle counts whole turns, and a quaternion needs half the angle: 0.25 gives pi /
    // 4 here, a rotation of 90 degrees.
    const float half = angle * std::numbers::pi_v<float>;
    const float s = std::sin(half);
    float q[4] = {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
    // The axis comes from the file and need not have unit length, so the quaternion is normalised
    // before it is stored.
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0.0f)
        for (float& c : q)
            c /= length;
    zone.quad = {q[0], q[1], q[2], q[3]};
    zone.direction = {static_cast<float>(directionX) / 50.0f, static_cast<float>(directionZ) / 50.0f};
    zone.wordC = value;
    // Only the horizontal direction counts. With both bytes zero, d and the cross product are
    // zero, so the matrix below becomes the identity.
    const math::Vector3 d = NormaliseZoneVector({zone.direction[0], 0.0f, zone.direction[1]});
    const math::Vector3 cross{reference.y * d.z - reference.z * d.y, reference.z * d.x - reference.x * d.z,
                              reference.x * d.y - reference.y * d.x};
    const math::Vector3 n = NormaliseZoneVector(cross);
    // Rounding can push the dot product of two unit vectors just past 1, where acos would answer
    // NaN.
    const float dot = std::clamp(reference.x * d.x + reference.y * d.y + reference.z * d.z, -1.0f, 1.0f);
    // Half the angle between the two vectors, negated: applied to column vectors, the matrix turns
    // d back onto a unit reference rather than the other way round.
    const float w = -std::acos(dot) / 2.0f;
    zone.vectorsB = ZoneQuaternionMatrix(n.x * std::sin(w), n.y * std::sin(w), n.z * std::sin(w), std::cos(w));
    return zone;
}

// False means only that the file is still loading. A missing or empty file, a failed load and a
// square out of range all answer true with nothing added, so the caller does not ask again. Zones
// are appended to whatever the vectors hold.
bool SquareEnvironmentZones::ReadZoneFile(std::vector<config::EnvironmentSettings>& zones,
                                          std::vector<std::uint16_t>& ids, Kx5Client& content, std::int32_t squareX,
                                          std::int32_t squareZ, const math::Vector3& reference)
{
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(kSquareArchive);
    // The group number gives x and z seven bits each: x 50, z 50 is 50 * 128 + 50 = 6450. An x of
    // 128 would run into the bits of z.
    if (!archive || squareX < 0 || squareZ < 0 || squareX >= 128 || squareZ >= 128)
        return true;
    Kx5BufferRef file;
    const LoadResult& result =
        content.GetGroup(file, *archive, static_cast<std::uint32_t>(squareZ << 7 | squareX), kZoneFile, 1, 1, false, false);
    if (result.IsPending())
        return false;
    if (!result.IsReady() || !file || file->IsEmpty())
        return true;
    const std::uint8_t* data = file->Data();
    const std::size_t size = file->Size();
    const std::size_t count = data[0];
    zones.reserve(zones.size() + count);
    ids.reserve(ids.size() + count);
    std::size_t offset = 1;
    for (std::size_t i = 0; i < count; ++i, offset += kZoneBytes) {
        // With a count of 3 and 60 bytes, records start at 1 and 29 and end by 57; the third would
        // need 85 bytes, so two are kept.
        if (offset + kZoneBytes > size) {
            // A short file keeps the zones before its end.
            static std::atomic<bool> logged{false};
            // The flag is shared by all squares, so the warning is written once per run of the
            // program.
            if (!logged.exchange(true))
                core::Logger::Get().Write("zone file of square " + std::to_string(squareX) + "," +
                                              std::to_string(squareZ) + " ends after " + std::to_string(i) + " of " +
                                              std::to_string(count) + " zones",
                                          kLogWarning);
            break;
        }
        std::uint16_t id = 0;
        zones.push_back(DecodeZone(data + offset, id, reference));
        ids.push_back(id);
    }
    return true;
}

// Handles the zones from firstZone on, which must all come from the given source. Only the tile of
// the centre decides which chunk a zone belongs to; a zone whose tile no chunk copies keeps its
// source position.
void SquareEnvironmentZones::MoveWithChunks(std::size_t source, std::size_t firstZone)
{
    for (std::size_t k = firstZone; k < m_zones.size(); ++k) {
        config::EnvironmentSettings& zone = m_zones[k];
        // Floor keeps negative positions in negative tiles: -256 gives tile -1, where a plain cast
        // would give 0.
        const auto tileA = static_cast<std::int32_t>(std::floor(zone.vectorA[0] / 512.0f));
        const auto tileC = static_cast<std::int32_t>(std::floor(zone.vectorA[2] / 512.0f));
        bool moved = false;
        // The moved flag ends all three loops, so the first match in the order level, i, j wins
        // when several chunks copy the same tiles.
        for (std::int32_t level = 0; level < SquareChunkTable::kLevels && !moved; ++level) {
            for (std::int32_t i = 1; i <= 8 && !moved; ++i) {
                for (std::int32_t j = 1; j <= 8 && !moved; ++j) {
                    const ChunkSource* entry = m_table->Find(level, i, j);
                    if (!entry || entry->IsEmpty() || entry->sourceIndex != static_cast<std::int32_t>(source))
                        continue;
                    // The low three bits are the chunk's place in its source square: chunkX 403
                    // gives 3, so tiles 24 to 31.
                    const std::int32_t firstX = (entry->chunkX & 7) * 8;
                    const std::int32_t firstZ = (entry->chunkZ & 7) * 8;
                    if (tileA < firstX || tileA > firstX + 7 || tileC < firstZ || tileC > firstZ + 7)
                        continue;
                    const std::int32_t d = tileA & 7;
                    const std::int32_t e = tileC & 7;
                    std::int32_t dd = d, ee = e;
                    // Quarter turns inside the 8 by 8 chunk: with rotation 1, tile (1, 5) goes to
                    // (5, 6).
                    switch (entry->rotation & 3) {
                    case 1: dd = e; ee = 7 - d; break;
                    case 2: dd = 7 - d; ee = 7 - e; break;
                    case 3: dd = 7 - e; ee = d; break;
                    default: break;
                    }
                    // The table is searched from 1, so entry 1 lands on tile 0 of the built
                    // square.
                    const std::int32_t cx = (i - 1) * 8;
                    const std::int32_t cz = (j - 1) * 8;
                    zone.vectorA[0] = static_cast<float>((cx + dd) * 512 + 256);
                    zone.vectorA[2] = static_cast<float>((cz + ee) * 512 + 256);
                    moved = true;
                }
            }
        }
    }
}

bool SquareEnvironmentZones::Load(Kx5Client& content)
{
    if (!m_table) {
        // The status turns ready only after a finished read, and Resolve then stops calling Load;
        // a further read would append the same zones again.
        if (ReadZoneFile(m_zones, m_ids, content, m_squareX, m_squareZ, m_reference))
            m_status = &LoadResult::Ready();
        return m_status->IsReady();
    }
    const std::vector<SquarePosition>& sources = m_table->GetSources();
    m_sourceLoaded.resize(sources.size(), 0);
    bool all = true;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (m_sourceLoaded[i])
            continue;
        // Marks where this source's zones begin, so that zones already moved for earlier sources
        // are left alone.
        const std::size_t before = m_zones.size();
        m_sourceLoaded[i] = ReadZoneFile(m_zones, m_ids, content, sources[i].x, sources[i].z, m_reference) ? 1 : 0;
        if (m_sourceLoaded[i])
            MoveWithChunks(i, before);
        else
            all = false;
    }
    if (all)
        m_status = &LoadResult::Ready();
    return all;
}

const LoadResult& SquareEnvironmentZones::Resolve(Kx5Client& content, ZoneEnvironmentSource& environments)
{
    // The default is looked up until it is settled, and neither loading nor copying starts before
    // that.
    if (!m_defaultLooked) {
        if (!environments.IsRunning())
            return LoadResult::Pending();
        // Without a default named by the client defaults there is nothing to wait for.
        const std::int32_t id = environments.GetDefaultEnvironmentId();
        m_default = id >= 0 ? environments.Find(id) : nullptr;
        if (id >= 0 && !m_default)
            return LoadResult::Pending();
        m_defaultLooked = true;
    }
    if (!m_status->IsReady() && !Load(content))
        return *m_status;
    bool all = true;
    for (std::size_t i = 0; i < m_zones.size(); ++i) {
        // One id without an environment keeps the whole answer at Pending, and the next call goes
        // through all zones again.
        if (const config::EnvironmentType* environment = environments.Find(m_ids[i]))
            environment->CopyTo(m_zones[i]);
        else
            all = false;
    }
    return all ? LoadResult::Ready() : LoadResult::Pending();
}

}  // namespace kor::game
