#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::graphics {

class ParticleArrays;
struct ParticleEmitterStepState;

// A function of a normalised parameter given as cubic Bezier segments (keys 2k and 2k + 1 form
// segment k), with N value components. Decoding builds a table of ten samples per segment so that
// evaluation is a lookup with linear interpolation. Immutable once decoded; any thread may read.
template <int N>
class BasicParticleCurve {
public:
    using Vec = std::array<float, N>;
    using Value = std::conditional_t<N == 1, float, Vec>;

    struct Key {
        float t = 0.0f;
        Vec v{};
        float ht = 0.0f;
        Vec hv{};
    };
    struct Sample {
        float x = 0.0f;
        Vec v{};
    };

    // Byte count n, then n keys (time and value only when n is 1). Fails (and marks the reader
    // failed) on a count of 0 or an odd count above 1, which valid files never hold, and when the
    // bytes run out.
    bool Decode(io::ByteReader& reader);

    // Sampled evaluation (table lookup). A curve without keys gives 0.
    Value Evaluate(float x) const { return Out(EvaluateVec(x)); }
    // Linear between keys, handles ignored.
    Value EvaluateKeys(float x) const { return Out(EvaluateKeysVec(x)); }
    Vec EvaluateVec(float x) const;
    Vec EvaluateKeysVec(float x) const;

    // Test and builder seam: set the keys directly and build the table.
    void SetKeys(std::vector<Key> keys);

    const std::vector<Key>& Keys() const { return m_keys; }
    const std::vector<Sample>& Samples() const { return m_samples; }

private:
    static Value Out(const Vec& v)
    {
        if constexpr (N == 1)
            return v[0];
        else
            return v;
    }
    // -1 before the first key, n at or after the end, else the key whose segment holds x.
    int FindKey(float x) const;
    void BuildSamples();

    std::vector<Key> m_keys;
    std::vector<Sample> m_samples;
};

using ParticleCurve = BasicParticleCurve<1>;
using ParticleCurve2 = BasicParticleCurve<2>;
using ParticleCurve3 = BasicParticleCurve<3>;
using ParticleCurve4 = BasicParticleCurve<4>;

extern template class BasicParticleCurve<1>;
extern template class BasicParticleCurve<2>;
extern template class BasicParticleCurve<3>;
extern template class BasicParticleCurve<4>;

// Maps a particle to a curve parameter: 0 seed, 1 normalised cycle time, 2 normalised age,
// 3 position in the particle list, 4 distance along the beam; other kinds give 0.
struct ParticleParameterSource {
    std::int32_t m_sourceKind = 0;
    float m_offset = 0.0f;
    float m_scale = 0.0f;

    // Byte kind, float offset, float scale.
    bool Decode(io::ByteReader& reader);
    // wholeFlag keeps the integer part of list-position and beam-distance values.
    float Evaluate(const ParticleArrays& particles, std::size_t index, const ParticleEmitterStepState& state,
                   bool wholeFlag) const;
};

}  // namespace kor::graphics
