/*
 * Supplies the helpers that model geometry is built with: boxes that grow by points or other
 * boxes, row-wise transforms picked by slot, a sorted map from 16-bit keys to slots, and a test
 * whether consecutive ranges must be rearranged. A box has to be Reset before it grows, because
 * Grow and Unite only widen what is there. AssignSlot fills the map forwards, handing out slots
 * from the caller's counter, and KeysBySlot turns the result into a table indexed by slot. An
 * atomic mask shared by all maps keeps the over-limit warning from repeating.
 */
#include "graphics/models/ModelGeometryTypes.h"

#include "core/log/Logger.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>
#include <string>

namespace kor::graphics {
namespace {

// Kinds of slot that have logged their first over-limit key.
std::atomic<std::uint32_t> g_slotLimitLogged{0};

// The text picks one of 32 bits by its hash. fetch_or returns the mask as it was before, so of
// several threads arriving together just one finds the bit clear and logs. Texts that hash to the
// same bit share one warning.
void LogSlotLimitOnce(const char* what, std::uint32_t limit)
{
    const std::uint32_t bit = 1u << (std::hash<std::string>()(what) % 32);
    if (g_slotLimitLogged.fetch_or(bit) & bit)
        return;
    core::Logger::Get().Write(std::string("Model geometry: more ") + what + " keys than " + std::to_string(limit) +
                                  " slots; the rest map to none",
                              kLogWarning);
}

// A new key takes the counter's value and keeps that slot on later calls. With counter 1 and limit
// 2, the keys 7, 9, 7, 5 give 1, 2, 1 and 0, since the counter stands at 3 by the last one. Key
// 0xFFFF gives 0 and is not stored.
template <class Counter>
std::uint16_t AssignSlotOf(IdRemapTable& map, std::uint16_t key, Counter& counter, std::uint32_t limit,
                           const char* what)
{
    if (key == 0xFFFF)
        return 0;
    // The position found serves twice: to recognise a known key and as the hint for the insertion,
    // which holds because the map is not changed in between.
    auto found = map.LowerBound(key);
    if (found != map.end() && found->first == key)
        return found->second;
    if (counter > limit) {
        LogSlotLimitOnce(what, limit);
        return 0;
    }
    const std::uint16_t slot = counter;
    map.InsertAtHint(found, {key, slot});
    ++counter;
    return slot;
}

}  // namespace

const std::array<math::Vector4, IrradianceSH::kTerms>& DefaultLightingRows()
{
    static const IrradianceSH kDefault;
    return kDefault.coefficients;
}

// An inverted box: the first point grown into it is below every minimum and above every maximum,
// so it sets both.
void ModelBounds::Reset()
{
    for (int i = 0; i < 3; ++i) {
        minimum[i] = FLT_MAX;
        maximum[i] = -FLT_MAX;
    }
    minimum[3] = -1.0f;
    maximum[3] = -1.0f;
}

bool ModelBounds::IsValid() const
{
    return maximum[0] >= minimum[0] && maximum[1] >= minimum[1] && maximum[2] >= minimum[2];
}

void ModelBounds::Grow(const math::Vector3& p, float h)
{
    for (int i = 0; i < 3; ++i) {
        minimum[i] = std::min(minimum[i], p[i] - h);
        maximum[i] = std::max(maximum[i], p[i] + h);
    }
}

// A box that is inverted on one axis alone would still widen the other two, hence the check of the
// whole box first.
void ModelBounds::Unite(const ModelBounds& other)
{
    if (!other.IsValid())
        return;
    for (int i = 0; i < 3; ++i) {
        minimum[i] = std::min(minimum[i], other.minimum[i]);
        maximum[i] = std::max(maximum[i], other.maximum[i]);
    }
}

// The test is written as a negated "inside", so a NaN counts as not fitting. A box fresh from
// Reset does not fit either.
bool ModelBounds::FitsInt16() const
{
    for (int i = 0; i < 3; ++i) {
        if (!(minimum[i] >= -32768.0f && minimum[i] <= 32767.0f && maximum[i] >= -32768.0f && maximum[i] <= 32767.0f))
            return false;
    }
    return true;
}

math::Vector3 SlotTransform::Apply(const math::Vector3& p) const
{
    return {rows[0][0] * p.x + rows[0][1] * p.y + rows[0][2] * p.z + rows[0][3],
            rows[1][0] * p.x + rows[1][1] * p.y + rows[1][2] * p.z + rows[1][3],
            rows[2][0] * p.x + rows[2][1] * p.y + rows[2][2] * p.z + rows[2][3]};
}

math::Vector3 SlotSkeleton::Apply(std::uint32_t slot, const math::Vector3& p) const
{
    if (!valid || slot >= transforms.size())
        return p;
    return transforms[slot].Apply(p);
}

std::uint16_t AssignSlot(IdRemapTable& map, std::uint16_t key, std::uint16_t& counter, std::uint32_t limit,
                         const char* what)
{
    return AssignSlotOf(map, key, counter, limit, what);
}

std::uint16_t AssignSlot(IdRemapTable& map, std::uint16_t key, std::uint8_t& counter, std::uint32_t limit,
                         const char* what)
{
    return AssignSlotOf(map, key, counter, limit, what);
}

// The map {5 to 2, 9 to 1} gives {0xFFFF, 9, 5}: slots that no key holds, here slot 0, are filled
// with 0xFFFF.
std::vector<std::uint16_t> KeysBySlot(const IdRemapTable& map)
{
    std::vector<std::uint16_t> keys;
    for (const auto& entry : map) {
        if (entry.second >= keys.size())
            keys.resize(entry.second + 1u, 0xFFFF);
        keys[entry.second] = entry.first;
    }
    return keys;
}

// True only for a complete, valid description whose order differs from the present one. False
// therefore means either "already in order" or "cannot be reordered", and the two are not told
// apart.
bool IsReorderNeeded(std::span<const GeometryRange> ranges, std::span<const std::uint32_t> order,
                     std::size_t indexCount, std::size_t vertexCount)
{
    if (ranges.empty() || order.size() != ranges.size())
        return false;
    // The order must be a permutation: with equal lengths, no index out of range and none
    // repeated, each range is named exactly once.
    std::vector<bool> seen(ranges.size(), false);
    for (std::uint32_t k : order) {
        if (k >= ranges.size() || seen[k])
            return false;
        seen[k] = true;
    }
    std::size_t indexAt = 0;
    std::size_t vertexAt = 0;
    // Each range must begin where the one before it ended, in indices and in vertices, so that
    // together they cover both buffers without gap or overlap.
    for (const GeometryRange& r : ranges) {
        if (r.indexStart != indexAt || r.vertexStart != vertexAt || r.indexEnd < r.indexStart ||
            r.vertexEnd < r.vertexStart)
            return false;
        indexAt = r.indexEnd;
        vertexAt = r.vertexEnd;
    }
    if (indexAt != indexCount || vertexAt != vertexCount)
        return false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (order[k] != k)
            return true;
    }
    return false;
}

}  // namespace kor::graphics
