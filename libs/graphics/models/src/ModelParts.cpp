/*
 * Creates, copies, moves and frees the parts a model is drawn from, taking their memory from one
 * object pool per type. Meshes, primitives and mesh groups are built by MakePart and owned by
 * handles, whose deleters run the destructor and return the slot; data, material sets and
 * attachments come from MakeSharedPart and are reference counted. Copying takes a share flag that
 * decides whether heavy data is duplicated or referenced by both parts, while moving strips the
 * source. The rest sorts and removes handles, makes pooled draw items and reports pool counts.
 */
#include "graphics/models/ModelParts.h"

#include "graphics/models/DrawItemPool.h"

#include "graphics/models/Model.h"
#include "graphics/models/VertexSelection.h"
#include "graphics/ui/textures/MaterialAtlasSet.h"
#include "hal/render/GpuObjectId.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <utility>

namespace kor::graphics {
namespace {

// A slot of T's process-wide pool (the pool's mutex is taken only to take the slot).
template <class T>
void* TakePartSlot()
{
    void* slot = ObjectPool<T>::GetBlockList().TakeSlot();
    if (!slot)
        throw std::bad_alloc();
    return slot;
}

// Destroys a part in place, then gives its slot back.
template <class T>
void DeletePart(T* part)
{
    if (!part)
        return;
    // The destructor must finish first: once the slot is returned, another thread may take it and
    // build a new object there.
    part->~T();
    ObjectPool<T>::GetBlockList().ReturnSlot(part);
}

// Builds a T in a pool slot. If the constructor throws, no object exists to destroy, so the slot
// alone goes back to the pool and the exception carries on to the caller.
template <class T, class... Args>
T* MakePart(Args&&... args)
{
    void* slot = TakePartSlot<T>();
    try {
        return ::new (slot) T(std::forward<Args>(args)...);
    } catch (...) {
        ObjectPool<T>::GetBlockList().ReturnSlot(slot);
        throw;
    }
}

// Turns a null result from the pool into bad_alloc, so the Make and MakeCopy functions built on
// this never return null.
template <class T, class... Args>
kor::shared_ptr<T> MakeSharedPart(Args&&... args)
{
    kor::shared_ptr<T> made = ObjectPool<T>::MakeShared(std::forward<Args>(args)...);
    if (!made)
        throw std::bad_alloc();
    return made;
}


}  // namespace

void LodMeshDeleter::operator()(LodMesh* mesh) const
{
    if (!mesh)
        return;
    // The primitives point back at this mesh, so they are destroyed while it is still whole, not
    // from inside its destructor.
    mesh->ReleasePrimitives();
    DeletePart(mesh);
}

void LodPrimitiveDeleter::operator()(LodPrimitive* primitive) const { DeletePart(primitive); }

void MeshGroupDeleter::operator()(MeshGroup* group) const { DeletePart(group); }

kor::shared_ptr<ModelMaterialSet> ModelMaterialSet::Make()
{
    // A function-local static is initialised once, even with several threads calling, so the reset
    // hook is registered before Make hands out its first set. The comma expression only gives the
    // bool a value.
    static const bool hooked = (MaterialSet::SetPooledSetReset(&ModelMaterialSet::ClearAllLoadedMarks), true);
    (void)hooked;
    return MakeSharedPart<ModelMaterialSet>();
}

void ModelMaterialSet::ClearAllLoadedMarks()
{
    // Visits the live sets in the pool and drops their allLoaded mark. Relaxed order makes each
    // store atomic but orders no other memory around it, so a reader can't infer anything else
    // from seeing false.
    ObjectPool<ModelMaterialSet>::GetBlockList().ForEachLive(
        [](kor::shared_ptr<ModelMaterialSet>& set) { set->allLoaded.store(false, std::memory_order_relaxed); });
}

// The bounds start inside out, with min above max, so the first point folded in replaces both
// ends: for x = 2, min(FLT_MAX, 2) and max(-FLT_MAX, 2) both give 2. Until then the box is
// recognisably empty.
PrimitiveData::PrimitiveData()
    : id(render::NextGpuObjectId()), boundsMin{FLT_MAX, FLT_MAX, FLT_MAX}, boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX}
{
}

