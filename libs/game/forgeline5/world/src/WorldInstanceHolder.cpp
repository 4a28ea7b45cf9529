/*
 * Owns the worlds, replaces them when the zone or map changes, and directs drawing to the current
 * one. Creating a world resets the holder first, then gives the new world the remembered draw
 * distance and brightness. Drawing a view runs light probes and any requested cube capture ahead
 * of the main view, and afterwards tells scene objects that they were drawn. Without a current
 * world, views are drawn empty through the view side.
 */
#include "game/forgeline5/world/WorldInstanceHolder.h"

#include "game/forgeline5/world/CubeFaces.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <iterator>

namespace kor::game {
namespace {

// The square bounds of a zone world.
constexpr std::int32_t kZoneWorldMaxX = 98;
constexpr std::int32_t kZoneWorldMaxZ = 198;
constexpr float kCubeFaceFieldOfView = 1.5707964f;
constexpr std::uint32_t kHolderCubeMapTarget = 0x8513;  // GL_TEXTURE_CUBE_MAP

// A target whose first colour attachment is a cube map draws into one face at a time.
bool IsCubeTarget(const render::RenderTarget_OGL& target)
{
    // Only the first colour attachment is inspected; a target with no attachments or a null first
    // one is treated as an ordinary target.
    const render::AttachmentList& colours = target.GetColourTextures();
    return !colours.empty() && colours[0] != nullptr && colours[0]->GetTarget() == kHolderCubeMapTarget;
}

}  // namespace

WorldInstanceHolder::WorldInstanceHolder(const WorldContext& context, render::RenderDevice* device)
    : m_context(context), m_mapAreas(context.content), m_cubeCapture(device)
{
    // Worlds are created from this context, which is how World::PrepareFrame finds its way back to
    // the holder. It must be set before the first world is created.
    m_context.holder = this;
    if (device)
        WarmBufferPools(*device);
}

// Works in separate passes: all worlds are shut down before the first frame list is reset, and the
// handles are released last.
WorldInstanceHolder::~WorldInstanceHolder()
{
    for (const shared_ptr<World>& world : m_worlds)
        world->Shutdown();
    for (const shared_ptr<World>& world : m_worlds)
        world->ResetFrameLists();
    m_worlds.clear();
}

// Each entry is a buffer size and how many buffers of that size to allocate ahead, so {16, 128}
// asks for 128 buffers of size 16.
const std::vector<WorldInstanceHolder::BufferWarmUp>& WorldInstanceHolder::UniformBufferWarmUp()
{
    static const std::vector<BufferWarmUp> table = {{16, 128},   {32, 16},   {64, 256},  {128, 512},
                                                    {256, 1024}, {512, 512}, {1024, 128}, {8192, 128}};
    return table;
}

const std::vector<WorldInstanceHolder::BufferWarmUp>& WorldInstanceHolder::IndexBufferWarmUp()
{
    static const std::vector<BufferWarmUp> table = {{64, 4}, {128, 4}, {512, 4}, {1024, 4}, {2048, 4}, {4096, 24}};
    return table;
}

const std::vector<WorldInstanceHolder::BufferWarmUp>& WorldInstanceHolder::VertexBufferWarmUp()
{
    static const std::vector<BufferWarmUp> table = {{16, 32},    {32, 32},    {64, 32},    {128, 128},  {256, 128},
                                                    {512, 128},  {1024, 128}, {2048, 128}, {4096, 128}, {8192, 128},
                                                    {16384, 160}, {32768, 92}, {49152, 32}};
    return table;
}

void WorldInstanceHolder::WarmBufferPools(const render::RenderDevice& device)
{
    // Uniform buffers are warmed only if the device reports support for them; index and vertex
    // buffers are warmed regardless.
    if (device.deviceCaps.m_GLUniformBufferObject)
        for (const BufferWarmUp& entry : UniformBufferWarmUp())
            render::BufferPool::PreallocateUniformBuffers(entry.size, entry.count);
    for (const BufferWarmUp& entry : IndexBufferWarmUp())
        render::BufferPool::PreallocateIndexBuffers(entry.size, entry.count);
    for (const BufferWarmUp& entry : VertexBufferWarmUp())
        render::BufferPool::PreallocateVertexBuffers(entry.size, entry.count);
}

// Returns a reference into the world list, or to a static empty handle when no world is current.
// Copy the handle if it must survive a Reset or a newly added world.
const shared_ptr<World>& WorldInstanceHolder::GetCurrentWorldHandle() const
{
    static const shared_ptr<World> none;
    return m_current >= 0 ? m_worlds[static_cast<std::size_t>(m_current)] : none;
}

// Drops all worlds and forgets the focus. m_current must return to -1 here, or it would index the
// emptied list.
void WorldInstanceHolder::Reset()
{
    for (const shared_ptr<World>& world : m_worlds)
        world->ResetFrameLists();
    m_worlds.clear();
    m_current = -1;
    m_lastFocused = {-1, 0, 0};
}

// A null world is ignored, which after a Reset leaves the holder with no current world.
void WorldInstanceHolder::MakeCurrent(shared_ptr<World> world)
{
    if (!world)
        return;
    world->SetDrawDistanceSetting(m_drawDistanceSetting);
    m_worlds.push_back(std::move(world));
    m_current = static_cast<std::int32_t>(m_worlds.size()) - 1;
    // Brightness is optional: until a value has been stored, the new world keeps its own. The
    // world is reached through the list because the parameter has been moved from.
    if (m_brightnessOffset)
        m_worlds.back()->SetBrightness(*m_brightnessOffset);
}

void WorldInstanceHolder::CreateWorld(shared_ptr<RegionChunkMap> substitutions, std::int32_t minX,
                                      std::int32_t minZ, std::int32_t maxX, std::int32_t maxZ)
{
    Reset();
    MakeCurrent(World::Create(m_context, std::move(substitutions), 3, minX, minZ, maxX, maxZ, {}));
}

bool WorldInstanceHolder::CreateWorldFromPacket(const TilePosition& origin, std::int32_t widthChunks,
                                                std::int32_t depthChunks, shared_ptr<RegionChunkGrid> chunkGrid,
                                                std::int32_t mapSetKind)
{
    Reset();
    // Tiles become squares at 64 per square and chunks at 8 per square. Origin 3200 with 13 chunks
    // gives a minimum of 50 and a maximum of 50 + 1 = 51.
    const std::int32_t minX = origin.x / 64;
    const std::int32_t minZ = origin.z / 64;
    MakeCurrent(World::Create(m_context, {}, mapSetKind, minX, minZ, minX + widthChunks / 8, minZ + depthChunks / 8,
                              std::move(chunkGrid)));
    return true;
}

// Keeps the current world while the same substitution map is in use and otherwise builds a new
// one. The maps are compared by pointer, so an equal copy in another object still causes a
// rebuild. Returns 0 if there is no world to focus.
std::int32_t WorldInstanceHolder::FocusZoneWorld(bool lastTickOfFrame, shared_ptr<RegionChunkMap> substitutions,
                                                 const TilePosition& position, const std::uint64_t* loadFlags)
{
    World* world = GetCurrentWorld();
    if (!world || world->GetSubstitutions() != substitutions) {
        CreateWorld(std::move(substitutions), 0, 0, kZoneWorldMaxX, kZoneWorldMaxZ);
        // Has to follow CreateWorld, whose Reset clears the last focused position.
        m_lastFocused = position;
    } else if (!(m_lastFocused == position)) {
        m_lastFocused = position;
    }
    world = GetCurrentWorld();
    if (!world)
        return 0;
    const math::Vector3 focus{static_cast<float>(position.x) * 512.0f, 0.0f, static_cast<float>(position.z) * 512.0f};
    return world->UpdateFocus(lastTickOfFrame, focus, loadFlags, 0);
}

// Returns false if there is no world or its view was not drawn, and true even when the
// notifications at the end are skipped.
bool WorldInstanceHolder::DrawWorldView(const WorldViewRequest& request)
{
    World* world = GetCurrentWorld();
    if (!world) {
        m_viewSide->DrawEmptyView(request);
        return false;
    }
    if (world->IsLightProbeFeatureOn())
        world->GetLightProbeQueue().Process(request.frameId, 1, 9, false);
    if (m_cubeCapture.TakeRequest()) {
        const std::int32_t size = m_cubeCapture.GetFaceSize();
        const std::int32_t viewport[4] = {0, 0, size, size};
        RenderCubeFaces(request.eye, request.nearPlane, request.farPlane, viewport, request.frameId, 3, -1,
                        static_cast<std::int32_t>(kCubeFacePositiveX), 6, true, 1, m_cubeCapture.EnsureTarget());
    }
    if (!world->DrawView(m_viewSide, request))
        return false;
    // Cleared after the cube faces and the main view; a failed draw returns earlier and leaves the
    // list as it is.
    world->GetFrameObjects().clear();
    // Without a focus square, a current environment or finished lighting, the view still counts as
    // drawn but no object is notified.
    if (!world->HasFocusSquare() || !world->GetFramePreparation().GetCurrent() ||
        world->GetFramePreparation().IsLightingPending())
        return true;
    world->SetViewPosition(request.eye);
    // The root drawn in this frame: its owner is told, then the subtrees of its children.
    graphics::SceneNode* root = world->GetRootNode();
    // The stamp equals the frame id only if the root was reached in this frame's pass, so objects
    // are not told about a draw that did not include them.
    if (root && root->GetPassStamp(1) == request.frameId) {
        if (graphics::SceneNodeOwner* owner = root->GetOwner())
            if (auto* object = dynamic_cast<SceneObject*>(owner))
                object->OnDrawn(*world, root->GetWorldTransform());
        for (graphics::SceneNode* child : root->GetChildren())
            world->NotifyDrawnNodes(request.frameId, child);
    }
    return true;
}

// Draws a run of cube faces with one request, changing only the view matrix and face code between
// them. The quarter-turn field of view lets six square faces cover all directions. Returns how
// many faces the world drew; skipped faces and empty views are not counted.
std::int32_t WorldInstanceHolder::RenderCubeFaces(const math::Vector3& eye, float nearPlane, float farPlane,
                                                  const std::int32_t (&viewport)[4], std::int32_t frameId,
                                                  std::int32_t levelLimit, std::int32_t environmentMode,
                                                  std::int32_t firstFace, std::int32_t faceCount, bool useFaceFlags,
                                                  std::uint32_t drawFlags, render::RenderTarget_OGL* target)
{
    // The face code becomes its index before the last face is worked out.
    std::int32_t first = 0;
    // A firstFace of -1 means start at face 0, and any other value must be a valid face code or
    // nothing is drawn.
    if (firstFace != -1) {
        if (firstFace < static_cast<std::int32_t>(kCubeFacePositiveX) ||
            firstFace > static_cast<std::int32_t>(kCubeFaceNegativeZ))
            return 0;
        first = firstFace - static_cast<std::int32_t>(kCubeFacePositiveX);
    }
    // Clamped so the run never passes the sixth face: starting at index 2 with a count of 6 draws
    // indices 2 to 5. A negative count draws none.
    const std::int32_t last = std::min(first + std::max(faceCount, 0), 6);
    WorldViewRequest request;
    request.eye = eye;
    request.fieldOfView = kCubeFaceFieldOfView;
    request.aspect = viewport[3] > 0 ? static_cast<float>(viewport[2]) / static_cast<float>(viewport[3]) : 1.0f;
    request.nearPlane = nearPlane;
    request.farPlane = farPlane;
    std::copy(std::begin(viewport), std::end(viewport), request.viewport);
    request.frameId = frameId;
    request.levelLimit = levelLimit;
    request.environmentMode = environmentMode;
    request.drawFlags = drawFlags;
    request.target = target;
    World* world = GetCurrentWorld();
    std::int32_t drawn = 0;
    for (std::int32_t face = first; face < last; ++face) {
        if (useFaceFlags && m_cubeCapture.GetFaceFlags()[static_cast<std::size_t>(face)] == 0)
            continue;
        CubeFaceViewMatrix(request.view, eye, face);
        request.faceCode = kCubeFacePositiveX + static_cast<std::uint32_t>(face);
        // A cube target must be switched to the face before the draw, or the faces would land on
        // the same side.
        if (target != nullptr && IsCubeTarget(*target))
            target->SetCubeFace(request.faceCode);
        if (!world)
            m_viewSide->DrawEmptyView(request);
        else if (world->DrawView(m_viewSide, request))
            ++drawn;
    }
    return drawn;
}

// Samples the four ground levels at the centre of the tile under the position and adds a fifth
// height 4096 above the last. If the world or square is missing, the output is left untouched.
bool WorldInstanceHolder::GetTileLevelHeights(std::int32_t (&out)[5], const math::Vector3& position)
{
    World* world = GetCurrentWorld();
    if (!world)
        return false;
    const auto x = static_cast<std::int32_t>(position.x);
    const auto z = static_cast<std::int32_t>(position.z);
    const SquareSlot& slot = world->GetSquareSlot(x >> 15, z >> 15);
    if (!slot.square)
        return false;
    // The mask keeps the tile's start within the square and 0x100 adds half a tile. For x =
    // 1639000 the square is 50 with 600 units left over, giving 512 + 256 = 768.
    const std::int32_t tileX = (x & 0x7e00) | 0x100;
    const std::int32_t tileZ = (z & 0x7e00) | 0x100;
    for (std::int32_t level = 0; level < 4; ++level)
        slot.square->GetGroundHeight(out[level], level, tileX, tileZ, false, 0);
    out[4] = out[3] + 4096;
    // Only level 0 decides success; the upper levels may hold -1 even when this returns true.
    return out[0] != -1;
}

// Compares whole steps of 512 units in x and z and 256 in height. Moving x from 1000 to 1030 goes
// from step 1 to 2 and counts as a change, while 1030 to 1500 does not.
bool WorldInstanceHolder::HasTileChanged(const math::Vector3& a, const math::Vector3& b) const
{
    return static_cast<std::int32_t>(a.x / 512.0f) != static_cast<std::int32_t>(b.x / 512.0f) ||
           static_cast<std::int32_t>(a.z / 512.0f) != static_cast<std::int32_t>(b.z / 512.0f) ||
           static_cast<std::int32_t>(a.y / 256.0f) != static_cast<std::int32_t>(b.y / 256.0f);
}

}  // namespace kor::game
