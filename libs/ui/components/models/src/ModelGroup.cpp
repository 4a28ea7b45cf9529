// The model group: payload, cameras and transitions, weights of a draw.
#include "ui/components/models/ModelGroup.h"

#include "core/io/ByteReader.h"
#include "ui/components/models/ModelSprite.h"

#include <algorithm>

namespace kor::ui {

// Share of the transition that has passed at now, kept within 0 and 1. From 1000 to 1500, a now of
// 1250 gives 0.5.
float ModelGroupCamera::TransitionProgress(std::uint64_t now) const
{
    // Equal times mean no transition or one of zero length. Both count as complete, and the
    // division below never gets a zero divisor.
    if (transitionStart == transitionEnd)
        return 1.0f;
    // The times are unsigned, so they are converted before subtracting. A now before the start
    // then gives a negative share, clamped to 0, instead of wrapping to a huge value.
    const double share = (static_cast<double>(now) - static_cast<double>(transitionStart)) /
                         (static_cast<double>(transitionEnd) - static_cast<double>(transitionStart));
    return static_cast<float>(std::clamp(share, 0.0, 1.0));
}

// Equal times make TransitionProgress return 1, and mask sprite -1 keeps DrawImages from loading a
// mask. The transition type is left as it was.
void ModelGroupCamera::ResetTransition()
{
    mask.Reset();
    transitionStart = 0;
    transitionEnd = 0;
    transitionMaskSpriteId = -1;
}

ModelGroup::ModelGroup(ModelSpriteRenderer* renderer) : m_renderer(renderer) { m_scrollable = false; }

ModelGroup::~ModelGroup() = default;

namespace {

void SetTrackTo(math::TimedVec3& track, float x, float y, float z)
{
    track.endValue = {x, y, z};
    track.endTime = 0;
}

}  // namespace

// Camera record: position (3 x i32, y negated), use look-at (u8), look-at (3 x i32, y negated),
// yaw/pitch/roll (3 x i32), field of view (u16), near and far (2 x i32), clear colour (u32
// 0xAARRGGBB), sort by component order (u8).
void ModelGroup::Decode(io::ByteReader& reader, int /*version*/)
{
    const std::uint16_t count = reader.ReadUInt16();
    // Camera ids are the record positions, from 0. A failed read ends the loop, so a truncated
    // payload does not run through the whole claimed count; the record being read at that point
    // stays in the map.
    for (std::int32_t id = 0; id < count && !reader.HasFailed(); ++id) {
        // A camera already stored under this id is kept and its fields are overwritten below,
        // because the insert does not replace it.
        ModelGroupCamera& camera = InsertCamera(id, ModelGroupCamera{}).first->second;
        const auto x = static_cast<float>(reader.ReadInt32());
        const auto y = static_cast<float>(reader.ReadInt32());
        const auto z = static_cast<float>(reader.ReadInt32());
        SetTrackTo(camera.position, x, -y, z);
        camera.useLookAt = reader.ReadUInt8() != 0;
        const auto lx = static_cast<float>(reader.ReadInt32());
        const auto ly = static_cast<float>(reader.ReadInt32());
        const auto lz = static_cast<float>(reader.ReadInt32());
        SetTrackTo(camera.lookAt, lx, -ly, lz);
        const auto yaw = static_cast<float>(reader.ReadInt32());
        const auto pitch = static_cast<float>(reader.ReadInt32());
        const auto roll = static_cast<float>(reader.ReadInt32());
        SetTrackTo(camera.yawPitchRoll, yaw, pitch, roll);
        camera.fov.endValue = static_cast<float>(reader.ReadUInt16());
        camera.fov.endTime = 0;
        camera.near = static_cast<float>(reader.ReadInt32());
        camera.far = static_cast<float>(reader.ReadInt32());
        const std::uint32_t argb = reader.ReadUInt32();
        // Stored as red, green, blue, alpha: 0x80FF0000 becomes 1, 0, 0 and 128/255, about 0.502.
        camera.clearColour = {static_cast<float>((argb >> 16) & 0xff) / 255.0f,
                              static_cast<float>((argb >> 8) & 0xff) / 255.0f, static_cast<float>(argb & 0xff) / 255.0f,
                              static_cast<float>(argb >> 24) / 255.0f};
        camera.sortByComponentOrder = reader.ReadUInt8() != 0;
    }
    m_activeCamera = reader.ReadUInt8();
    m_incomingCamera = -1;
}

// Leaves an existing camera unchanged and returns its entry. Callers pass a default camera to get
// the entry for an id whether or not it was there before.
std::pair<std::map<std::int32_t, ModelGroupCamera>::iterator, bool> ModelGroup::InsertCamera(
    std::int32_t id, const ModelGroupCamera& camera)
{
    return m_cameras.emplace(id, camera);
}

// Makes id the active camera, at once or through a timed transition. During a transition the old
// camera stays active and id is the incoming one until FinishTransition swaps them.
void ModelGroup::SetActiveCamera(std::int32_t id, std::int32_t type, std::int32_t maskSpriteId,
                                 std::uint32_t durationMs, std::uint64_t now)
{
    // Forgets the incoming camera without making it active; the code that calls this sets
    // m_activeCamera itself.
    const auto endTransition = [this] {
        if (m_incomingCamera == -1)
            return;
        if (auto it = m_cameras.find(m_incomingCamera); it != m_cameras.end())
            it->second.ResetTransition();
        m_incomingCamera = -1;
    };
    if (id == -1 || type == 0) {
        endTransition();
        m_activeCamera = id;
        return;
    }
    const bool running = m_incomingCamera != -1;
    // Asking again for the incoming camera must not restart its clock. Asking for the active one
    // is ignored only while nothing runs; during a transition it starts a transition back.
    if (id == m_incomingCamera || (id == m_activeCamera && !running))
        return;
    if (running) {
        // A running transition is cut short by making its camera active. With 1 active and 2
        // incoming, a request for 3 leaves 2 active and 3 incoming. The id is saved first because
        // endTransition resets it.
        const std::int32_t cut = m_incomingCamera;
        endTransition();
        m_activeCamera = cut;
    }
    m_incomingCamera = id;
    ModelGroupCamera& camera = InsertCamera(id, ModelGroupCamera{}).first->second;
    camera.transitionType = type;
    // A loaded mask belongs to the previous sprite id, so it is dropped and DrawImages loads the
    // new one.
    if (camera.transitionMaskSpriteId != maskSpriteId) {
        camera.transitionMaskSpriteId = maskSpriteId;
        camera.mask.Reset();
    }
    camera.transitionStart = now;
    // A duration of 0 gives equal times, which count as complete at once.
    camera.transitionEnd = now + durationMs;
}

void ModelGroup::FinishTransition(std::uint64_t now)
{
    if (m_incomingCamera == -1)
        return;
    ModelGroupCamera& incoming = InsertCamera(m_incomingCamera, ModelGroupCamera{}).first->second;
    // With no active camera there is nothing to change from, so the incoming one takes over
    // without waiting for the end time.
    if (m_activeCamera != -1 && now < incoming.transitionEnd)
        return;
    incoming.ResetTransition();
    m_activeCamera = m_incomingCamera;
    m_incomingCamera = -1;
}

void ModelGroup::DeleteCamera(std::int32_t id, std::uint64_t now)
{
    // Both ids are cleared before FinishTransition runs. Otherwise it would insert a deleted
    // incoming camera again, and deleting the active camera would not let the incoming one take
    // over at once.
    m_cameras.erase(id);
    if (m_activeCamera == id)
        m_activeCamera = -1;
    if (m_incomingCamera == id)
        m_incomingCamera = -1;
    FinishTransition(now);
}

void ModelGroup::ReleaseDeviceResources()
{
    // Only the masks go; the sprite ids stay, so DrawImages can load the incoming camera's mask
    // again.
    for (auto& [id, camera] : m_cameras)
        camera.mask.Reset();
}

void ModelGroup::UpdateInput()
{
    if (m_renderer)
        FinishTransition(m_renderer->NowMs());
}

// Type 1 brings the incoming camera in over an active one that keeps its default weight. Type 2
// crossfades: at progress 0.25 the weights are 0.25 incoming and 0.75 active.
ModelGroup::Weights ModelGroup::ComputeWeights(std::uint64_t now, const void* incomingMask) const
{
    Weights weights;
    if (m_incomingCamera < 0)
        return weights;
    const auto it = m_cameras.find(m_incomingCamera);
    // This method is const and cannot insert, so a missing camera is replaced by a default one.
    const ModelGroupCamera camera = it == m_cameras.end() ? ModelGroupCamera{} : it->second;
    const float progress = camera.TransitionProgress(now);
    switch (camera.transitionType) {
    case 1:
        weights.incoming = progress;
        weights.incomingMask = incomingMask;
        break;
    case 2:
        weights.incoming = progress;
        weights.active = 1.0f - progress;
        weights.activeMask = incomingMask;
        weights.incomingMask = incomingMask;
        break;
    default:
        // Other types do not draw the incoming camera during the transition; it appears when
        // FinishTransition makes it active.
        weights.incoming = 0.0f;
        weights.activeMask = incomingMask;
        weights.incomingMask = incomingMask;
        break;
    }
    // The clamp gives exactly 1 at the end time, so the equality test holds. From then on only the
    // incoming camera is drawn, unmasked, even if FinishTransition has not run yet.
    if ((camera.transitionType == 1 || camera.transitionType == 2) && weights.incoming == 1.0f) {
        weights.active = 0.0f;
        weights.activeMask = nullptr;
        weights.incomingMask = nullptr;
    }
    return weights;
}

bool ModelGroup::HasModelContent() const
{
    const auto anyModel = [](const std::vector<ChildEntry>& children) {
        return std::any_of(children.begin(), children.end(), [](const ChildEntry& entry) {
            return entry.component && entry.component->GetType() == ModelComponentBase::kTypeCode;
        });
    };
    return anyModel(m_staticChildren) || anyModel(m_dynamicChildren);
}

// Renders the group once for each camera whose weight is above 0, the active one first so that the
// incoming one lands on top.
bool ModelGroup::DrawImages(ModelSpriteRenderer& renderer, std::int32_t x, std::int32_t y)
{
    if (m_cameras.empty() || m_activeCamera == -1)
        return false;
    const std::uint64_t now = renderer.NowMs();
    const void* mask = nullptr;
    if (m_incomingCamera >= 0) {
        ModelGroupCamera& incoming = InsertCamera(m_incomingCamera, ModelGroupCamera{}).first->second;
        // The mask is loaded on first need. A load that returns nothing leaves it empty, so the
        // next draw tries again.
        if (!incoming.mask && incoming.transitionMaskSpriteId >= 0 && renderer.GetOwner().loadMask)
            incoming.mask = renderer.GetOwner().loadMask(incoming.transitionMaskSpriteId);
        mask = incoming.mask ? incoming.mask->GetTexture() : nullptr;
    }
    const Weights weights = ComputeWeights(now, mask);
    const bool content = HasModelContent();
    // A group without models is still rendered when the clear colour has a non-zero part, alpha
    // included, since the clear alone can then show.
    const auto hasClear = [](const ModelGroupCamera& camera) {
        return camera.clearColour != std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
    };
    bool drew = false;
    if (weights.active > 0.0f) {
        const ModelGroupCamera camera = InsertCamera(m_activeCamera, ModelGroupCamera{}).first->second;
        if (content || hasClear(camera))
            drew |= renderer.RenderGroup(*this, camera, x, y, weights.active, weights.activeMask);
    }
    if (weights.incoming > 0.0f && m_incomingCamera >= 0) {
        const ModelGroupCamera camera = m_cameras[m_incomingCamera];
        if (content || hasClear(camera))
            drew |= renderer.RenderGroup(*this, camera, x, y, weights.incoming, weights.incomingMask);
    }
    return drew;
}

void ModelGroup::Draw(DrawContext* /*context*/, std::int32_t x, std::int32_t y, float /*seconds*/)
{
    if (m_renderer)
        DrawImages(*m_renderer, x, y);
}

}  // namespace kor::ui
