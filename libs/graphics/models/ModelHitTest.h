#pragma once

#include "core/math/Matrix.h"
#include "core/math/Sphere.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::game {
class PoseProvider;
}

namespace kor::graphics {

class Model;
struct EffectAttachment;

// A model-space point of an attachment with the two transforms of the model's animation that move
// it (-1: none): the first from the first index set, the second from the second.
struct AttachmentPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::int32_t firstPose = -1;
    std::int32_t secondPose = -1;
};

// Point i (0 to 2) of an effect attachment.
AttachmentPoint GetAttachmentPoint(const EffectAttachment& attachment, std::size_t i);

// out = the point moved by the pose: the transform of its second pose index, then that of its
// first (each skipped at -1); unchanged without a provider. Any thread; allocates nothing.
void TransformPointByPose(math::Vector3& out, const AttachmentPoint& point, const game::PoseProvider* provider);

// Sphere queries against a model's content, selected by mode bits.
class ModelHitTest {
public:
    static constexpr std::uint32_t kPrimitives = 1u << 0;
    static constexpr std::uint32_t kEffectAttachments = 1u << 1;
    static constexpr std::uint32_t kMeshGroups = 1u << 2;

    // Whether the world-space sphere touches the model (world matrix modelMatrix): its effect
    // attachments' triangles (those with id idFilter, every one for -1), its groups' billboards and
    // its finest level's primitives (their triangles of key primitiveKey, -1 for all), in this order.
    // The centre moves into model space; the radius is compared there as given. Without lists the
    // first hit answers; with them every selected kind is tested and contact points and touched
    // triangles' corners are appended, in world space. Entries already in the lists stay unchanged.
    static bool Test(const Model& model, const math::Matrix4& modelMatrix, const math::Sphere& sphere,
                     std::int32_t idFilter, std::vector<math::Vector3>* hitPoints,
                     std::vector<math::Vector3>* hitTriangles, std::uint32_t mode, std::int32_t primitiveKey = -1);
    // The ray origin + t * direction (t >= 0, world space) against the model under modelMatrix: its
    // effect attachments' triangles (those with id idFilter, every one for -1) and its finest
    // level's primitives (their triangles of key primitiveKey, -1 for all), as mode selects; groups'
    // billboards take no ray. Either face of a triangle counts. On a hit distance (when given)
    // takes the nearest t of the selected kinds.
    static bool TestRay(const Model& model, const math::Matrix4& modelMatrix, const math::Vector3& origin,
                        const math::Vector3& direction, std::int32_t idFilter, std::uint32_t mode,
                        float* distance = nullptr, std::int32_t primitiveKey = -1);
    // The effect attachments' part of Test, their points moved by the model's pose provider.
    static bool TestEffectAttachments(const Model& model, const math::Matrix4& modelMatrix,
                                      const math::Sphere& sphere, std::int32_t idFilter,
                                      std::vector<math::Vector3>* hitPoints, std::vector<math::Vector3>* hitTriangles);
    // The points of list from first on through matrix (none when list is null).
    static void TransformHits(const math::Matrix4& matrix, std::vector<math::Vector3>* list, std::size_t first);
};

}  // namespace kor::graphics
