#pragma once

#include "content/assets/AssetModel.h"
#include "graphics/models/DeferredReleasePool.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/models/ModelAnchors.h"
#include "graphics/models/ModelAttachments.h"
#include "graphics/models/ModelEdits.h"
#include "graphics/models/ModelMaterials.h"
#include "graphics/models/ModelParts.h"
#include "graphics/models/ModelScenePainter.h"
#include "hal/render/DeviceResource.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

namespace kor::render {
class GpuQuerySet;
}
namespace kor {
class ThreadPool;
}
namespace kor::game {
class PoseProvider;
}

namespace kor::graphics {

// The deferred-release pools of the parts a model gives up on the main thread, made on first use
// (main thread, while the render device exists); each stops deferring for a graphics reset.
DeferredReleasePool<kor::shared_ptr<ModelMaterialSet>>& MaterialSetReleasePool();
DeferredReleasePool<LodMeshHandle>& LodMeshReleasePool();
DeferredReleasePool<MeshGroupHandle>& MeshGroupReleasePool();
// Device shutdown: every pool made so far releases what waits and waits for its submitted drains;
// from then on every part is released at once by the thread that gives it up.
void ShutdownModelReleasePools();

// Whether a model may be drawn: it is filled from its record, gets its materials, queues its
// upload, and only a Ready model draws.
enum class ModelLoadState : std::uint8_t {
    Empty = 0,
    Decoded = 1,
    MaterialsResolved = 2,
    MaterialsApplied = 3,
    UploadQueued = 4,
    Ready = 5,
};

enum class ModelCopyMode : std::uint8_t {
    DeepCopy = 0,                 // own geometry, material sets copied
    DeepCopyWithoutTextures = 1,  // own geometry, no material sets
    ShareGeometry = 2,            // the source's geometry and attachments, material sets copied
};

// The runtime model: its levels of detail (meshes of primitives), mesh groups, attachments,
// anchors and material sets, the load state that says whether it may be drawn, and the upload
// that makes it drawable. The asset tasks build it through the model seam.
class Model : public AssetModel {
public:
    static constexpr std::uint8_t kUploadQueued = 4;
    static constexpr std::uint8_t kReady = 5;

    Model() = default;
    // A copy: with share the same primitive data and mesh-group geometry and the same
    // attachments; without it new pooled copies of them.
    Model(const Model& other, bool share);
    // A copy in a mode (see ModelCopyMode). Waits for the source's running upload. A copy past
    // MaterialsApplied shares the source's uploaded geometry in every mode (its CPU vertex data is
    // gone after the upload) and, unless it shares, queues an upload of its own.
    Model(const Model& other, ModelCopyMode mode);
    Model& operator=(const Model&) = delete;
    // On the main thread the material sets, meshes and groups go to the deferred-release pools
    // when those take them; whatever is left is released at once.
    ~Model() override;

    LodMesh& AddLodMesh();
    MeshGroup& AddMeshGroup();