// The copy draws a fresh id, because two objects with the same GPU id could not be told apart.
// Geometry is duplicated instead of shared, so editing one side leaves the other alone; a null
// geometry stays null.
PrimitiveData::PrimitiveData(const PrimitiveData& other)
    : PartCount<PrimitiveData>(other),
      id(render::NextGpuObjectId()),
      boundsMin{other.boundsMin[0], other.boundsMin[1], other.boundsMin[2]},
      boundsMax{other.boundsMax[0], other.boundsMax[1], other.boundsMax[2]},
      boneCounter(other.boneCounter),
      labelCounter(other.labelCounter),
      hasSkinBones(other.hasSkinBones),
      packedAtStep(other.packedAtStep),
      localIndices(other.localIndices),
      geometry(other.geometry ? PrimitiveGeometry::MakeCopy(*other.geometry) : kor::shared_ptr<PrimitiveGeometry>()),
      packedPositions(other.packedPositions),
      boneGroups(other.boneGroups),
      labelIds(other.labelIds),
      boneIds(other.boneIds),
      skinBoneIds(other.skinBoneIds)
{
}

bool PrimitiveData::SelectVertices(Int32Array& selection, const UInt16Array& indices, std::uint64_t vertexCount)
{
    return SelectPrimitiveVertices(selection, localIndices, indices.Span(), vertexCount);
}

bool PrimitiveData::SelectVertices32(Int32Array& selection, const Int32Array& indices, std::uint64_t vertexCount)
{
    return SelectPrimitiveVertices32(selection, localIndices, indices.Span(), vertexCount);
}

// Only stamps the data with a new upload step; packedPositions is not touched here.
void PrimitiveData::PackPositions() { packedAtStep = Model::NextUploadStep(); }

kor::shared_ptr<PrimitiveData> PrimitiveData::Make() { return MakeSharedPart<PrimitiveData>(); }

kor::shared_ptr<PrimitiveData> PrimitiveData::MakeCopy(const PrimitiveData& other)
{
    return MakeSharedPart<PrimitiveData>(other);
}

kor::shared_ptr<EmitterAttachment> EmitterAttachment::Make() { return MakeSharedPart<EmitterAttachment>(); }

kor::shared_ptr<EmitterAttachment> EmitterAttachment::MakeCopy(const EmitterAttachment& other)
{
    return MakeSharedPart<EmitterAttachment>(other);
}

kor::shared_ptr<EffectAttachment> EffectAttachment::Make() { return MakeSharedPart<EffectAttachment>(); }

kor::shared_ptr<EffectAttachment> EffectAttachment::MakeCopy(const EffectAttachment& other)
{
    return MakeSharedPart<EffectAttachment>(other);
}

LodPrimitive::LodPrimitive(LodMesh* mesh, kor::shared_ptr<PrimitiveData> data) : mesh(mesh), data(std::move(data))
{
    // A starting value only: MakeCopy and MakeMoved overwrite it with the flags of their source.
    m_drawFlags = 3;
}

LodPrimitive::~LodPrimitive() = default;

LodPrimitiveHandle LodPrimitive::Make(LodMesh* mesh, kor::shared_ptr<PrimitiveData> data)
{
    return LodPrimitiveHandle(MakePart<LodPrimitive>(mesh, std::move(data)));
}

// With share set, both primitives refer to the same PrimitiveData, so a change to it shows in
// both; otherwise the copy gets its own, with a new id. The material set and the skinning are not
// carried over, unlike in MakeMoved.
LodPrimitiveHandle LodPrimitive::MakeCopy(LodMesh* mesh, const LodPrimitive& other, bool share)
{
    kor::shared_ptr<PrimitiveData> data = other.data;
    if (!share && other.data)
        data = PrimitiveData::MakeCopy(*other.data);
    LodPrimitiveHandle copy = Make(mesh, std::move(data));
    copy->drawClass = other.drawClass;
    copy->flags = other.flags;
    copy->drawRanges = other.drawRanges;
    copy->materialRecords = other.materialRecords;
    copy->programSet = other.programSet;
    std::copy(std::begin(other.refraction), std::end(other.refraction), copy->refraction);
    std::copy(std::begin(other.tint), std::end(other.tint), copy->tint);
    copy->materialRuns = other.materialRuns;
    copy->m_drawFlags = other.m_drawFlags;
    copy->RefreshShadowFlags();
    return copy;
}

