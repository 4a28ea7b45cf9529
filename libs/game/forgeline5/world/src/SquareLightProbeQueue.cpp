/*
 * Captures the surroundings of map squares as six cube faces each and turns the result into the
 * square's lighting. QueueSquare adds the faces in order of the world's priorities, Process
 * renders them within a budget and asks for a read-back after a square's last face, and
 * ProcessNextLighting collects one result per call. A square's key stays in m_pending from
 * queueing until its lighting is collected or it is dropped, which keeps it from being queued
 * twice. Capture targets are borrowed from the LightProbeCapture and tracked in m_targets until
 * they are released.
 */
#include "game/forgeline5/world/SquareLightProbeQueue.h"

#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/view/LightProbeCaptures.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace kor::game {
namespace {

// Lower numbers are captured first, so a square that is not on the wanted list goes behind those
// listed with a smaller value.
constexpr std::uint32_t kAbsentPriority = 0x7FFFFFFF;

bool IsValid(const math::AABB& box)
{
    // Written so that a NaN bound is invalid.
    return box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z;
}

bool Contains(const math::AABB& box, const math::Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// The node or any node below it holds the point in its world box.
bool TreeContains(graphics::SceneNode* node, const math::Vector3& point)
{
    // A box that misses the point does not end the search: children are still tried, so a parent's
    // box need not enclose them.
    if (node->HasFlag(graphics::SceneNode::kHasBounds) && Contains(node->GetWorldBounds(), point))
        return true;
    for (graphics::SceneNode* child : node->GetChildren())
        if (TreeContains(child, point))
            return true;
    return false;
}

}  // namespace

LightProbeCapture& LightProbeCapture::Null()
{
    static LightProbeCapture none;
    return none;
}

SquareLightProbeQueue::SquareLightProbeQueue(LightProbeCapture& capture, World& world)
    : m_capture(&capture), m_world(&world)
{
    // Room for six faces each of the 32 squares reserved below.
    m_tasks.reserve(192);
    m_pending.reserve(32);
}

std::int32_t SquareLightProbeQueue::GetTarget(std::uint8_t x, std::uint8_t z) const
{
    auto found = m_targets.find(MakeKey(x, z));
    return found == m_targets.end() ? LightProbeCapture::kNoTarget : found->second;
}

// The capture point is computed from the terrain's box, so a square without a valid box cannot be
// used. QueueSquare does not ask for environment data, but Process does, because CaptureFace looks
// the environment up.
bool SquareLightProbeQueue::IsUsable(std::uint8_t x, std::uint8_t z, bool needEnvironment)
{
    const SquareSlot& slot = m_world->GetSquareSlot(x, z);
    if (!slot.square)
        return false;
    const MapSquareTerrain* terrain = slot.square->GetTerrain();
    if (!terrain || !terrain->GetNode() || !IsValid(terrain->GetNode()->GetLocalBounds()))
        return false;
    return !needEnvironment || slot.square->GetEnvironment().HasData();
}

// The binary search relies on m_pending being sorted. A key that is not there changes nothing.
void SquareLightProbeQueue::RemovePending(Key key)
{
    auto found = std::lower_bound(m_pending.begin(), m_pending.end(), key);
    if (found != m_pending.end() && *found == key)
        m_pending.erase(found);
}

// The target and its map entry go together, so the destructor or Clear cannot release the same
// target again. A square without a target is left alone.
void SquareLightProbeQueue::ReleaseTarget(Key key)
{
    auto found = m_targets.find(key);
    if (found == m_targets.end())
        return;
    m_capture->ReleaseTarget(found->second);
    m_targets.erase(found);
}

void SquareLightProbeQueue::QueueSquare(std::uint8_t x, std::uint8_t z)
{
    // While Process walks m_tasks by index, adding and sorting would shift the tasks under its
    // cursor.
    if (m_busy || !IsUsable(x, z, false))
        return;
    const Key key = MakeKey(x, z);
    auto place = std::lower_bound(m_pending.begin(), m_pending.end(), key);
    if (place != m_pending.end() && *place == key)
        return;
    for (std::uint16_t face = 0; face < 6; ++face)
        m_tasks.push_back({x, z, static_cast<std::uint16_t>(kFirstFace + face)});
    // Inserting at the place found above keeps the keys sorted for the next binary search.
    m_pending.insert(place, key);

    std::map<Key, std::uint32_t> priorities;
    // If a square is listed twice, emplace keeps the first priority.
    for (const WantedSquare& entry : m_world->GetWantedList())
        priorities.emplace(MakeKey(static_cast<std::uint8_t>(entry.x), static_cast<std::uint8_t>(entry.z)),
                           entry.priority);
    auto priority = [&priorities](const FaceTask& task) {
        auto found = priorities.find(MakeKey(task.x, task.z));
        return found == priorities.end() ? kAbsentPriority : found->second;
    };
    // All tasks are sorted again with the present priorities, not just the new ones. The stable
    // sort keeps faces of equal priority in the order they were queued.
    std::stable_sort(m_tasks.begin(), m_tasks.end(),
                     [&priority](const FaceTask& a, const FaceTask& b) { return priority(a) < priority(b); });
}

void SquareLightProbeQueue::RequeueAll()
{
    if (m_busy)
        return;
    // The pending keys must go first, or QueueSquare would refuse those squares. Targets stay in
    // m_targets, and CaptureFace uses them again for the same squares.
    m_ready.clear();
    m_tasks.clear();
    m_pending.clear();
    for (std::int32_t x = m_world->GetMinX(); x <= m_world->GetMaxX(); ++x)
        for (std::int32_t z = m_world->GetMinZ(); z <= m_world->GetMaxZ(); ++z)
            if (m_world->GetSquareSlot(x, z).square)
                QueueSquare(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z));
}

