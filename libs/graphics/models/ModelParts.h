#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/io/FixedArray.h"
#include "graphics/models/DrawSubmission.h"
#include "graphics/models/GeometryTables.h"
#include "graphics/models/MaterialRecords.h"
#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/PartCount.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/models/PrimitiveGeometry.h"
#include "graphics/models/SkinningState.h"
#include "graphics/view/RenderObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kor::render {
class GpuQuery;
}

namespace kor::graphics {

class Model;
class MaterialSet;
class LodMesh;
class LodPrimitive;
class MeshGroup;
class PrimitiveData;
class ModelMaterialSet;
class EmitterAttachment;
struct EffectAttachment;
class PrimitiveDrawItem;
class MeshGroupDrawItem;
class BillboardDrawItem;
class ModelDrawItem;
struct PartSubmitView;
struct PartSubmitTarget;
struct PartSubmitModel;

}  // namespace kor::graphics

// First-block capacities; the shared types' slots hold a control block in front of the object.
KOR_OBJECT_POOL_TRAITS(kor::graphics::PrimitiveDrawItem, 1024, false);
KOR_OBJECT_POOL_TRAITS(kor::graphics::MeshGroupDrawItem, 128, false);
KOR_OBJECT_POOL_TRAITS(kor::graphics::ModelDrawItem, 1024, false);
KOR_OBJECT_POOL_TRAITS(kor::graphics::BillboardDrawItem, 128, false);
KOR_WALKABLE_OBJECT_POOL_TRAITS(kor::graphics::ModelMaterialSet, 8192);
KOR_OBJECT_POOL_TRAITS(kor::graphics::LodMesh, 3072, false);
KOR_OBJECT_POOL_TRAITS(kor::graphics::EmitterAttachment, 768, true);
KOR_OBJECT_POOL_TRAITS(kor::graphics::LodPrimitive, 3072, false);
KOR_OBJECT_POOL_TRAITS(kor::graphics::PrimitiveData, 4096, true);
KOR_OBJECT_POOL_TRAITS(kor::graphics::MeshGroup, 64, false);
KOR_OBJECT_POOL_TRAITS(kor::graphics::EffectAttachment, 768, true);

namespace kor::graphics {

// PartCount for the draw items, which live on the one thread that fills and empties the draw
// buckets: plain counters, read by that thread.
template <class T>
class DrawItemCount {
public:
    static std::int64_t Live() { return s_live; }
    static std::int64_t Peak() { return s_peak; }

protected:
    DrawItemCount() noexcept
    {
        if (++s_live > s_peak)
            s_peak = s_live;
    }
    DrawItemCount(const DrawItemCount&) = delete;
    DrawItemCount& operator=(const DrawItemCount&) = delete;
    ~DrawItemCount() { --s_live; }

private:
    static inline std::int64_t s_live = 0;
    static inline std::int64_t s_peak = 0;
};

// Owning handles: moved, never copied; the deleter destroys the part in place and gives its slot
// back to the type's pool under the pool's mutex. A null part is ignored.
struct LodMeshDeleter {
    void operator()(LodMesh* mesh) const;
};
struct LodPrimitiveDeleter {
    void operator()(LodPrimitive* primitive) const;
};
struct MeshGroupDeleter {
    void operator()(MeshGroup* group) const;
};
using LodMeshHandle = std::unique_ptr<LodMesh, LodMeshDeleter>;
using LodPrimitiveHandle = std::unique_ptr<LodPrimitive, LodPrimitiveDeleter>;
using MeshGroupHandle = std::unique_ptr<MeshGroup, MeshGroupDeleter>;

class MaterialList;

// A material's packed atlas slot (row << 8 | column).
struct MaterialSlotEntry {
    std::int32_t materialId = -1;
    std::uint16_t slot = 0;
};

// A model's materials placed in one material atlas (its own type: the texture library has the
// atlas's set of the same meaning); its builder and atlas come with the texture manager.
class ModelMaterialSet : private PartCount<ModelMaterialSet> {
public:
    using PartCount<ModelMaterialSet>::Live;
    using PartCount<ModelMaterialSet>::Peak;

    // The first call also hooks ClearAllLoadedMarks into the texture manager's atlas release.
    static kor::shared_ptr<ModelMaterialSet> Make();
    // Clears the all-loaded mark of every set something still holds (a visit of the pool), so that
    // each checks its materials again. Any thread.
    static void ClearAllLoadedMarks();