// Transfers the contents into a new primitive that belongs to the given mesh. The source object
// survives but has given up its data, so it should be dropped or refilled before it is drawn
// again.
LodPrimitiveHandle LodPrimitive::MakeMoved(LodMesh* mesh, LodPrimitive& source)
{
    LodPrimitiveHandle moved = Make(mesh, std::move(source.data));
    moved->materialSet = std::move(source.materialSet);
    moved->materialSetAtStep = source.materialSetAtStep;
    moved->drawableKind = source.drawableKind;
    moved->drawClass = source.drawClass;
    moved->flags = source.flags;
    moved->drawRanges = std::move(source.drawRanges);
    // A moved-from container is valid but its contents are unspecified; clearing it makes the
    // source certainly empty.
    source.drawRanges.clear();
    moved->materialRecords = std::move(source.materialRecords);
    source.materialRecords.clear();
    moved->programSet = source.programSet;
    // The program set is copied, not moved, so the source has to be cleared by hand or both
    // primitives would keep it.
    source.programSet.Clear();
    std::copy(std::begin(source.refraction), std::end(source.refraction), moved->refraction);
    std::copy(std::begin(source.tint), std::end(source.tint), moved->tint);
    moved->materialRuns = std::move(source.materialRuns);
    source.materialRuns.clear();
    moved->linearDistance = source.linearDistance;
    moved->m_drawFlags = source.m_drawFlags;
    moved->skinning.TakeFrom(source.skinning);
    return moved;
}

LodMeshHandle LodMesh::Make(std::uint64_t level, Model* owner)
{
    return LodMeshHandle(MakePart<LodMesh>(level, owner));
}

void LodMesh::ReleasePrimitives()
{
    for (LodPrimitiveHandle& primitive : primitives)
        primitive.reset();
    // Swapping with an empty temporary also frees the vector's storage, which clear() would keep.
    std::vector<LodPrimitiveHandle>().swap(primitives);
}

// The reference returned is to the pooled primitive, not to the vector's element, so it stays
// valid when later additions reallocate the vector. It ends when the handle is reset or erased.
LodPrimitive& LodMesh::AddPrimitive(kor::shared_ptr<PrimitiveData> data)
{
    primitives.push_back(LodPrimitive::Make(this, std::move(data)));
    return *primitives.back();
}

MeshGroup::MeshGroup(Model* owner) : owner(owner), geometry(MeshGroupGeometry::Make())
{
    m_drawFlags = kDrawFlag_NeverOcclusionTested;
}

MeshGroup::MeshGroup(Model* owner, const MeshGroup& other, bool share)
    : owner(owner),
      geometry(share || !other.geometry ? other.geometry : MeshGroupGeometry::MakeCopy(*other.geometry)),
      materialSet(other.materialSet),
      drawClass(other.drawClass),
      drawRanges(other.drawRanges),
      materialRecords(other.materialRecords),
      programSet(other.programSet),
      groupSettings{other.groupSettings[0], other.groupSettings[1]}
{
    m_drawFlags = other.m_drawFlags;
}

MeshGroup::~MeshGroup() = default;

MeshGroupHandle MeshGroup::MakeMoved(MeshGroup& source, Model* target)
{
    MeshGroupHandle moved(MakePart<MeshGroup>(target, Unfilled{}));
    moved->drawableKind = source.drawableKind;
    moved->geometry = std::move(source.geometry);
    moved->materialSet = std::move(source.materialSet);
    moved->drawClass = source.drawClass;
    moved->drawRanges = std::move(source.drawRanges);
    source.drawRanges.clear();
    moved->programSet = source.programSet;
    moved->groupSettings[0] = source.groupSettings[0];
    moved->groupSettings[1] = source.groupSettings[1];
    moved->skinning.TakeFrom(source.skinning);
    return moved;
}

MeshGroupHandle MeshGroup::Make(Model* owner) { return MeshGroupHandle(MakePart<MeshGroup>(owner)); }