// The targets belong to the capture object, which must therefore outlive this queue.
SquareLightProbeQueue::~SquareLightProbeQueue()
{
    for (const auto& [key, target] : m_targets)
        m_capture->ReleaseTarget(target);
}

// Unlike RequeueAll, this gives the targets back too and queues nothing.
void SquareLightProbeQueue::Clear()
{
    m_ready.clear();
    m_tasks.clear();
    m_pending.clear();
    for (const auto& [key, target] : m_targets)
        m_capture->ReleaseTarget(target);
    m_targets.clear();
}

// Renders one face and copies it into the square's target. IsUsable with needEnvironment must have
// been true just before, since the square, its terrain and the node are used here without a check.
// False means the face was not captured and its task should stay.
bool SquareLightProbeQueue::CaptureFace(const FaceTask& task, std::int32_t viewValue, std::int32_t viewKind,
                                        bool loading)
{
    const Key key = MakeKey(task.x, task.z);
    auto held = m_targets.find(key);
    // The first face of a square takes a target, and its later faces find that one.
    if (held == m_targets.end()) {
        const std::int32_t target = m_capture->AllocateTarget();
        if (target == LightProbeCapture::kNoTarget)
            return false;  // waits for a free target
        held = m_targets.emplace(key, target).first;
    }
    const std::int32_t target = held->second;
    MapSquare& square = *m_world->GetSquareSlot(task.x, task.z).square;
    graphics::SceneNode* terrainNode = square.GetTerrain()->GetNode();
    const math::AABB& bounds = terrainNode->GetLocalBounds();
    const math::Vector3& terrainPosition = terrainNode->GetWorldPosition();
    const math::Vector3 centre = bounds.Centre();
    // The point lies above the middle of the terrain box, in world space: a box from 0 to 32768 in
    // x on a node at 65536 gives x 81920.
    math::Vector3 point{centre.x + terrainPosition.x, bounds.max.y + kCaptureHeight + terrainPosition.y,
                        centre.z + terrainPosition.z};
    // If a box in the square encloses that point, the view would start inside it, so the point
    // moves above the whole square's box. Half the height plus the centre is the top: for 0 to
    // 1000, 500 + 500.
    if (graphics::SceneNode* squareNode = square.GetNode(); squareNode && TreeContains(squareNode, point)) {
        const math::AABB& own = squareNode->GetLocalBounds();
        const math::AABB& world = squareNode->GetWorldBounds();
        const math::Vector3& position = squareNode->GetWorldPosition();
        const math::Vector3 ownCentre = own.Centre();
        point = {ownCentre.x + position.x, (world.max.y - world.min.y) * 0.5f + kCaptureHeight + ownCentre.y + position.y,
                 ownCentre.z + position.z};
    }

    shared_ptr<EnvironmentSettings> environment =
        square.GetEnvironment().FindAt(m_world->GetFramePreparation().GetViewLevel(), point.x, point.z);
    if (!environment)
        environment = DefaultEnvironment();
    // Added after the lookup, so the offset cannot change which environment is chosen.
    point = point + environment->probeOffset;
    float skyBrightness = environment->probeSkyBrightness;
    const EnvironmentOverride* override = m_world->GetHolder() ? m_world->GetHolder()->GetEnvironmentOverride() : nullptr;
    // An override with nothing present is treated as none, so the code below need only test the
    // pointer.
    if (override && !override->anyPresent)
        override = nullptr;
    if (override && override->probeSky.present && override->probeSky.brightness)
        skyBrightness = *override->probeSky.brightness;
    m_capture->SetSkyBrightness(skyBrightness);

    // The face is lit by the square's own sun (with the server's override), not by the environment
    // in force where the view is; the frame's sunlight comes back after the face.
    EnvironmentEffects& effects = m_world->GetFramePreparation().GetEffects();
    SunlightParameters* sunlight = effects.GetSunlight();
    std::optional<SunlightParameters> frameSun;
    if (sunlight) {
        frameSun = *sunlight;
        EnvironmentSettings::Sun sun = environment->sun;
        if (override) {
            // The overrides go onto a copy, because the environment object is shared.
            EnvironmentSettings overridden(*environment);
            overridden.ApplyOverrides(*override);
            sun = overridden.sun;
        }
        ApplySunlight(effects, sun, 0, m_world->GetBrightness(), m_world->GetFramePreparation().IsGammaApplied(),
                      m_world->Now());
    }
    // Every return after the sunlight was changed must call this, on success and on failure alike.
    const auto restoreSun = [&effects, sunlight, &frameSun] {
        if (sunlight && frameSun) {
            *sunlight = *frameSun;
            effects.UpdateSunlight();
        }
    };

    // Must be paired with RestoreFeatures on both ways out below.
    m_capture->OverrideCaptureFeatures();
    const std::int32_t faceSize = m_capture->GetFaceSize(target);
    // On device class 4 the bit is always set, elsewhere only when not loading: the flags below
    // become 0x1D with it and 0x19 without.
    const std::uint32_t bit = m_capture->GetDeviceClass() == 4 ? 1u : (loading ? 0u : 1u);
    CubeFaceRequest request;
    request.position = point;
    request.viewport[2] = faceSize;
    request.viewport[3] = faceSize;
    request.viewValue = viewValue;
    request.viewKind = viewKind;
    request.faceCode = task.face;
    request.drawFlags = (bit << 2) | 0x19u;
    if (!m_capture->RenderCubeFace(request)) {
        ReleaseTarget(key);
        m_capture->RestoreFeatures();
        restoreSun();
        return false;
    }
    // Faces sit in the read-back in the order the projection reads them.
    m_capture->CopyFace(target, graphics::CaptureFaceSlot(task.face), faceSize);
    m_capture->RestoreFeatures();
    restoreSun();
    return true;
}

