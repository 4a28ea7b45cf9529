/*
 * Applies model-wide settings to the parts of a model by walking the primitives of each LOD mesh
 * and the mesh groups. The settings end up as draw flags, animation sources and requested shader
 * features on the parts. It also tells whether the parts' pass programs are built, takes a decoded
 * record through the remaining load steps, and ties the draw record to the device's frame
 * callbacks.
 */
#include "content/assets/AssetModel.h"
#include "graphics/animation/AnimationController.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelDevice.h"
#include "graphics/view/PassType.h"

namespace kor::graphics {
namespace {

void SetModelDrawFlag(RenderObject& part, std::uint32_t bit, bool on)
{
    if (on)
        part.m_drawFlags |= bit;
    else
        part.m_drawFlags &= ~bit;
}

// Whether the entries hold a program and every program held is built.
struct ProgramReadiness {
    bool any = false;
    bool built = true;

    void Add(const PassProgramSet& set)
    {
        // Both flags build up over all sets added: one program anywhere satisfies the first, while
        // a single unbuilt set clears the second for good.
        for (const PassProgramEntry& entry : set.m_entries)
            any = any || entry.program;
        built = built && set.AreProgramsBuilt();
    }
};

// The colour features of the lit passes from the controller's colour mode: 0 HSL, 1 RGB, else
// none.
void SetColourAnimationFeatures(PassProgramSet& set, std::uint8_t mode)
{
    for (const std::uint32_t pass : {std::uint32_t{PassType_ForwardLighting}, std::uint32_t{PassType_Reflection}}) {
        FeatureMask& requested = set.m_entries[pass].requested;
        // Both bits are cleared first, so a change from mode 0 to mode 1 does not leave HSL and
        // RGB requested together.
        requested.Clear(Feature::ANIMATION_COLOUR_HSL);
        requested.Clear(Feature::ANIMATION_COLOUR_RGB);
        if (mode == 0)
            requested.Set(Feature::ANIMATION_COLOUR_HSL);
        else if (mode == 1)
            requested.Set(Feature::ANIMATION_COLOUR_RGB);
    }
}

// A part the controller acts on takes it as its animation source; a changed source marks its pose
// buffer dirty. A part it does not act on lets go of an earlier source, which the model no longer holds.
void BindAnimationSource(RenderObject& part, SkinningState& skinning, bool acts, const game::PoseProvider* controller)
{
    // A part that has no source and needs none is left untouched.
    if (!acts && skinning.animationSource == nullptr)
        return;
    const game::PoseProvider* source = acts ? controller : nullptr;
    if (skinning.animationSource != source) {
        skinning.animationSource = source;
        skinning.bufferDirty = 1;
    }
    SetModelDrawFlag(part, kPrimitiveDrawFlag_Animated, source != nullptr);
}

}  // namespace

ModelDrawRecord& Model::GetDrawRecord()
{
    if (!drawRecord)
        drawRecord = std::make_unique<ModelDrawRecord>();
    // Registration is tried again on each call until it succeeds, since AddListener returns false
    // while there is no render device.
    if (!m_frameListener.registered && ModelDevice::Get().AddListener(&m_frameListener)) {
        m_frameListener.registered = true;
        // Install raises this number, so the stored value shows which installed device the
        // listener was registered with.
        m_frameListener.generation = ModelDevice::Generation();
    }
    return *drawRecord;
}

void Model::OnFrameEnd()
{
    if (drawRecord)
        drawRecord->drawBlock.OnFrameEnd();
}

void Model::SetCastsShadows(bool casts)
{
    for (const LodMeshHandle& mesh : lodMeshes)
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            SetModelDrawFlag(*primitive, kPrimitiveDrawFlag_CastsShadows, casts);
    for (const MeshGroupHandle& group : meshGroups)
        SetModelDrawFlag(*group, kPrimitiveDrawFlag_CastsShadows, casts);
}

void Model::SetReceivesCaustics(bool receives)
{
    // Only LOD primitives take this flag; mesh groups are left as they are.
    for (const LodMeshHandle& mesh : lodMeshes)
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            SetModelDrawFlag(*primitive, kPrimitiveDrawFlag_Caustics, receives);
}

bool Model::ArePassProgramsReady() const
{
    // Each level is judged by itself, so programs in one level cannot hide another that draws
    // without any. A level in which nothing is drawn does not hold the model back.
    for (const LodMeshHandle& mesh : lodMeshes) {
        ProgramReadiness level;
        bool drawn = false;
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            if ((primitive->flags & kPrimitiveFlag_Hidden) != 0 || primitive->GetGeometry() == nullptr)
                continue;
            drawn = true;
            level.Add(primitive->programSet);
        }
        if (drawn && (!level.any || !level.built))
            return false;
    }
    if (meshGroups.empty())
        return true;
    // Groups are judged together: one program among them is enough, but all held programs must be
    // built.
    ProgramReadiness groups;
    for (const MeshGroupHandle& group : meshGroups)
        groups.Add(group->programSet);
    return groups.any && groups.built;
}

void Model::SetAnimationController(const kor::shared_ptr<game::PoseProvider>& controller)
{
    // The model shares ownership of the controller, while the parts get plain pointers. Every part
    // is therefore visited below, so that none keeps pointing to the earlier controller.
    poseProvider = controller;
    // Without a controller the mode is 2, which requests neither colour feature and does not count
    // as animating colours.
    const std::uint8_t mode = controller ? controller->GetClipProperty1() : std::uint8_t{2};
    // Primitives follow the controller for their bones, and every one of them while it animates
    // transparency or colours.
    const bool animatesChannels = controller && (controller->IsAnimating() || mode != 2);
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            const PrimitiveGeometry* geometry = primitive->GetGeometry();
            // A count of 0 or 1 does not make a part follow the controller for its bones.
            const bool boned = geometry && geometry->boneCounter > 1;
            BindAnimationSource(*primitive, primitive->skinning, boned || animatesChannels, controller.Get());
            SetColourAnimationFeatures(primitive->programSet, mode);
        }
    }
    for (const MeshGroupHandle& group : meshGroups) {
        const bool boned = group->geometry && group->geometry->boneCounter > 1;
        // Groups follow the controller only for their bones.
        BindAnimationSource(*group, group->skinning, boned, controller.Get());
        SetColourAnimationFeatures(group->programSet, mode);
    }
}

void Model::FinishLoad(MaterialList* materials, TextureManager* textures)
{
    // Materials are resolved before they are applied, and the upload is queued last so that it
    // follows all changes made here.
    ComputeBounds();
    ResolveMaterials(materials);
    ApplyMaterials(materials, textures);
    QueueUpload();
}

bool Model::DecodeShared(ModelRecord record, ModelBuildRenderer& renderer)
{
    Decode(record);
    // A failed decode ends here, before bounds, materials or upload are touched.
    if (GetLoadState() != ModelLoadState::Decoded)
        return false;
    FinishLoad(renderer.GetMaterialTable(), renderer.GetTextureManager());
    return true;
}

void RetainModelForFrame(const kor::shared_ptr<AssetModel>& model)
{
    // The wrapper's destructor passes the release on to the main thread if the frame lets go of it
    // elsewhere.
    if (model)
        ModelDevice::Get().RetainModel(kor::MakeShared<FrameKeptModel>(model));
}

}  // namespace kor::graphics