MeshGroupHandle MeshGroup::MakeCopy(Model* owner, const MeshGroup& other, bool share)
{
    return MeshGroupHandle(MakePart<MeshGroup>(owner, other, share));
}

// Moves the handles and leaves the parts where they are, so raw pointers to primitives survive the
// sort. Primitives that compare equal keep their earlier order, which keeps the draw order from
// changing between sorts. Each handle is dereferenced, so none may be null.
void SortDrawOrder(std::vector<LodPrimitiveHandle>& primitives)
{
    std::stable_sort(primitives.begin(), primitives.end(),
                     [](const LodPrimitiveHandle& a, const LodPrimitiveHandle& b) { return DrawOrderLess(*a, *b); });
}

void SortDrawOrder(std::vector<MeshGroupHandle>& groups)
{
    std::stable_sort(groups.begin(), groups.end(),
                     [](const MeshGroupHandle& a, const MeshGroupHandle& b) { return DrawOrderLess(*a, *b); });
}

// An index past the end is ignored. Later groups shift down by one: after removing index 1 of
// three, the old group 2 is at index 1, so a loop that removes must not advance past it.
void RemoveMeshGroup(std::vector<MeshGroupHandle>& groups, std::size_t index)
{
    if (index < groups.size())
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(index));
}

// The item may be made without a primitive; it then falls back to the general primitive kind. The
// pointer is kept without ownership, so the primitive must outlive the item.
PrimitiveDrawItem::PrimitiveDrawItem(const DrawParameters& parameters, float drawValue, void* extraObjects,
                                     LodPrimitive* primitive)
    : parameters(parameters),
      drawableKind(primitive ? primitive->drawableKind : LodPrimitive::kDrawableKind),
      drawValue(drawValue),
      extraObjects(extraObjects),
      primitive(primitive)
{
}

PrimitiveDrawItem* PrimitiveDrawItem::Create(const DrawParameters& parameters, float drawValue, void* extraObjects,
                                             LodPrimitive* primitive)
{
    return CreateDrawItem<PrimitiveDrawItem>(parameters, drawValue, extraObjects, primitive);
}

ObjectPool<PrimitiveDrawItem>& PrimitiveDrawItem::Pool() { return DrawItemPoolOf<PrimitiveDrawItem>(); }

// Counterpart of Create: an item goes back through here and must not be deleted directly or used
// afterwards.
void PrimitiveDrawItem::Release() { ReleaseDrawItem(this); }

MeshGroupDrawItem* MeshGroupDrawItem::Create(const DrawParameters& parameters, float drawValue, MeshGroup* group)
{
    return CreateDrawItem<MeshGroupDrawItem>(parameters, drawValue, group);
}

ObjectPool<MeshGroupDrawItem>& MeshGroupDrawItem::Pool() { return DrawItemPoolOf<MeshGroupDrawItem>(); }

void MeshGroupDrawItem::Release() { ReleaseDrawItem(this); }

std::vector<PartPoolCount> GetPartPoolCounts()
{
    // The rows are read one after another, not as one snapshot, so counts can disagree slightly
    // while other threads create or free parts. Braced lists evaluate left to right, so each live
    // count is read before its peak.
    return {
        {"PrimitiveDrawItem", PrimitiveDrawItem::Live(), PrimitiveDrawItem::Peak()},
        {"MeshGroupDrawItem", MeshGroupDrawItem::Live(), MeshGroupDrawItem::Peak()},
        {"ModelMaterialSet", ModelMaterialSet::Live(), ModelMaterialSet::Peak()},
        {"LodMesh", LodMesh::Live(), LodMesh::Peak()},
        {"EmitterAttachment", EmitterAttachment::Live(), EmitterAttachment::Peak()},
        {"LodPrimitive", LodPrimitive::Live(), LodPrimitive::Peak()},
        {"PrimitiveData", PrimitiveData::Live(), PrimitiveData::Peak()},
        {"MeshGroup", MeshGroup::Live(), MeshGroup::Peak()},
        {"MeshGroupGeometry", MeshGroupGeometry::Live(), MeshGroupGeometry::Peak()},
        {"EffectAttachment", EffectAttachment::Live(), EffectAttachment::Peak()},
    };
}

}  // namespace kor::graphics
