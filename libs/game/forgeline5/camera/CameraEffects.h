#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::io {
class ByteReader;
}
namespace kor::math {
struct Matrix4;
class CrtRandom;
}  // namespace kor::math

// Small animated transforms applied to the camera's view matrix after it is built. Main thread.
namespace kor::game {

class CameraEffect {
public:
    CameraEffect(std::int32_t kind, std::int32_t id) : m_kind(kind), m_id(id) {}
    virtual ~CameraEffect() = default;
    virtual void Update(float dt) = 0;
    // Changes the row-vector view matrix in place.
    virtual void Apply(math::Matrix4& view) const = 0;
    // Replaces the parameters from a message; false (reader failed, unchanged) when short.
    virtual bool Decode(io::ByteReader& reader) = 0;
    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetId() const { return m_id; }

private:
    std::int32_t m_kind;
    std::int32_t m_id;
};

// Kind 0: a sine on one channel (0..2 translation x, y, z; 3..5 rotation about x, y, z).
class CameraOscillation final : public CameraEffect {
public:
    static constexpr std::int32_t kKind = 0;
    CameraOscillation(std::int32_t id, std::int32_t channel, float amplitude, float frequency)
        : CameraEffect(kKind, id), m_channel(channel), m_amplitude(amplitude), m_frequency(frequency)
    {
    }
    void Update(float dt) override;
    void Apply(math::Matrix4& view) const override;
    bool Decode(io::ByteReader& reader) override;
    float GetPhase() const { return m_phase; }
    float GetValue() const { return m_value; }
    std::int32_t GetChannel() const { return m_channel; }
    float GetAmplitude() const { return m_amplitude; }
    float GetFrequency() const { return m_frequency; }

private:
    std::int32_t m_channel;
    float m_amplitude;
    float m_frequency;  // radians per second
    float m_phase = 0.0f;
    float m_value = 0.0f;
};

// Kind 1: a fixed roll about the view's z axis.
class CameraZTilt final : public CameraEffect {
public:
    static constexpr std::int32_t kKind = 1;
    CameraZTilt(std::int32_t id, float angle) : CameraEffect(kKind, id), m_angle(angle) {}
    void Update(float) override {}
    void Apply(math::Matrix4& view) const override;
    bool Decode(io::ByteReader& reader) override;
    void SetAngle(float angle) { m_angle = angle; }
    float GetAngle() const { return m_angle; }

private:
    float m_angle;
};

// Kind -1: the game camera's shake, a sine with noise on the channel its id names.
class CameraShake final : public CameraEffect {
public:
    static constexpr std::int32_t kKind = -1;
    CameraShake(std::int32_t id, float amplitude, float frequency, float phase, float noise, math::CrtRandom& random)
        : CameraEffect(kKind, id), m_amplitude(amplitude), m_frequency(frequency), m_phase(phase), m_noise(noise),
          m_random(random)
    {
    }
    void Update(float dt) override;
    void Apply(math::Matrix4& view) const override;
    bool Decode(io::ByteReader&) override { return true; }
    float GetValue() const { return m_value; }

private:
    float m_amplitude;
    float m_frequency;
    float m_phase;
    float m_noise;
    float m_value = 0.0f;
    math::CrtRandom& m_random;
};

// Effects sorted by ascending id, ids unique.
class CameraEffectList {
public:
    CameraEffectList() { m_entries.reserve(4); }
    std::shared_ptr<CameraEffect> Find(std::int32_t id) const;
    // The slot of id, inserted empty at its sorted place when absent.
    std::shared_ptr<CameraEffect>& GetOrAdd(std::int32_t id);
    void Remove(std::int32_t id);
    void Clear() { m_entries.clear(); }
    bool IsEmpty() const { return m_entries.empty(); }
    std::size_t Size() const { return m_entries.size(); }
    void Update(float dt);
    void Apply(math::Matrix4& view) const;

private:
    struct Entry {
        std::int32_t id = 0;
        std::shared_ptr<CameraEffect> effect;
    };
    std::vector<Entry>::const_iterator LowerBound(std::int32_t id) const;
    std::vector<Entry> m_entries;
};

}  // namespace kor::game