// The budget counts captured faces only, not failed or dropped ones. With a budget of 2, a
// square's six faces take at least three calls.
void SquareLightProbeQueue::Process(std::int32_t viewValue, std::int32_t budget, std::int32_t viewKind, bool loading)
{
    if (m_tasks.empty() || m_capture->IsCaptureBlocked())
        return;
    m_busy = true;
    m_capture->FlushBatch();
    std::size_t cursor = 0;
    std::int32_t done = 0;
    while (cursor < m_tasks.size() && done < budget) {
        const FaceTask task = m_tasks[cursor];
        const Key key = MakeKey(task.x, task.z);
        // The square may have changed since it was queued. Only this face is erased; the cursor
        // stays, as the next task slides into its place, and the square's other faces are dropped
        // in the same way when reached.
        if (!IsUsable(task.x, task.z, true)) {
            // Its target goes back to the pool: nothing else would return it.
            ReleaseTarget(key);
            RemovePending(key);
            m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(cursor));
            continue;
        }
        // No free target or a failed render: the face is tried again by a later call.
        if (!CaptureFace(task, viewValue, viewKind, loading)) {
            // Stepping past the face lets later ones use the rest of the budget.
            ++cursor;
            continue;
        }
        // The current task is still in the list, so its own face must be left out of the search.
        const bool moreFaces = std::any_of(m_tasks.begin(), m_tasks.end(), [&task](const FaceTask& other) {
            return other.x == task.x && other.z == task.z && other.face != task.face;
        });
        if (!moreFaces) {
            m_capture->RequestReadBack(m_targets[key]);
            m_ready.push_back(key);
        }
        ++done;
        m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(cursor));
    }
    m_busy = false;
    // Undoes the brightness CaptureFace set, so it does not carry over into drawing after the
    // captures.
    m_capture->SetSkyBrightness(0.0f);
    m_capture->ClearBatchLists();
}

void SquareLightProbeQueue::ProcessNextLighting()
{
    if (m_ready.empty())
        return;
    const Key key = m_ready.front();
    // The key holds x in its high byte and z in its low byte: 0x3205 is x 50, z 5.
    const auto x = static_cast<std::uint8_t>(key >> 8);
    const auto z = static_cast<std::uint8_t>(key & 0xFF);
    const SquareSlot& slot = m_world->GetSquareSlot(x, z);
    auto held = m_targets.find(key);
    if (!slot.square || !slot.square->GetTerrain() || held == m_targets.end()) {
        // Kept, such a head would block every later square: dropped with its pending key (and its
        // target, when the square still holds one).
        ReleaseTarget(key);
        RemovePending(key);
        m_ready.pop_front();
        return;
    }
    SquareIrradiance lighting;
    switch (m_capture->ReadBackLighting(held->second, lighting)) {
    // The square stays at the front and is asked again on the next call; squares behind it wait.
    case LightProbeCapture::ReadBack::InFlight:
        return;
    case LightProbeCapture::ReadBack::Success:
        slot.square->GetLighting().Start(lighting, kLightingTransitionMs, m_world->Now());
        break;
    // No transition is started, but the target and key are still released below, so the square can
    // be queued again.
    case LightProbeCapture::ReadBack::Failed:
        break;
    }
    ReleaseTarget(key);
    RemovePending(key);
    m_ready.pop_front();
}

}  // namespace kor::game
