/*
 * Stores keyed curves and works out the parameter at which they can be read. Keys come in pairs,
 * each pair being one cubic Bezier segment that SetKeys bakes into ten samples, so that
 * EvaluateVec needs a short search and a linear blend instead of solving the cubic.
 * EvaluateKeysVec skips the samples and blends the keys directly. ParticleParameterSource derives
 * a number from a particle's seed, age or index, or from the emitter's time.
 */
#include "graphics/forgeline7/particles/ParticleCurve.h"

#include "core/io/ByteReader.h"
#include "core/math/Polynomial.h"
#include "core/math/Quaternion.h"
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleStepState.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {

template <int N>
bool BasicParticleCurve<N>::Decode(io::ByteReader& reader)
{
    const std::size_t count = reader.ReadUInt8();
    // A curve is a single constant key or whole pairs, so 0 and odd counts above 1 are refused.
    // Marking the reader failed lets callers that test the reader notice it too.
    if (reader.HasFailed() || count == 0 || (count > 1 && count % 2 != 0)) {
        reader.MarkFailed();
        return false;
    }
    std::vector<Key> keys(count);
    for (Key& key : keys) {
        key.t = reader.ReadFloat();
        for (float& c : key.v)
            c = reader.ReadFloat();
        // A lone key has no handles in the file; reading them would consume the data that follows.
        if (count == 1)
            break;
        key.ht = reader.ReadFloat();
        for (float& c : key.hv)
            c = reader.ReadFloat();
    }
    if (reader.HasFailed())
        return false;
    SetKeys(std::move(keys));
    return true;
}

template <int N>
void BasicParticleCurve<N>::SetKeys(std::vector<Key> keys)
{
    m_keys = std::move(keys);
    // Old samples go first, because a one-key curve builds none and must not keep those of its
    // predecessor.
    m_samples.clear();
    if (m_keys.size() >= 2)
        BuildSamples();
}

template <int N>
void BasicParticleCurve<N>::BuildSamples()
{
    m_samples.reserve(m_keys.size() / 2 * 10);
    for (std::size_t k = 0; k + 1 < m_keys.size(); k += 2) {
        const Key& a = m_keys[k];
        const Key& b = m_keys[k + 1];
        m_samples.push_back({a.t, a.v});
        for (int i = 1; i <= 8; ++i) {
            Sample sample;
            // Samples are evenly spaced in x, not in the Bezier parameter, so the parameter s that
            // yields this x is solved first and the values are then taken at s.
            sample.x = a.t + (static_cast<float>(i) / 9.0f) * (b.t - a.t);
            const float s = math::InverseCubicBezier(a.t, a.ht, b.ht, b.t, sample.x);
            const float r = 1.0f - s;
            for (int c = 0; c < N; ++c)
                sample.v[c] = r * r * r * a.v[c] + 3.0f * r * r * s * a.hv[c] + 3.0f * r * s * s * b.hv[c] +
                              s * s * s * b.v[c];
            m_samples.push_back(sample);
        }
        m_samples.push_back({b.t, b.v});
    }
}

template <int N>
int BasicParticleCurve<N>::FindKey(float x) const
{
    const int n = static_cast<int>(m_keys.size());
    // Returns the index of the last key at or before x, -1 ahead of the first key, and the key
    // count at or past the end. With keys at 0, 0.5, 0.5 and 1, x = 0.5 gives 2, so a shared joint
    // belongs to the later pair.
    if (x >= 1.0f)
        return n;
    for (int i = 0; i < n; ++i) {
        if (m_keys[i].t > x)
            return i - 1;
    }
    return n;
}

template <int N>
typename BasicParticleCurve<N>::Vec BasicParticleCurve<N>::EvaluateVec(float x) const
{
    if (m_keys.empty())
        return Vec{};
    if (x == 0.0f || m_keys.size() == 1)
        return m_keys.front().v;
    const int a = FindKey(x);
    if (a < 0)
        return m_keys.front().v;
    if (a >= static_cast<int>(m_keys.size()) || m_samples.empty())
        return m_keys.back().v;
    // Keys 2 and 3 both map to base 10, the start of the second pair's samples.
    const std::size_t base = static_cast<std::size_t>(a / 2) * 10;
    const std::size_t last = m_samples.size() - 1;
    // Starting at the sixth sample when x lies beyond it halves the scan. For one pair from 0 to 1
    // and x = 0.7, p goes from 5 to 7, and the blend between 6/9 and 7/9 uses f = 0.3.
    std::size_t p = (base + 5 <= last && x > m_samples[base + 5].x) ? base + 5 : base;
    // The scan may reach base + 10, the next pair's first sample, so a gap between two pairs is
    // bridged by a straight line.
    while (p < base + 10 && p < last && !(m_samples[p].x > x))
        ++p;
    if (p == 0 || p > last)
        return m_samples[std::min(p, last)].v;
    const Sample& hi = m_samples[p];
    const Sample& lo = m_samples[p - 1];
    // Two samples at the same x form a step; taking the later value also avoids dividing by zero.
    if (!(hi.x > lo.x))
        return hi.v;
    Vec out;
    const float f = (x - lo.x) / (hi.x - lo.x);
    for (int c = 0; c < N; ++c)
        out[c] = lo.v[c] + f * (hi.v[c] - lo.v[c]);
    return out;
}

template <int N>
typename BasicParticleCurve<N>::Vec BasicParticleCurve<N>::EvaluateKeysVec(float x) const
{
    if (m_keys.empty())
        return Vec{};
    if (x == 0.0f || m_keys.size() == 1)
        return m_keys.front().v;
    const int a = FindKey(x);
    if (a < 0)
        return m_keys.front().v;
    if (a + 1 >= static_cast<int>(m_keys.size()))
        return m_keys.back().v;
    const Key& k0 = m_keys[a];
    const Key& k1 = m_keys[a + 1];
    Vec out;
    // FindKey has placed x at or after k0 and before k1, so the divisor is positive.
    const float f = (x - k0.t) / (k1.t - k0.t);
    for (int c = 0; c < N; ++c)
        out[c] = k0.v[c] + f * (k1.v[c] - k0.v[c]);
    return out;
}

// The template bodies live in this source file, so another N needs its own instantiation here to
// link.
template class BasicParticleCurve<1>;
template class BasicParticleCurve<2>;
template class BasicParticleCurve<3>;
template class BasicParticleCurve<4>;

bool ParticleParameterSource::Decode(io::ByteReader& reader)
{
    m_sourceKind = reader.ReadUInt8();
    m_offset = reader.ReadFloat();
    m_scale = reader.ReadFloat();
    return !reader.HasFailed();
}

float ParticleParameterSource::Evaluate(const ParticleArrays& particles, std::size_t index,
                                        const ParticleEmitterStepState& state, bool wholeFlag) const
{
    const std::size_t count = particles.Count();
    float v = 0.0f;
    switch (m_sourceKind) {
    case 0: return particles.m_seeds[index];
    case 1: return state.m_normalisedTime;
    case 2: return particles.m_normalisedAges[index];
    case 3:
        // A single particle has no spread along the index range, and count - 1 would be a zero
        // divisor.
        if (count <= 1)
            return 0.0f;
        if (m_scale == 0.0f)
            return static_cast<float>(index) / static_cast<float>(count - 1);
        // Index 5 with offset 0 and scale 4 gives 1.25, which the last line turns into 0.25 unless
        // wholeFlag is set.
        v = std::fabs((static_cast<float>(index) + m_offset) / m_scale);
        break;
    case 4: {
        if (count <= 1)
            return 0.0f;
        const float f = static_cast<float>(index) / static_cast<float>(count - 1);
        if (m_scale == 0.0f)
            return f;
        math::Vector3 start = state.m_position;
        math::Vector3 end = state.m_targetPosition;
        bool longEnough = false;
        for (const ParticleBeamRecord& beam : particles.m_beams)
            longEnough = longEnough || beam.count > index;
        // Beam end offsets are stored relative to the emitter and target orientations, so they are
        // rotated before being added.
        if (longEnough) {
            const ParticleBeamRecord& recent = particles.m_beams.back();
            math::Vector3 offset;
            math::RotateVectorByQuaternion(offset, recent.startOffset, state.m_orientation);
            start = start + offset;
            math::RotateVectorByQuaternion(offset, recent.endOffset, state.m_targetOrientation);
            end = end + offset;
        }
        const float length = (end - start).Length();
        if (length == 0.0f)
            return f;
        // Here the scale divides a distance along the beam: halfway along a length of 10 with
        // scale 4 gives 5 / 4 = 1.25.
        v = std::fabs((length * f + m_offset) / m_scale);
        break;
    }
    default: return 0.0f;
    }
    return wholeFlag ? v : v - std::trunc(v);
}

}  // namespace kor::graphics
