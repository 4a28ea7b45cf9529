/*
 * Places an attached particle effect in the world, either from an owner matrix and a stored
 * offset, or from a triangle on a posed model. Both routes write m_transform with the axes in rows
 * 0 to 2 and the position in row 3, for row vectors multiplied from the left. The free functions
 * at the end are vector and quaternion helpers.
 */
#include "graphics/forgeline7/particles/ParticleAttachmentState.h"

#include <cmath>

namespace kor::graphics {
namespace {

// (v, w) as a row vector times the 4 x 4 matrix.
math::Vector4 PlacementRowTimes(const math::Vector3& v, float w, const math::Matrix4& m)
{
    math::Vector4 out;
    out.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + w * m.m[3][0];
    out.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + w * m.m[3][1];
    out.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + w * m.m[3][2];
    out.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + w * m.m[3][3];
    return out;
}

math::Vector3 PlacementTurned(const math::Vector3& v, const math::Matrix4& m)
{
    const math::Vector4 r = PlacementRowTimes(v, 0.0f, m);
    math::Vector3 out{r.x, r.y, r.z};
    out.Normalise();
    return out;
}

}  // namespace

void ParticleAttachmentState::SetFromEffectAttachment(const ParticleEffectAttachment& record,
                                                      const math::Matrix4& owner)
{
    for (int c = 0; c < 3; ++c) {
        m_transform.m[3][c] = record.offset.x * owner.m[0][c] + record.offset.y * owner.m[1][c] +
                              record.offset.z * owner.m[2][c] + owner.m[3][c];
    }
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Bit 0 keeps the record's orientation as it stands, so the effect follows the owner's
            // position but not its turning.
            if (record.flags & 1u) {
                m_transform.m[i][c] = record.orientation.m[i][c];
            } else {
                m_transform.m[i][c] = owner.m[i][0] * record.orientation.m[0][c] +
                                      owner.m[i][1] * record.orientation.m[1][c] +
                                      owner.m[i][2] * record.orientation.m[2][c];
            }
        }
    }
}

bool ParticleAttachmentState::SetFromModelTriangle(const ParticleAttachmentAnimation* animation,
                                                   const math::Matrix4& world)
{
    // The false returns all come before the first write to m_transform, so a failed call leaves
    // the former placement in force.
    if (!m_attachment)
        return false;
    const ParticleTriangleCorner* corners = m_attachment->corners;
    math::Matrix4 poses[3];
    if (animation) {
        if (!animation->IsReady())
            return false;
        for (int k = 0; k < 3; ++k) {
            const ParticleTriangleCorner& corner = corners[k];
            // A corner with both references at -1 is bound to nothing, so its pose keeps its
            // initial value.
            if (corner.references[0] == -1 && corner.references[1] == -1)
                continue;
            m_referenceListA.assign(1, {static_cast<std::uint16_t>(corner.references[0]), 0});
            m_referenceListB.assign(1, {static_cast<std::uint16_t>(corner.references[1]), 0});
            animation->ComputeTransform(m_referenceListA, m_referenceListB, poses[k]);
        }
    }
    math::Vector3 posed[3];
    for (int k = 0; k < 3; ++k) {
        posed[k] = corners[k].position;
        posed[k].Transform(poses[k]);
    }
    const math::Vector3 area = math::Cross(posed[1] - posed[0], posed[2] - posed[0]);
    // Written as a negated comparison so that a NaN area is rejected along with a collapsed
    // triangle.
    if (!(area.LengthSquared() > 0.0f))
        return false;

    math::Vector3 n = math::Cross(corners[1].position - corners[0].position, corners[2].position - corners[0].position);
    n.Normalise();
    // X cross n vanishes when the normal lies along X, hence the second try with Y. For n = (1, 0,
    // 0) that gives t = (0, 0, -1) and b = (0, 1, 0).
    math::Vector3 t = math::Cross(math::Vector3{1.0f, 0.0f, 0.0f}, n);
    if (!(t.LengthSquared() > 0.0f))
        t = math::Cross(math::Vector3{0.0f, 1.0f, 0.0f}, n);
    t.Normalise();
    math::Vector3 b = math::Cross(n, t);
    b.Normalise();

    // The axes come from the unposed triangle and turn with corner 0's pose, while the centre
    // averages all three posed corners.
    const math::Vector3 rows[3] = {PlacementTurned(b, poses[0]), PlacementTurned(n, poses[0]),
                                   PlacementTurned(t, poses[0])};
    const math::Vector3 centre = (posed[0] + posed[1] + posed[2]) * (1.0f / 3.0f);
    // With w = 0 the world translation stays out of the axes, but any world scale remains in them.
    for (int i = 0; i < 3; ++i)
        m_transform.SetGroup(i, PlacementRowTimes(rows[i], 0.0f, world));
    m_transform.SetGroup(3, PlacementRowTimes(centre, 1.0f, world));
    return true;
}

void NormaliseOr(math::Vector3& v, const math::Vector3& fallback)
{
    const float squared = v.LengthSquared();
    if (squared == 0.0f) {
        v = fallback;
        return;
    }
    v = v * (1.0f / std::sqrt(squared));
}

math::Vector3 QuaternionUpAxis(const math::Quaternion& q)
{
    // This is (0, 1, 0) rotated by q; the identity quaternion gives (0, 1, 0) back.
    math::Vector3 up{2.0f * (q.x * q.y - q.z * q.w), q.w * q.w + q.y * q.y - q.x * q.x - q.z * q.z,
                     2.0f * (q.x * q.w + q.y * q.z)};
    up.Normalise();
    return up;
}

}  // namespace kor::graphics
