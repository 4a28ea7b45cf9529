/*
 * Records changed ids in numbered rings and stamps markers with the current generation. Each ring
 * has a running count that is not reduced to the ring size, so GetCount tells how far a ring has
 * moved and GetId finds an entry by its running number.
 */
#include "game/forgeline5/net/ChangeTracker.h"

#include "heap/Assert.h"

namespace kor::game {

void ChangeTracker::Push(std::uint32_t ring, std::int32_t id)
{
    KOR_ASSERT(ring < kRingCount, "change ring %u out of range", ring);
    // Only the last kRingSize pushes are kept; a later push overwrites the oldest.
    m_rings[ring][m_counts[ring] % kRingSize] = id;
    ++m_counts[ring];
}

void ChangeTracker::AddToCount(std::uint32_t ring, std::uint32_t amount)
{
    KOR_ASSERT(ring < kRingCount, "change ring %u out of range", ring);
    m_counts[ring] += amount;
}

void ChangeTracker::Mark(std::uint32_t marker)
{
    KOR_ASSERT(marker < kMarkerCount, "change marker %u out of range", marker);
    m_markers[marker] = m_generation;
}

std::uint32_t ChangeTracker::GetCount(std::uint32_t ring) const
{
    KOR_ASSERT(ring < kRingCount, "change ring %u out of range", ring);
    return m_counts[ring];
}

std::int32_t ChangeTracker::GetId(std::uint32_t ring, std::uint32_t n) const
{
    KOR_ASSERT(ring < kRingCount, "change ring %u out of range", ring);
    return m_rings[ring][n % kRingSize];
}

std::uint32_t ChangeTracker::GetMarker(std::uint32_t marker) const
{
    KOR_ASSERT(marker < kMarkerCount, "change marker %u out of range", marker);
    return m_markers[marker];
}

void ChangeTracker::OnMainStateChanged(std::int32_t, std::int32_t newState)
{
    // The stored ids stay in the rings; only their counts restart.
    if (newState == 10 || newState == 20) {
        m_counts.fill(0);
        m_markers.fill(0);
    }
}

}  // namespace kor::game