    std::uint8_t atlasKind = 0;
    // Read and cleared by other threads than the one that sets it.
    std::atomic<bool> allLoaded{false};
    std::vector<std::int32_t> materialIds;
    // The texture manager's set of the same materials: its atlas holds their textures and slots
    // (empty: the model draws without atlas textures).
    kor::shared_ptr<MaterialSet> textures;
};

// Decoded geometry of one primitive.
class PrimitiveData : private PartCount<PrimitiveData> {
public:
    using PartCount<PrimitiveData>::Live;
    using PartCount<PrimitiveData>::Peak;

    // Empty geometry with inverted bounds and a fresh GPU resource id.
    PrimitiveData();
    // The other's geometry under a fresh id.
    PrimitiveData(const PrimitiveData& other);
    PrimitiveData& operator=(const PrimitiveData&) = delete;

    static kor::shared_ptr<PrimitiveData> Make();
    static kor::shared_ptr<PrimitiveData> MakeCopy(const PrimitiveData& other);

    // Packs the float positions for the GPU (the upload's first step).
    void PackPositions();

    // The vertices of a vertex table of vertexCount records that a triangle list uses, and the
    // list in local numbers into localIndices; false (both empty) for a list that is not whole
    // triangles or names a vertex outside the table.
    bool SelectVertices(Int32Array& selection, const UInt16Array& indices, std::uint64_t vertexCount);
    bool SelectVertices32(Int32Array& selection, const Int32Array& indices, std::uint64_t vertexCount);

    std::uint64_t id;
    float boundsMin[3];
    float boundsMax[3];
    std::uint16_t boneCounter = 1;
    std::uint8_t labelCounter = 1;
    bool hasSkinBones = false;
    // Upload step at which the positions were packed (0: not yet).
    std::uint64_t packedAtStep = 0;
    // The index buffer: triangles in local vertex numbers.
    std::vector<std::uint16_t> localIndices;
    // The triangles as the model record gave them (vertices in order of first use), quantised
    // and uploaded by the model's upload; null for a part made without a record.
    kor::shared_ptr<PrimitiveGeometry> geometry;
    PackedPositionArray packedPositions;
    BoneVertexGroups boneGroups;
    IdRemapTable labelIds;
    IdRemapTable boneIds;
    IdRemapTable skinBoneIds;
};

// A particle-emitter attachment of a model.
class EmitterAttachment : private PartCount<EmitterAttachment> {
public:
    using PartCount<EmitterAttachment>::Live;
    using PartCount<EmitterAttachment>::Peak;

    EmitterAttachment() = default;
    EmitterAttachment(const EmitterAttachment&) = default;
    virtual ~EmitterAttachment() = default;

    static kor::shared_ptr<EmitterAttachment> Make();
    // A new pooled attachment with every field of other (use count 1).
    static kor::shared_ptr<EmitterAttachment> MakeCopy(const EmitterAttachment& other);

    // 1 for an attachment of a 50-byte record, 0 for one of an 18-byte record.
    std::uint32_t kind = 0;
    std::uint32_t recordId = 0;
    // Three emitter blocks: the record block's three 32-bit values, then its two signed 16-bit
    // values widened; an 18-byte record's single block fills all three.
    std::int32_t blocks[3][5] = {};
    std::uint32_t spare = 0;
    std::int32_t ownerKey = -1;
};

// An effect attachment of a model (a plain record).
struct EffectAttachment : private PartCount<EffectAttachment> {
    using PartCount<EffectAttachment>::Live;
    using PartCount<EffectAttachment>::Peak;

    static kor::shared_ptr<EffectAttachment> Make();
    static kor::shared_ptr<EffectAttachment> MakeCopy(const EffectAttachment& other);

    std::uint16_t recordId = 0;
    std::int32_t ownerKey = -1;
    // The three points: x, y, z as float bits, then the two pose indices.
    std::int32_t blocks[3][5] = {};
};

// What the model's transforms do to one of its parts: the positions (and the box) of its geometry
// moved as a whole; the geometry notes the change. Nothing for a part without geometry.
class Transformable {
public:
    virtual ~Transformable() = default;
    // Rows x, y, z, then the translation.
    virtual void Transform(const math::Matrix4& matrix) = 0;
    virtual void Translate(const math::Vector3& offset) = 0;
    // Primitives turn their normals and tangents too.
    virtual void Rotate(const math::Quaternion& rotation) = 0;
    // Quarter turns about the vertical axis: 1 maps (x, z) to (z, -x).
    virtual void TurnQuarter(std::int32_t turns) = 0;
};

// One primitive of a level-of-detail mesh, drawn with the model program.
class LodPrimitive : public RenderObject, public Transformable, private PartCount<LodPrimitive> {
public:
    using PartCount<LodPrimitive>::Live;
    using PartCount<LodPrimitive>::Peak;
    static constexpr std::int32_t kDrawableKind = 3;

