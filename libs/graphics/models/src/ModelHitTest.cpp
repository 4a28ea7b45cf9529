/*
 * Tests a sphere or a ray against a model's effect attachments, mesh groups and first LOD mesh, as
 * the mode bits choose. The query is taken into model space through the inverse matrix, so the
 * geometry itself is not transformed by the model matrix; attachment corners are first moved by
 * the model's pose. Hit points and triangles are gathered in model space in the caller's lists,
 * and each stage then moves just the entries it added back through the model matrix. Without
 * lists, a sphere test ends at the first hit.
 */
#include "graphics/models/ModelHitTest.h"

#include "core/log/Logger.h"
#include "core/math/Intersect.h"
#include "core/math/SphereTriangle.h"
#include "graphics/animation/AnimationController.h"
#include "graphics/models/Model.h"

#include <atomic>
#include <bit>
#include <limits>
#include <string>

namespace kor::graphics {

namespace {

// Taken before a test, the size is the index of the first entry that the test will add. A missing
// list counts as empty.
std::size_t HitListSize(const std::vector<math::Vector3>* list)
{
    return list ? list->size() : 0;
}

// The centre in model space: through the inverse of the model matrix.
math::Vector3 HitTestModelSpaceCentre(const math::Matrix4& modelMatrix, const math::Vector3& centre)
{
    // Matrix4Inverse works in place, so it gets a copy and the caller's matrix stays as it is.
    math::Matrix4 inverse = modelMatrix;
    math::Matrix4Inverse(inverse);
    const float* r0 = inverse.m[0];
    const float* r1 = inverse.m[1];
    const float* r2 = inverse.m[2];
    const float* r3 = inverse.m[3];
    return {centre.x * r0[0] + centre.y * r1[0] + centre.z * r2[0] + r3[0],
            centre.x * r0[1] + centre.y * r1[1] + centre.z * r2[1] + r3[1],
            centre.x * r0[2] + centre.y * r1[2] + centre.z * r2[2] + r3[2]};
}

// A pose index from content that the evaluated pose has no bone for keeps the model-space point,
// as -1 does; the first such index is logged.
void NoteAttachmentIndexPastPose(std::int32_t index)
{
    // The flag is shared by all models and threads; exchange lets just the first caller through to
    // the log.
    static std::atomic<bool> logged{false};
    if (logged.exchange(true))
        return;
    core::Logger::Get().Write("model attachment: pose index " + std::to_string(index) +
                                  " is past the pose's bones; the point stays in model space",
                              kLogWarning);
}

// Moves the point by one pose index, or leaves it as it is. A negative index means no bone, and
// one above 0xFFFF has to be turned away before the cast: 65537 would otherwise be cut to 1 and
// follow the wrong bone.
void ApplyPoseIndex(math::Vector3& point, std::int32_t index, const game::PoseProvider& provider)
{
    if (index < 0)
        return;
    if (index > 0xFFFF) {
        NoteAttachmentIndexPastPose(index);
        return;
    }
    const game::BoneMapEntry entry{static_cast<std::uint16_t>(index), 0};
    // The provider works on a copy, so the point changes only when the transform succeeds.
    float p[3] = {point.x, point.y, point.z};
    // A failure is logged only when the pose has been evaluated; before that, a missing bone says
    // nothing about the content.
    if (provider.TransformPoint(p, std::span<const game::BoneMapEntry>(&entry, 1)))
        point = {p[0], p[1], p[2]};
    else if (provider.IsEvaluated())
        NoteAttachmentIndexPastPose(index);
}

}  // namespace

// Each block holds five 32-bit words: three coordinates stored as float bits, then two pose
// indices. bit_cast reads the bits unchanged, where a numeric conversion would turn the word
// 0x3F800000 into about 1.07e9 instead of 1.0. An index of 3 or more reads block 0.
AttachmentPoint GetAttachmentPoint(const EffectAttachment& attachment, std::size_t i)
{
    const std::int32_t* block = attachment.blocks[i < 3 ? i : 0];
    return {std::bit_cast<float>(block[0]), std::bit_cast<float>(block[1]), std::bit_cast<float>(block[2]), block[3],
            block[4]};
}

// Writes the point to out in any case, in model space when there is no provider.
void TransformPointByPose(math::Vector3& out, const AttachmentPoint& point, const game::PoseProvider* provider)
{
    out = {point.x, point.y, point.z};
    if (!provider)
        return;
    // The order matters: the first pose is applied to the result of the second, and two bone
    // transforms do not in general commute.
    ApplyPoseIndex(out, point.secondPose, *provider);
    ApplyPoseIndex(out, point.firstPose, *provider);
}

namespace {

// The corners of an effect attachment of idFilter (-1: any) moved by the model's pose; false for
// an attachment the filter leaves out.
bool PosedEffectCorners(const Model& model, const EffectAttachment* effect, std::int32_t idFilter,
                        math::Vector3 (&corners)[3])
{
    // The null check must come first, since the filter reads the record's id.
    if (!effect || (idFilter != -1 && effect->recordId != idFilter))
        return false;
    for (std::size_t i = 0; i < 3; ++i)
        TransformPointByPose(corners[i], GetAttachmentPoint(*effect, i), model.poseProvider.Get());
    return true;
}

}  // namespace

// Treats points as row vectors, with the translation in the matrix's fourth row. Entries before
// first are left alone because they belong to the caller or to an earlier stage and are already in
// their final space.
void ModelHitTest::TransformHits(const math::Matrix4& m, std::vector<math::Vector3>* list, std::size_t first)
{
    if (!list)
        return;
    for (std::size_t i = first; i < list->size(); ++i) {
        // A copy is needed: the entry is overwritten while all three of its old coordinates are
        // still being read.
        const math::Vector3 p = (*list)[i];
        (*list)[i] = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                      p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                      p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    }
}

// Collects in model space and converts once at the end, so a list may be passed in with earlier
// hits still in it. Either list may be null; both null means that only a yes or no is wanted.
bool ModelHitTest::TestEffectAttachments(const Model& model, const math::Matrix4& modelMatrix,
                                         const math::Sphere& sphere, std::int32_t idFilter,
                                         std::vector<math::Vector3>* hitPoints,
                                         std::vector<math::Vector3>* hitTriangles)
{
    const bool collecting = hitPoints || hitTriangles;
    const std::size_t firstPoint = HitListSize(hitPoints);
    const std::size_t firstCorner = HitListSize(hitTriangles);
    const math::Vector3 centre = HitTestModelSpaceCentre(modelMatrix, sphere.centre);
    // Contact with the face, an edge or a corner each counts as a hit.
    constexpr std::uint32_t kAllTests = math::kSphereTestFace | math::kSphereTestEdge | math::kSphereTestVertex;
    bool hit = false;
    for (const kor::shared_ptr<EffectAttachment>& effect : model.effects) {
        math::Vector3 corners[3];
        if (!PosedEffectCorners(model, effect.Get(), idFilter, corners))
            continue;
        if (math::IntersectSphereTriangle(centre, sphere.radius, corners[0], corners[1], corners[2], hitPoints,
                                          kAllTests) == math::SphereContact::None)
            continue;
        hit = true;
        // Three entries per triangle, so the corners of hit n start 3 * n places after the size
        // the list had on entry.
        if (hitTriangles)
            hitTriangles->insert(hitTriangles->end(), corners, corners + 3);
        if (!collecting)
            return true;
    }
    if (hit) {
        TransformHits(modelMatrix, hitPoints, firstPoint);
        TransformHits(modelMatrix, hitTriangles, firstCorner);
    }
    return hit;
}

// Runs the chosen stages in a fixed order: effect attachments, mesh groups, primitives. With a
// list given, all chosen stages run and their hits are appended one after another; without one,
// the first hit returns. idFilter concerns the effect attachments alone and primitiveKey the
// primitives alone.
bool ModelHitTest::Test(const Model& model, const math::Matrix4& modelMatrix, const math::Sphere& sphere,
                        std::int32_t idFilter, std::vector<math::Vector3>* hitPoints,
                        std::vector<math::Vector3>* hitTriangles, std::uint32_t mode, std::int32_t primitiveKey)
{
    const bool collecting = hitPoints || hitTriangles;
    bool hit = false;
    if (mode & kEffectAttachments) {
        hit = TestEffectAttachments(model, modelMatrix, sphere, idFilter, hitPoints, hitTriangles);
        if (hit && !collecting)
            return true;
    }
    if (mode & kMeshGroups) {
        const math::Vector3 centre = HitTestModelSpaceCentre(modelMatrix, sphere.centre);
        // The sizes are taken anew here because hits of the effect attachments have been converted
        // already; starting from the older sizes would send them through the matrix twice.
        const std::size_t firstPoint = HitListSize(hitPoints);
        const std::size_t firstCorner = HitListSize(hitTriangles);
        bool groupHit = false;
        for (const MeshGroupHandle& group : model.meshGroups) {
            if (!group->IntersectSphere(centre, sphere.radius, -1, nullptr, hitPoints, hitTriangles))
                continue;
            if (!collecting)
                return true;
            groupHit = true;
        }
        if (groupHit) {
            TransformHits(modelMatrix, hitPoints, firstPoint);
            TransformHits(modelMatrix, hitTriangles, firstCorner);
            hit = true;
        }
    }
    // Only the first entry of lodMeshes is tested, and a model without one passes this stage with
    // no hit.
    if ((collecting || !hit) && (mode & kPrimitives) && !model.lodMeshes.empty() && model.lodMeshes[0]) {
        const math::Vector3 centre = HitTestModelSpaceCentre(modelMatrix, sphere.centre);
        const std::size_t firstPoint = HitListSize(hitPoints);
        const std::size_t firstCorner = HitListSize(hitTriangles);
        bool primitiveHit = false;
        for (const LodPrimitiveHandle& primitive : model.lodMeshes[0]->primitives) {
            if (!primitive->IntersectSphere(centre, sphere.radius, primitiveKey, nullptr, hitPoints, hitTriangles))
                continue;
            if (!collecting)
                return true;
            primitiveHit = true;
        }
        if (primitiveHit) {
            TransformHits(modelMatrix, hitPoints, firstPoint);
            TransformHits(modelMatrix, hitTriangles, firstCorner);
            hit = true;
        }
    }
    return hit;
}

// Finds the smallest t over the chosen parts. Mode bits other than those for effect attachments
// and primitives have no effect here, and idFilter and primitiveKey apply as in Test.
bool ModelHitTest::TestRay(const Model& model, const math::Matrix4& modelMatrix, const math::Vector3& origin,
                           const math::Vector3& direction, std::int32_t idFilter, std::uint32_t mode, float* distance,
                           std::int32_t primitiveKey)
{
    // Into model space: the origin as a point, the direction as a vector, so that t is kept.
    const math::Vector3 from = HitTestModelSpaceCentre(modelMatrix, origin);
    const math::Vector3 ahead = HitTestModelSpaceCentre(modelMatrix, origin + direction);
    // The difference of two transformed points drops the translation, and it must not be
    // normalised. With a matrix that scales by 2, direction (1, 0, 0) becomes (0.5, 0, 0), and a
    // hit 3 units away in the world, 1.5 in model space, still has t = 3.
    const math::Vector3 toward = ahead - from;
    float nearest = std::numeric_limits<float>::max();
    bool hit = false;
    if (mode & kEffectAttachments) {
        for (const kor::shared_ptr<EffectAttachment>& effect : model.effects) {
            math::Vector3 corners[3];
            float t = 0.0f;
            if (PosedEffectCorners(model, effect.Get(), idFilter, corners) &&
                math::RayIntersectsTriangle(t, from, toward, corners[0], corners[1], corners[2])) {
                hit = true;
                nearest = std::min(nearest, t);
            }
        }
    }
    // The call stands before "|| hit" on purpose: the other way round, the first hit would skip
    // the remaining primitives, and a closer one among them would be missed.
    if ((mode & kPrimitives) && !model.lodMeshes.empty() && model.lodMeshes[0])
        for (const LodPrimitiveHandle& primitive : model.lodMeshes[0]->primitives)
            hit = primitive->IntersectRay(from, toward, primitiveKey, nullptr, nearest) || hit;
    // The caller's distance is written only on a hit.
    if (hit && distance)
        *distance = nearest;
    return hit;
}

}  // namespace kor::graphics