    // Decodes one model record into this empty model: levels, primitives (each with the record's
    // vertices it uses, in first-use order, and one draw range unless never drawn), mesh groups,
    // attachments and anchors; then a new change number and state Decoded. A record that is
    // short or corrupt leaves the model empty (false), logged once per model id.
    bool Decode(const std::uint8_t* data, std::size_t size);
    // The bounds of every primitive's vertices, every group's billboards and the attachment points.
    void ComputeBounds() override;
    // Appends copies of other's levels, groups, attachments (shared), anchors (the receiver keeps
    // its own record of a key) and merged ids; state the other's when this is empty, else the
    // lower one.
    void Merge(const Model& other);
    // The same, moving: other is left without levels, groups, attachments or anchors.
    void MergeFrom(Model& other);
    // Joins primitives of a level (and groups) that can share one draw: each list sorted by alpha
    // mode and the sort byte of its first range, then each item takes every later item it can
    // merge; a blended item that refuses on settings ends its scan (blended order is kept).
    void MergePrimitives(const MaterialFitCheck* atlas);
    // Vertices at one position in drawn primitives with a non-zero merge class share the
    // normalised sum of their normals (level by level); vertices alone at a position keep theirs.
    void SmoothNormals();
    // Every primitive and group orders its ranges by sort byte.
    void SortRanges();
    // After merging parts: in every level with a primitive of more than one bone slot, the
    // primitives in order take their bone and skin slots through one lookup by position, so that
    // coincident vertices of different parts end with the same bones.
    void UnifySkinning();
    // Writes the flag into the changed flag of every primitive and group geometry and takes a new
    // change number.
    void SetGeometryChanged(bool changed);
    // Every material set present has all its textures loaded (true without sets).
    bool AreTexturesReady() const;
    // Writes key into every draw range that holds the old key, and into the attachments when
    // asked; then keeps it.
    void SetKey(std::int32_t key, bool includeAttachments);
    // Poses the model for frame key: every primitive of every level and every group sizes its pose
    // for its geometry's slots and, unless its pose was already requested for this key, waits for
    // its previous computation and starts a new one on pool (inline without a pool) from the pose
    // provider. Then the model counts as prepared for animation (its attachments follow the pose).
    // Owner's thread.
    void PrepareSkinning(ThreadPool* pool, std::int32_t frameKey, std::uint64_t time);
    // Waits for every running pose computation, then frees the pose of every primitive of every
    // level and every group; the model is no longer prepared for animation.
    void ReleaseSkinning();
    // The centre of the vertices bound to each bone key used by boned geometry (primitives, then
    // group billboard corners), indexed by key from 0 to the highest; keys without vertices stay
    // (0, 0, 0) with count 0. Without boned geometry the table keeps its contents.
    void ComputeBoneCentres();
    // Once prepared for animation: every emitter attachment's points, moved by the controller's pose
    // and the world matrix, feed the owner's particle systems (a system is made for a three-point
    // attachment that none takes); single-point attachments feed every system that emits from
    // attachments, up to its entry limit. Disabled keys switch their attachments' emitters off.
    void UpdateEmitters(AttachmentParticleSide& particles, AttachmentSystemList& systems, const math::Matrix4& world,
                        const game::PoseProvider* controller, const DisabledAttachmentKeys* disabled);
    // Once prepared for animation: every effect attachment's system follows the model (one is made
    // for an active attachment without one); systems of attachments the model no longer has stop
    // their emitters; systems with nothing left to show leave the list, the others keep their order.
    void UpdateAttachedEffects(AttachmentParticleSide& particles, AttachmentSystemList& systems,
                               const math::Matrix4& world, const game::PoseProvider* controller,
                               const DisabledAttachmentKeys* disabled);
    // The next value of the process's model change counter (the counter then moves on).
    static std::int32_t NextChangeCounter();

    ModelLoadState GetLoadState() const { return static_cast<ModelLoadState>(loadState.load()); }

    // Load state 4, then the upload task as a resource task.
    void QueueUpload() override;
    // Packs every primitive's positions (meshes in order), hands out the material sets, finishes
    // the GPU data, then load state 5.
    void UploadTask();
    // A single set goes to every group and primitive; with several, group j takes set j and the
    // k-th drawn primitive (in mesh order) set (group count + k).
    void AssignMaterialSets();
    // Every drawn primitive's program set takes the primitive's material set and builds its
    // passes' requested features.
    void BuildPrimitivePassFeatures();
    // Every primitive gets a private skinning history when the device has uniform buffers.
    void FinishGpuData();
    // Before the coarsest level is drawn for the visibility queries: a set with fewer queries
    // than that level has primitives is refilled with exactly that many.
    void PrepareQueries(render::GpuQuerySet& queries) const;
    // Waits for a queued upload to finish.
    void WaitForUpload() const;

    // The draw record (levels of detail and the uploaded draw block), made on first use; from then
    // on the model is told of every frame end by the device until it is destroyed.
    ModelDrawRecord& GetDrawRecord();
    // After a presented frame: the draw block's buffers no recorded frame reads any more go back.
    void OnFrameEnd();
    bool IsFrameListener() const { return m_frameListener.registered; }
    // Draw-flag bit 0 of every primitive and group: the shadow passes draw only parts with it.
    void SetCastsShadows(bool casts);
    // Draw-flag bit 4 of every primitive: its lit passes add the caustics features.
    void SetReceivesCaustics(bool receives);
    // Whether every drawn part has its programs built: each drawn primitive of each level (not
    // never-drawn, with geometry) and each group, every program it holds built; a level whose drawn
    // primitives hold no program at all, or groups none of which holds one, answer false.
    bool ArePassProgramsReady() const;
    // The controller that animates the model (null: none). Primitives and groups with bones, and
    // every primitive while the controller animates transparency or colours, take it as their
    // animation source (a change marks their bone buffer dirty; the others drop an earlier source) and
    // draw-flag bit 3 says whether they have one; the forward and reflection
    // features follow the controller's colour mode (0 HSL, 1 RGB, else none).
    void SetAnimationController(const kor::shared_ptr<game::PoseProvider>& controller);
    // The load's last steps: bounds, materials resolved and applied (vertex colours too), upload
    // queued.
    void FinishLoad(MaterialList* materials, TextureManager* textures);
    // Decodes the record (the record's owner keeps its bytes alive until the call returns), then
    // finishes the load with the renderer's materials and textures. False, the model left empty,
    // for a rejected record.
    bool DecodeShared(ModelRecord record, ModelBuildRenderer& renderer) override;