    // In a slot of the pool: a new primitive of mesh over data, or a copy of other (sharing: the
    // same primitive data; otherwise a new pooled copy of it).
    static LodPrimitiveHandle Make(LodMesh* mesh, kor::shared_ptr<PrimitiveData> data);
    static LodPrimitiveHandle MakeCopy(LodMesh* mesh, const LodPrimitive& other, bool share);
    // A primitive of mesh made from source by a move-merge: geometry, material set, ranges, runs,
    // materials, program set and skinning (pose source, private history) are taken over and left
    // empty in source.
    static LodPrimitiveHandle MakeMoved(LodMesh* mesh, LodPrimitive& source);

    LodPrimitive(LodMesh* mesh, kor::shared_ptr<PrimitiveData> data);
    LodPrimitive(const LodPrimitive&) = delete;
    LodPrimitive& operator=(const LodPrimitive&) = delete;
    virtual ~LodPrimitive();

    LodMesh* mesh;
    kor::shared_ptr<PrimitiveData> data;
    kor::shared_ptr<ModelMaterialSet> materialSet;
    // Upload step at which the material set was handed over (0: not yet).
    std::uint64_t materialSetAtStep = 0;
    std::int32_t drawableKind = kDrawableKind;
    std::uint8_t drawClass = 0;
    // The record's primitive flags; bit 4 marks geometry that is never drawn.
    std::uint32_t flags = 0;
    std::vector<DrawRange> drawRanges;
    std::vector<MaterialRecord> materialRecords;
    SkinningState skinning;

    // Draw submission: the program set with its material switches, refraction parameters, tint
    // (used instead of the model's when its alpha is above 0), the material runs SortRanges
    // builds, the draw-flag word and the linear-distance flag.
    PrimitiveProgramSet programSet;
    float refraction[4] = {0.0f, 1.52f, 0.0f, 64.0f};
    float tint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<MaterialRun> materialRuns;
    std::uint8_t linearDistance = 0;

    // A model's parts are collected by the model's draw, which submits them.
    void CollectDrawEntries(BucketTable*, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override {}
    // Adds this primitive's draw entries for one pass target of a view; position is the
    // primitive's place in its level.
    void Submit(const PartSubmitView& view, const PartSubmitTarget& target, const PartSubmitModel& model,
                std::uint8_t position);
    // The effective features of entry for one submission.
    void ResolveFeatures(PassProgramEntry& entry, const PartSubmitView& view, const PartSubmitModel& model,
                         bool blended);

    // The geometry (null for a primitive made without a record).
    PrimitiveGeometry* GetGeometry() const { return data ? data->geometry.Get() : nullptr; }

    void Transform(const math::Matrix4& matrix) override;
    void Translate(const math::Vector3& offset) override;
    void Rotate(const math::Quaternion& rotation) override;
    void TurnQuarter(std::int32_t turns) override;
    // Orders the ranges by sort byte (the geometry follows), then builds the material runs.
    void SortRanges();
    // 0 when other may be merged into this primitive, else the MergeRefusal code.
    std::int32_t CanMerge(const LodPrimitive& other, bool checkCounts, bool withSkeleton,
                          const MaterialFitCheck* atlas) const;
    // Appends other's geometry, ranges and materials; merging a primitive into itself does nothing.
    void Merge(const LodPrimitive& other, bool remap);
    // Draw-flag bits 0 and 1 from material flag bits 7 and 8.
    void RefreshShadowFlags();
    // Lets the GPU side go: the private bone-buffer history, the programs and the geometry's
    // uploaded buffers (copies that share them keep them); the next upload makes new ones.
    void ReleaseGpu();
    // Material flag bits 9, 4 and 5 from the flags T, A3 and A1 of each range's material that the
    // list defines (4 and 5 only for the single layout), and each range's atlas slot (0 without
    // one) into the material slot of every vertex its indices name. slots: sorted by id.
    void ApplyMaterialFlags(const MaterialList& list, std::span<const MaterialSlotEntry> slots);
    // The batch flags byte of the material flags and alpha mode into every vertex (nothing when
    // the byte is 0).
    void WriteVertexFlags();
    // One range over the whole geometry: key, sort byte, material, lightness 64.
    void SetSingleRange(std::int32_t key, std::uint8_t sortByte, std::int32_t materialId);
    // The map tile of every vertex the ranges name (512 units a tile, from the tile base, clamped to
    // the clamp rectangle and to 63) and the level, into the vertices' tile bytes.
    void SetTilePositions(std::uint8_t level, const std::uint8_t base[2], const std::uint8_t clampMinimum[2],
                          const std::uint8_t clampSize[2]);
    // Whether the sphere touches a triangle of the ranges of key (-1: every index), posed by
    // skeleton when given.
    bool IntersectSphere(const math::Vector3& centre, float radius, std::int32_t key, const SlotSkeleton* skeleton,
                         std::vector<math::Vector3>* outline, std::vector<math::Vector3>* hits) const;
    // Whether the ray origin + t * direction (t >= 0) meets a triangle of the ranges of key (-1:
    // every index), posed by skeleton when given; nearest lowered to the smallest t.
    bool IntersectRay(const math::Vector3& origin, const math::Vector3& direction, std::int32_t key,
                      const SlotSkeleton* skeleton, float& nearest) const;
};

// One level-of-detail mesh of a model.
class LodMesh : private PartCount<LodMesh> {
public:
    using PartCount<LodMesh>::Live;
    using PartCount<LodMesh>::Peak;

