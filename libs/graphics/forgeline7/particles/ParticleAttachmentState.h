#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kor::graphics {

// One corner of a model triangle that carries a particle system: its rest-pose position and the two
// model references its bone transform is found by (-1 = none).
struct ParticleTriangleCorner {
    math::Vector3 position;
    std::int32_t references[2] = {-1, -1};
};

// The attachment record a particle system is made from: the definition id first; model attachments
// (ids with bit 15 set) also give the triangle the system sits on.
struct ParticleAttachmentRecord {
    std::int32_t definitionId = -1;
    ParticleTriangleCorner corners[3];
};

// The attachment record of an effect an entity places: an orientation (three rows), a local offset
// and flags (bit 0: the orientation is in world space).
struct ParticleEffectAttachment {
    math::Matrix3 orientation;
    math::Vector3 offset;
    std::uint8_t flags = 0;
};

// A reference list entry handed to the animation: (reference, 0).
using ParticleReferencePair = std::pair<std::uint16_t, std::uint16_t>;

// What the placement needs of a model's animation controller.
class ParticleAttachmentAnimation {
public:
    virtual ~ParticleAttachmentAnimation() = default;
    // False while the controller cannot pose the model yet.
    virtual bool IsReady() const = 0;
    // The transform of the point the two reference lists name, on top of the identity.
    virtual void ComputeTransform(const std::vector<ParticleReferencePair>& listA,
                                  const std::vector<ParticleReferencePair>& listB, math::Matrix4& out) const = 0;
};

// The creation record of a particle system, moved into the system: the attachment, the reference
// lists of the last transform query and the system's world transform (groups 0 to 2 the axes,
// group 3 the position). Owner's thread (main).
struct ParticleAttachmentState {
    // Position = offset through the owner's full transform; orientation = the record's (flags bit 0)
    // or the owner's axes times the record's.
    void SetFromEffectAttachment(const ParticleEffectAttachment& record, const math::Matrix4& owner);
    // Sits the system on the attachment's triangle, posed by the animation (null: rest pose) and
    // placed by world. False, leaving the transform, when the animation is not ready or the posed
    // triangle has no area.
    bool SetFromModelTriangle(const ParticleAttachmentAnimation* animation, const math::Matrix4& world);

    std::int32_t DefinitionId() const { return m_attachment ? m_attachment->definitionId : -1; }

    shared_ptr<ParticleAttachmentRecord> m_attachment;
    std::vector<ParticleReferencePair> m_referenceListA;
    std::vector<ParticleReferencePair> m_referenceListB;
    math::Matrix4 m_transform;
};

// Divides by the length; a squared length of exactly 0 gives fallback instead.
void NormaliseOr(math::Vector3& v, const math::Vector3& fallback);
// The unit y axis turned by q, normalised.
math::Vector3 QuaternionUpAxis(const math::Quaternion& q);

}  // namespace kor::graphics