    // The model seam of the asset tasks. The geometry edits and material steps of the seam that
    // belong to the model's editing and material code keep the model as it is; the material steps
    // advance the load state.
    std::uint8_t GetLevel() const override { return loadState.load(); }
    void Decode(ModelRecord& record) override;
    void SetModelIds(std::span<const std::int32_t> ids) override;
    // Edits of the decoded model before its upload (CPU arrays only): primitives, groups and
    // attachments alike. Scale keeps the positions of skinned primitives (their skinning scale
    // takes the factors); no edit touches the model's own bounds but Translate (ComputeBounds).
    void Scale(float x, float y, float z) override;
    void Rotate(const math::Quaternion& rotation) override;
    void Translate(const math::Vector3& offset) override;
    // Negates z (the winding of primitives kept front-facing).
    void Mirror() override;
    void RotateQuarterTurns(std::uint8_t turns);
    void RecolourPair(std::int32_t from, std::int32_t to) override
    {
        ReplaceColour(static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to));
    }
    void RetexturePair(std::int32_t from, std::int32_t to) override { ReplaceMaterial(from, to); }
    void ReplaceColour(std::uint16_t colour, std::uint16_t newColour);
    // Draw ranges' material ids (groups: both); -1 for none.
    void ReplaceMaterial(std::int32_t materialId, std::int32_t newId);
    // Pairs in order while both lists have one; 0xFFFF stands for no material.
    void Recolour(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to) override;
    void Retexture(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to) override;
    void BlendColours(std::int8_t, std::int8_t, std::int8_t, std::uint8_t) override {}
    // Every colour's lightness times factor / 128 (capped at 127); every draw range keeps factor.
    void ScaleLightness(std::int32_t factor) override;
    // Every primitive's vertices take the level and their map tiles (each value's low byte: tile base
    // x, z, clamp minimum x, z, clamp size x, z); answers the level's low byte. From then on the
    // model's point lights are looked up by those tiles.
    std::uint8_t SetTilePositions(std::int32_t level, std::int32_t baseX, std::int32_t baseZ, std::int32_t minimumX,
                                  std::int32_t minimumZ, std::int32_t sizeX, std::int32_t sizeZ);
    // Every vertex and attachment height through ConformHeight with the model's bounds.
    void ConformToGround(std::int32_t mode, std::int32_t threshold, std::int32_t sizeX, std::int32_t sizeZ,
                         std::uint8_t rotation, const GroundGrid& ground, const GroundGrid& upper,
                         std::int32_t baseHeight);
    // The geometry's changed flags; the seam takes the new change number on its own.
    void ClearChangeMarkers() override;
    void NewChangeNumber() override { changeCounter = NextChangeCounter(); }
    // Moves a model's contents in (MergeFrom); other kinds of model are left alone.
    void Merge(AssetModel& other) override;
    void FinishMerge() override { UnifySkinning(); }
    void SetMeshByte(std::uint8_t) override {}
    void SetModelParameter(std::uint8_t) override {}
    // Every primitive and group takes the draw class of its first range's material; then state
    // MaterialsResolved.
    void ApplyMaterialSettings(MaterialList* list) override;
    // Puts every level's primitives, then the render groups, in draw order (draw class, then the
    // first range's type), moving handles only; then each group takes every later group the merge
    // test accepts (those leave the list); with a texture manager the test asks the thread's
    // material atlas of its layout whether both groups' materials fit one atlas.
    void MergeRenderGroups(TextureManager* textures) override;
    void UpdateGroups() override {}
    // Each primitive and group takes the draw settings and material record of its first range's
    // material (a default that is not valid leaves primitives alpha-blended and otherwise as they
    // are); then state MaterialsResolved. Without a list only the state moves.
    void ResolveMaterials(MaterialList* list) override;
    // Vertex colours of every group's quads from their palette colours, and of every primitive
    // blended by its ranges' materials.
    void ApplyMaterialColours(const MaterialList& list);
    // Both material ids of every group range and the id of every primitive range, ascending, once.
    void CollectMaterialIds(MaterialIdList& out) const;
    // The atlas entries, material sets and slots of the model's materials: the provider's atlas
    // takes every material record; one shared set or one set per group and primitive (sorted ids
    // of its ranges); each textured material's slot from the set that holds it is written into the
    // billboard vertices of its group ranges (0 for the rest). With applyColours the vertex colours
    // follow. Then state MaterialsApplied.
    void ApplyMaterials(const MaterialList& list, MaterialSlotProvider& provider, bool applyColours);
    // Whether one shared set serves the model (the provider's answer for every material record).
    bool UpdateAtlasEntries(MaterialSlotProvider& provider);
    void BuildMaterialSets(MaterialSlotProvider& provider, const MaterialIdList& ids, bool oneSet);
    void ClearMeshFlags(std::uint32_t) override {}
    void SetGroupParameter(std::int32_t) override { NewChangeNumber(); }
    // The builders' bone step after their last geometry edit: the bone centres.
    void ComputeMaxBoneIndex() override { ComputeBoneCentres(); }
    void SetRenderKey(std::int32_t key, bool alsoAttachments) override { SetKey(key, alsoAttachments); }
    void ApplyMaterials(MaterialList*, TextureManager*) override;
    void ReleaseTextures(const AssetModel&) override {}
    shared_ptr<AssetModel> Copy(bool shareGeometry) const override;
    // ConformToGround with the contour type as mode, its parameter as threshold, grid A as the
    // ground, grid B as the upper grid and the ground parameter as base height.
    void ContourGround(std::int32_t contourType, std::int32_t contourParameter, std::int32_t width,
                       std::int32_t length, std::uint8_t rotation, const HeightGrid& heightsA,
                       const HeightGrid& heightsB, std::int32_t groundParameter) override;

