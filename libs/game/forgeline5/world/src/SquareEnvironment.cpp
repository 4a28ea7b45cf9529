/*
 * Holds a square's environment either as one record for the whole square or as a table of records
 * per level and chunk. The first SetChunk call switches to the table and drops the whole record,
 * and Find then answers from the table only.
 */
#include "game/forgeline5/world/SquareEnvironment.h"

namespace kor::game {

void SquareEnvironment::SetChunk(std::int32_t level, std::int32_t chunkX, std::int32_t chunkZ,
                                 shared_ptr<EnvironmentSettings> record)
{
    if (m_chunks.empty()) {
        m_whole.Reset();
        m_chunks.resize(kLevels);
    }
    // Tested after the switch above, so even a call that is out of range leaves the square in
    // table form.
    if (level < 0 || level >= kLevels || chunkX < 0 || chunkX >= kChunks || chunkZ < 0 || chunkZ >= kChunks)
        return;
    m_chunks[static_cast<std::size_t>(level)][static_cast<std::size_t>(chunkX)][static_cast<std::size_t>(chunkZ)] =
        std::move(record);
}

bool SquareEnvironment::HasAny() const
{
    if (m_whole)
        return true;
    for (const ChunkTable& table : m_chunks)
        for (const auto& column : table)
            for (const shared_ptr<EnvironmentSettings>& record : column)
                if (record)
                    return true;
    return false;
}

shared_ptr<EnvironmentSettings> SquareEnvironment::Find(std::int32_t level, std::int32_t chunkX,
                                                        std::int32_t chunkZ) const
{
    // A whole record answers for any position, without a range check.
    if (m_chunks.empty())
        return m_whole;
    if (level < 0 || level >= kLevels || chunkX < 0 || chunkX >= kChunks || chunkZ < 0 || chunkZ >= kChunks)
        return {};
    return m_chunks[static_cast<std::size_t>(level)][static_cast<std::size_t>(chunkX)][static_cast<std::size_t>(chunkZ)];
}

}  // namespace kor::game
