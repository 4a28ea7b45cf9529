/*
 * Adds small per-frame motions to a camera's view matrix. Effects sit in a list sorted by id;
 * Update advances them by the frame time, then Apply lets them change the matrix in id order.
 * Oscillation and shake compute a value in Update that Apply only reads, so Update has to come
 * first in a frame. The value either shifts the matrix's translation row or becomes a rotation
 * multiplied onto the view.
 */
#include "game/forgeline5/camera/CameraEffects.h"

#include <algorithm>
#include <cmath>

#include "core/io/ByteReader.h"
#include "core/math/CameraAngles.h"
#include "core/math/CrtRandom.h"
#include "core/math/Matrix.h"

namespace kor::game {

namespace {

constexpr double kPitchLow = 0.3926991;
constexpr double kPitchHigh = 1.1781;

// view = view × the plain rotation of angle about axis 0 (x), 1 (y) or 2 (z).
void RotateAbout(math::Matrix4& view, int axis, double angle)
{
    const auto c = static_cast<float>(std::cos(angle));
    const auto s = static_cast<float>(std::sin(angle));
    math::Matrix3 r;
    const int a = (axis + 1) % 3;
    const int b = (axis + 2) % 3;
    r.m[a][a] = c;
    r.m[a][b] = -s;
    r.m[b][a] = s;
    r.m[b][b] = c;
    // The product goes to a separate matrix so that view is not overwritten while it is still an
    // input.
    math::Matrix4 out;
    math::Matrix4::Multiply(out, view, r);
    view = out;
}

}  // namespace

void CameraOscillation::Update(float dt)
{
    // The phase is in radians: with amplitude 10 and frequency 3.14, a dt of 0.5 brings the phase
    // to 1.57 and the value to about 10.
    m_phase += dt * m_frequency;
    m_value = std::sin(m_phase) * m_amplitude;
}

void CameraOscillation::Apply(math::Matrix4& view) const
{
    // Channels 0 to 2 shift along an axis, 3 to 5 turn about axis 0 to 2 by m_value radians, and
    // other channels leave the view alone.
    if (m_channel >= 0 && m_channel <= 2)
        view.m[3][m_channel] += m_value;
    else if (m_channel >= 3 && m_channel <= 5)
        RotateAbout(view, m_channel - 3, m_value);
}

bool CameraOscillation::Decode(io::ByteReader& reader)
{
    const std::int32_t channel = reader.ReadUInt8();
    const float amplitude = reader.ReadFloat();
    const float frequency = reader.ReadFloat();
    if (reader.HasFailed())
        return false;
    // Members change only after the three reads succeed, so a short message leaves the effect as
    // it was.
    m_channel = channel;
    m_amplitude = amplitude;
    m_frequency = frequency;
    m_phase = 0.0f;
    return true;
}

void CameraZTilt::Apply(math::Matrix4& view) const { RotateAbout(view, 2, m_angle); }

bool CameraZTilt::Decode(io::ByteReader& reader)
{
    const float angle = reader.ReadFloat();
    if (reader.HasFailed())
        return false;
    m_angle = angle;
    return true;
}

void CameraShake::Update(float dt)
{
    m_phase += dt * m_frequency;
    m_value = std::sin(m_phase) * m_amplitude;
    const float r = static_cast<float>(m_random.Next());
    // A draw from 0 to 32767 adds between -noise and noise + 1: with noise 4, a draw of 0 adds -4
    // and 32767 adds 5.
    m_value += (2.0f * m_noise + 1.0f) * (r / 32767.0f) - m_noise;
}

void CameraShake::Apply(math::Matrix4& view) const
{
    // The effect's id doubles as its channel, so one list holds at most one shake per channel.
    const std::int32_t channel = GetId();
    if (channel >= 0 && channel <= 2) {
        view.m[3][channel] += m_value;
        return;
    }
    if (channel != 3 && channel != 4)
        return;
    double angle = math::AngleUnitsToRadians(static_cast<std::int32_t>(m_value));
    if (channel == 4) {
        // Keep the view's pitch within the orbit's range whatever the shake adds.
        math::Vector3 v{0.0f, 0.0f, 1.0f};
        v.Transform(view);
        v.Normalise();
        math::Vector3 h{v.x, 0.0f, v.z};
        h.Normalise();
        // m is the pitch left after the turn. With pitch 0.5 and angle 0.3 it is 0.2, so the angle
        // drops by 0.1927 and the pitch ends on kPitchLow. The clamp keeps rounding from handing
        // acos a value outside its domain.
        const double m = std::acos(std::clamp(static_cast<double>(math::Dot(h, v)), -1.0, 1.0)) - angle;
        if (m < kPitchLow)
            angle -= kPitchLow - m;
        if (m > kPitchHigh)
            angle += m - kPitchHigh;
    }
    RotateAbout(view, 0, angle);
}

std::vector<CameraEffectList::Entry>::const_iterator CameraEffectList::LowerBound(std::int32_t id) const
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), id,
                            [](const Entry& e, std::int32_t value) { return e.id < value; });
}

std::shared_ptr<CameraEffect> CameraEffectList::Find(std::int32_t id) const
{
    const auto it = LowerBound(id);
    return it != m_entries.end() && it->id == id ? it->effect : nullptr;
}

std::shared_ptr<CameraEffect>& CameraEffectList::GetOrAdd(std::int32_t id)
{
    const auto at = m_entries.begin() + (LowerBound(id) - m_entries.cbegin());
    if (at != m_entries.end() && at->id == id)
        return at->effect;
    // Inserting at the lower bound keeps the ids sorted, which the binary search needs. The new
    // effect is null until the caller fills it, and the reference lasts only until the list next
    // gains or loses an entry.
    return m_entries.insert(at, Entry{id, nullptr})->effect;
}

void CameraEffectList::Remove(std::int32_t id)
{
    const auto it = LowerBound(id);
    if (it != m_entries.end() && it->id == id)
        m_entries.erase(it);
}

void CameraEffectList::Update(float dt)
{
    for (Entry& e : m_entries)
        if (e.effect)
            e.effect->Update(dt);
}

void CameraEffectList::Apply(math::Matrix4& view) const
{
    for (const Entry& e : m_entries)
        if (e.effect)
            e.effect->Apply(view);
}

}  // namespace kor::game