    std::vector<LodMeshHandle> lodMeshes;
    std::vector<MeshGroupHandle> meshGroups;
    std::vector<kor::shared_ptr<EmitterAttachment>> emitters;
    std::vector<kor::shared_ptr<EmitterAttachment>> shortEmitters;
    std::vector<kor::shared_ptr<EffectAttachment>> effects;
    std::vector<kor::shared_ptr<ModelMaterialSet>> materialSets;
    ModelAnchorList anchors;
    BoneCentreArray boneCentres;
    TransformWorkList transformWork[2];
    // What PrepareSkinning poses the model from (the owner's animation controller), the model
    // matrix handed to the pose computations and whether the model is prepared for animation.
    kor::shared_ptr<game::PoseProvider> poseProvider;
    math::Matrix4 poseMatrix;
    bool animationPrepared = false;
    std::atomic<std::uint8_t> loadState{0};

    float boundsMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float boundsMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // -1 until computed; every change of the bounds writes -1.
    float radius = -1.0f;
    // The ambient light of where the model stands, written by its owner each tick (a copy does not
    // take it over).
    ModelLighting lighting;
    std::int32_t changeCounter = -1;
    std::int32_t ownerKey = -1;
    std::int32_t modelId = 0;
    std::vector<std::int32_t> mergedModelIds;
    // Its vertices carry the map tiles they light from (SetTilePositions, kept by copies and merges).
    bool tilePositions = false;
    // Levels of detail and the uploaded draw block, made at the first draw (never copied).
    std::unique_ptr<ModelDrawRecord> drawRecord;

    // Each step of an upload takes the next number, so tests can tell the order of the steps.
    static std::uint64_t NextUploadStep();


private:
    Model(const Model& other, bool shareGeometry, ModelCopyMode mode);
    // The merges' first steps: the lower state, the other's bounds, as many levels as it has.
    void MergeStateBoundsAndLevels(const Model& other);
    template <class PrimitiveVisit, class GroupVisit>
    void VisitEditParts(PrimitiveVisit primitiveVisit, GroupVisit groupVisit);
    // Calls edit with the points of every attachment (single-point emitters: only the first
    // when asked).
    template <class Edit>
    void EditAttachments(Edit edit, bool singlePointOnlyFirst = false);
    // Calls visit with every primitive geometry, then every group geometry.
    template <class Visit>
    void VisitGeometry(Visit visit)
    {
        for (const LodMeshHandle& mesh : lodMeshes) {
            for (const LodPrimitiveHandle& primitive : mesh->primitives) {
                if (primitive->data && primitive->data->geometry)
                    visit(*primitive->data->geometry);
            }
        }
        for (const MeshGroupHandle& group : meshGroups) {
            if (group->geometry)
                visit(*group->geometry);
        }
    }

    std::future<void> m_upload;

    // Tells the model of frame ends once its draw record exists.
    struct FrameEndListener final : render::DeviceListener {
        explicit FrameEndListener(Model* owner) : owner(owner) {}
        void OnFramePresented() override { owner->OnFrameEnd(); }
        Model* owner;
        // The device generation it was added under: a later device never had it.
        std::uint64_t generation = 0;
    };
    FrameEndListener m_frameListener{this};
};

// Keeps the model alive with the frame being recorded: a model its owner replaces during the
// frame goes only after the render thread has executed that frame, and then on the main thread.
// Nothing for a null handle.
void RetainModelForFrame(const kor::shared_ptr<AssetModel>& model);

}  // namespace kor::graphics