    static LodMeshHandle Make(std::uint64_t level, Model* owner);

    LodMesh(std::uint64_t level, Model* owner) : level(level), owner(owner) {}
    LodMesh(const LodMesh&) = delete;
    LodMesh& operator=(const LodMesh&) = delete;

    // Deletes the primitives in list order and frees the list.
    void ReleasePrimitives();
    // A new primitive of this mesh over data, appended to the list.
    LodPrimitive& AddPrimitive(kor::shared_ptr<PrimitiveData> data);

    std::uint64_t level;
    std::vector<LodPrimitiveHandle> primitives;
    Model* owner;
};

// One render group of a model, drawn with the billboard program.
class MeshGroup : public RenderObject, public Transformable, private PartCount<MeshGroup> {
public:
    using PartCount<MeshGroup>::Live;
    using PartCount<MeshGroup>::Peak;
    static constexpr std::int32_t kDrawableKind = 4;

    // A new group with geometry of its own, or a copy of other (sharing: the same geometry).
    static MeshGroupHandle Make(Model* owner);
    static MeshGroupHandle MakeCopy(Model* owner, const MeshGroup& other, bool share);

    // A group of target made from source by a move-merge: geometry, material set, animation
    // source, private skinning history and batch records are taken over (left empty in source),
    // the rest copied; its material records and pose start empty.
    static MeshGroupHandle MakeMoved(MeshGroup& source, Model* target);

    explicit MeshGroup(Model* owner);
    MeshGroup(Model* owner, const MeshGroup& other, bool share);
    // A group without geometry yet, for MakeMoved to fill.
    struct Unfilled {};
    MeshGroup(Model* owner, Unfilled) : owner(owner) { m_drawFlags = kDrawFlag_NeverOcclusionTested; }
    MeshGroup(const MeshGroup&) = delete;
    MeshGroup& operator=(const MeshGroup&) = delete;
    virtual ~MeshGroup();

    std::int32_t drawableKind = kDrawableKind;
    Model* owner;
    kor::shared_ptr<MeshGroupGeometry> geometry;
    kor::shared_ptr<ModelMaterialSet> materialSet;
    std::uint8_t drawClass = 0;
    std::vector<DrawRange> drawRanges;
    std::vector<MaterialRecord> materialRecords;
    SkinningState skinning;

    // Draw submission: the program set and the two settings of the group's material (equal for
    // a merge).
    MeshGroupProgramSet programSet;
    std::uint8_t groupSettings[2] = {1, 1};

    void CollectDrawEntries(BucketTable*, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override {}
    // Adds this group's draw entries for every pass target of a view.
    void Submit(const PartSubmitView& view, const PartSubmitModel& model);
    // Fills the masks of entry pass and answers the key for a bucket of sortKind.
    std::uint64_t ComputeSortKey(std::int32_t sortKind, std::uint32_t pass, const PartSubmitView& view, float distance);

    void Transform(const math::Matrix4& matrix) override;
    void Translate(const math::Vector3& offset) override;
    void Rotate(const math::Quaternion& rotation) override;
    void TurnQuarter(std::int32_t turns) override;

    // Orders the ranges by sort byte; the geometry follows.
    void SortRanges();
    // The colour of each quad its ranges name (packed HSL through the palette) and the quad's alpha
    // into the colour bytes of the vertices the quad's indices name.
    void ApplyColours();
    // Drops the animation source; the pose is uploaded again.
    void ReleaseAnimationController();
    // With uniform buffers: a new empty per-draw buffer list in place of the old one, whose buffers
    // go back at once on the render thread and, elsewhere, once the frame recorded now has run;
    // the pose is uploaded again. Nothing without uniform buffers.
    void ResetPerDrawBuffers();
    // 0 when other may be merged into this group, else the MergeRefusal code.
    std::int32_t CanMerge(const MeshGroup& other, bool checkCounts, bool withSkeleton,
                          const MaterialFitCheck* atlas) const;
    // Appends other's geometry, ranges and materials; merging a group into itself does nothing.
    void Merge(const MeshGroup& other, bool remap);
    // Whether the sphere reaches a billboard of the ranges of key (-1: every index).
    bool IntersectSphere(const math::Vector3& centre, float radius, std::int32_t key, const SlotSkeleton* skeleton,
                         std::vector<math::Vector3>* outline, std::vector<math::Vector3>* hits) const;
};

// Puts a mesh's primitives or a model's render groups in ascending DrawOrderLess order, moving
// handles only.
void SortDrawOrder(std::vector<LodPrimitiveHandle>& primitives);
void SortDrawOrder(std::vector<MeshGroupHandle>& groups);
// Removes a merged render group: its handle is released, the groups behind it move up in order.
void RemoveMeshGroup(std::vector<MeshGroupHandle>& groups, std::size_t index);

// Draw-flag bits of primitives and groups: the part throws shadows (the shadow passes draw only
// such parts), it has an animation source, it takes caustics (primitives).
inline constexpr std::uint32_t kPrimitiveDrawFlag_CastsShadows = 0x1;
inline constexpr std::uint32_t kPrimitiveDrawFlag_Animated = 0x8;
inline constexpr std::uint32_t kPrimitiveDrawFlag_Caustics = 0x10;

// What the draw submission prepares for one draw: five vectors.
struct DrawParameters {
    float vectors[5][4] = {};
};

// The draw item of one level-of-detail primitive for one pass. Made and released without a lock
// on the thread that fills and empties the draw buckets.
class PrimitiveDrawItem : private DrawItemCount<PrimitiveDrawItem> {
public:
    using DrawItemCount<PrimitiveDrawItem>::Live;
    using DrawItemCount<PrimitiveDrawItem>::Peak;

    // A new item in the first slot of the pool with room (a block is added when all are full).
    static PrimitiveDrawItem* Create(const DrawParameters& parameters, float drawValue, void* extraObjects,
                                     LodPrimitive* primitive);
    // The pool of the items (no mutex, no per-thread caches).
    static ObjectPool<PrimitiveDrawItem>& Pool();

    PrimitiveDrawItem(const DrawParameters& parameters, float drawValue, void* extraObjects, LodPrimitive* primitive);
    PrimitiveDrawItem(const PrimitiveDrawItem&) = delete;
    PrimitiveDrawItem& operator=(const PrimitiveDrawItem&) = delete;
    virtual ~PrimitiveDrawItem() = default;
    // Destroys the item and gives its slot back; nothing for an item of no block of the pool.
    virtual void Release();

    DrawParameters parameters;
    std::int32_t drawableKind;
    float drawValue;
    void* extraObjects;
    LodPrimitive* primitive;
    // The model's query handle for the primitive (QUERY pass only).
    kor::shared_ptr<render::GpuQuery>* query = nullptr;
    std::uint32_t value = 0;
    std::uint8_t flags[2] = {0, 0};
};

// The draw item of one mesh group for one pass.
class MeshGroupDrawItem : private DrawItemCount<MeshGroupDrawItem> {
public:
    using DrawItemCount<MeshGroupDrawItem>::Live;
    using DrawItemCount<MeshGroupDrawItem>::Peak;

    static MeshGroupDrawItem* Create(const DrawParameters& parameters, float drawValue, MeshGroup* group);
    static ObjectPool<MeshGroupDrawItem>& Pool();

    MeshGroupDrawItem(const DrawParameters& parameters, float drawValue, MeshGroup* group)
        : parameters(parameters), drawValue(drawValue), group(group)
    {
    }
    MeshGroupDrawItem(const MeshGroupDrawItem&) = delete;
    MeshGroupDrawItem& operator=(const MeshGroupDrawItem&) = delete;
    virtual ~MeshGroupDrawItem() = default;
    virtual void Release();

    DrawParameters parameters;
    std::int32_t drawableKind = MeshGroup::kDrawableKind;
    float drawValue;
    MeshGroup* group;
    std::uint8_t flags[2] = {0, 0};
};

// The live and peak counts of the ten part types, in pool order, with their names.
struct PartPoolCount {
    const char* name;
    std::int64_t live;
    std::int64_t peak;
};
std::vector<PartPoolCount> GetPartPoolCounts();

}  // namespace kor::graphics
