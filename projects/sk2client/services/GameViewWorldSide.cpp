/*
 * Finds what lies under the pointer in the 3D world and turns it into menu entities with names,
 * options and positions. CollectInRect drives it: it stores the view, projection and pointer ray,
 * has screen shapes and model triangles kept for NPCs, players and scenery, runs the world query
 * over that frame list, then clears the shapes and converts the picks. Ground item piles are added
 * afterwards by a test of their own. Menu entities of NPCs, players and piles are reused between
 * calls while their source stays the same, and type records are cached by id.
 */
#include "sk2client/services/GameViewWorldSide.h"

#include "core/log/Logger.h"
#include "core/math/ScreenProjection.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/SceneryEntity.h"
#include "game/forgeline5/world/SquareSceneryTask.h"
#include "game/forgeline5/world/WorldObjectQuery.h"
#include "game/forgeline5/world/scene/OcclusionQuery.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/models/Model.h"
#include "hal/render/view/ViewTransforms.h"
#include "sk2client/client/OptionWiring.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ProgramWorldHud.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor {
namespace {

// The definition manager's NPC type list.
constexpr std::int32_t kPickNpcTypeList = 9;

// Clip coordinates of a point: x, y, z, w.
std::array<float, 4> PickClip(const math::Matrix4& viewProjection, const math::Vector3& point)
{
    // The point is a row vector with w = 1, so each result sums p[i] * m[i][j] and the matrix's
    // fourth row acts as the translation. The division by w is left to the callers, which first
    // check that w is above 0.
    const float p[4] = {point.x, point.y, point.z, 1.0f};
    std::array<float, 4> clip{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            clip[static_cast<std::size_t>(j)] += p[i] * viewProjection.m[i][j];
    return clip;
}

// The loaded definition list of a config type; null while the definitions are not loaded.
config::DefinitionList* PickDefinitionList(ShellHost& host, std::int32_t type)
{
    auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part ? part->GetManager() : nullptr;
    // A manager that is still in another state gives null, the same as no manager, so a caller
    // must not store that answer as final.
    return manager && manager->GetState() == config::DefinitionManager::kLoaded ? manager->GetList(type) : nullptr;
}

// The definition manager's scenery type list.
constexpr std::int32_t kPickSceneryTypeList = 6;
// The scenery pick candidates one frame keeps at most.
constexpr std::size_t kSceneryPickCandidates = 1024;

// Whether (x, y) lies inside the convex polygon of points taken in order (either winding).
bool PickInsideConvex(const std::array<float, 2>* points, std::size_t count, float x, float y)
{
    if (count == 0)
        return false;
    // Each edge's cross product tells on which side the point lies; seeing both signs means
    // outside. For the square (0,0), (2,0), (2,2), (0,2) the point (1,1) gives 2 four times and is
    // inside, while (3,1) gives 2 and then -2. A point on an edge gives 0 there, sets neither flag
    // and counts as inside. A one-point polygon would hold every point, which is why outlines are
    // required to have three corners.
    bool negative = false;
    bool positive = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::array<float, 2>& a = points[i];
        const std::array<float, 2>& b = points[(i + 1) % count];
        const float cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        negative |= cross < 0.0f;
        positive |= cross > 0.0f;
    }
    return !(negative && positive);
}

// Whether the segments a-b and c-d cross or touch.
bool PickSegmentsMeet(const std::array<float, 2>& a, const std::array<float, 2>& b, const std::array<float, 2>& c,
                      const std::array<float, 2>& d)
{
    const auto side = [](const std::array<float, 2>& p, const std::array<float, 2>& q, const std::array<float, 2>& r) {
        const float cross = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
        return cross > 0.0f ? 1 : cross < 0.0f ? -1 : 0;
    };
    const auto within = [](const std::array<float, 2>& p, const std::array<float, 2>& q, const std::array<float, 2>& r) {
        return std::min(p[0], q[0]) <= r[0] && r[0] <= std::max(p[0], q[0]) && std::min(p[1], q[1]) <= r[1] &&
               r[1] <= std::max(p[1], q[1]);
    };
    // Each segment's ends must lie on opposite sides of the other segment. For (0,0)-(2,2) and
    // (0,2)-(2,0) the sides are -1, 1 and 1, -1, so both products are negative and the segments
    // cross.
    const int d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    // A side of 0 puts that end on the other segment's endless line, so the bounding-box test
    // decides whether it is on the segment itself. This covers touching ends and overlapping
    // segments on one line.
    return (d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) || (d3 == 0 && within(a, b, c)) ||
           (d4 == 0 && within(a, b, d));
}

// The convex hull of points, counter-clockwise (monotone chain; collinear points dropped).
PickOutline PickConvexHull(PickOutline points)
{
    // Sorted by x, then y. The chain below needs that order, and unique removes only neighbours
    // that are equal, so it needs it too.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // Two points or fewer are returned as they are. Points lying on one line also end as two, so
    // callers test the size before treating the result as an area.
    if (points.size() < 3)
        return points;
    const auto cross = [](const std::array<float, 2>& o, const std::array<float, 2>& a, const std::array<float, 2>& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    PickOutline hull(points.size() * 2);
    std::size_t k = 0;
    for (const std::array<float, 2>& p : points) {
        // A last corner that does not turn counter-clockwise is taken back. The equality in the
        // test is what drops corners on a straight line.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0f)
            --k;
        hull[k++] = p;
    }
    // Builds the upper chain from the last but one point back to the first. The bound k + 1 keeps
    // the finished lower chain from being popped. For the corners of a unit square the lower chain
    // has 3 points and the upper adds 2, so k is 5.
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0f)
            --k;
        hull[k++] = points[i];
    }
    // The upper chain ends on the starting point, which is then stored twice; the repeat is cut
    // off, 5 entries becoming 4 in the square's case.
    hull.resize(k - 1);
    return hull;
}

}  // namespace

std::optional<game::SceneObject::ScreenShape> StandingPickShape(const math::Vector3& feet, std::int32_t size,
                                                                const math::Matrix4& viewProjection,
                                                                std::int32_t width, std::int32_t height)
{
    // A view without an area has no pixels to project to, and the later division of pointer
    // positions by its size would fail as well.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    math::Vector3 head = feet;
    // Sizes below 1 count as 1, so an entity still gets a figure one unit high; a size of 2
    // doubles the height.
    head.y += static_cast<float>(PathingHudEntity::kHeight * std::max(size, 1));
    const std::array<float, 4> a = PickClip(viewProjection, feet);
    const std::array<float, 4> b = PickClip(viewProjection, head);
    // Between the eye and the near plane a point projects far out of the view: a figure standing
    // there would cover it all.
    if (!(a[3] > 0.0f) || !(b[3] > 0.0f) || a[2] / a[3] < -1.0f || b[2] / b[3] < -1.0f)
        return std::nullopt;
    // Pixels run upward from the bottom edge here, since y is not flipped: at a height of 600, a
    // projected y of 0.5 lands at 450. The query's pointer must use the same direction.
    game::SceneObject::ScreenShape shape;
    shape.capsule = true;
    shape.x0 = (a[0] / a[3] + 1.0f) * 0.5f * static_cast<float>(width);
    shape.y0 = (a[1] / a[3] + 1.0f) * 0.5f * static_cast<float>(height);
    shape.x1 = (b[0] / b[3] + 1.0f) * 0.5f * static_cast<float>(width);
    shape.y1 = (b[1] / b[3] + 1.0f) * 0.5f * static_cast<float>(height);
    const float length = std::hypot(shape.x1 - shape.x0, shape.y1 - shape.y0);
    // The figure's half-width is a third of its length on the screen, so 90 pixels give 30. The
    // minimum of 2 keeps distant figures, and those seen from straight above, from shrinking to a
    // line or a point.
    shape.radius = std::max(2.0f, length / 3.0f);
    if (!std::isfinite(shape.x0) || !std::isfinite(shape.y0) || !std::isfinite(shape.x1) ||
        !std::isfinite(shape.y1) || !std::isfinite(shape.radius))
        return std::nullopt;
    return shape;
}

std::optional<game::SceneObject::ScreenShape> ModelPickShape(const math::AABB& box, const math::Matrix4& projection,
                                                             const math::Matrix4& viewProjection, std::int32_t width,
                                                             std::int32_t height)
{
    math::ScreenCapsule capsule;
    // The projection comes last in the chain, so it is reached only with a box and a view that
    // both have an extent. Its failure is reported as no shape.
    if (box.IsEmpty() || width <= 0 || height <= 0 ||
        !math::ProjectBoxUpright(capsule, projection, viewProjection, width, height, box))
        return std::nullopt;
    game::SceneObject::ScreenShape shape;
    shape.capsule = true;
    shape.x0 = static_cast<float>(capsule.bottomX);
    shape.y0 = static_cast<float>(capsule.bottomY);
    shape.x1 = static_cast<float>(capsule.topX);
    shape.y1 = static_cast<float>(capsule.topY);
    // The capsule's radius may come with a sign; the shape needs its size alone.
    shape.radius = static_cast<float>(std::abs(capsule.radius));
    return shape;
}

// Leaves the entity's screen shape, and its posed triangles where they can be had, on the entity
// itself for the coming query. The result says whether the entity belongs on the frame list. All
// matrices and sizes must be those of the frame on the screen, or the pick would be offset from
// the picture.
bool KeepMovingEntityPick(game::PathingEntity& entity, KeptPickShape& kept, MovingEntityModel& model,
                          const math::Matrix4& projection, const math::Matrix4& viewProjection, std::int32_t width,
                          std::int32_t height)
{
    // An entity drawn with a model is near the pointer where its model's box stands, and under it
    // only where the model's triangles are.
    graphics::SceneNode* node = entity.GetNode();
    // An entity with no node, or with a node whose bounds are empty, has no model to measure and
    // falls back to the standing figure made from its position and size.
    const bool modelled = node && !node->GetLocalBounds().IsEmpty();
    const std::optional<game::SceneObject::ScreenShape> shape =
        modelled ? ModelPickShape(node->GetWorldBounds(), projection, viewProjection, width, height)
                 : StandingPickShape(entity.GetPosition(), entity.GetSize(), viewProjection, width, height);
    // Stored even when empty, so that a shape from an earlier query cannot stay behind for an
    // entity now out of view.
    kept.KeepPickShape(shape);
    if (shape && modelled) {
        KeptModelPick& pick = kept.KeepModelPick();
        // The slot is claimed first and filled in place. When the meshes cannot be built it is
        // given back, so that no pick without triangles remains. Matrix, view and size are
        // recorded with the meshes, because the precise test runs later, inside the query.
        if (model.BuildPickMeshes(pick.meshes)) {
            pick.modelMatrix = entity.GetModelMatrix();
            pick.viewProjection = viewProjection;
            pick.width = static_cast<float>(width);
            pick.height = static_cast<float>(height);
        } else
            kept.DropModelPick();
    }
    return shape.has_value();
}

std::optional<PickOutline> ProjectedBoxOutline(const math::AABB& box, const math::Matrix4& viewProjection,
                                               std::int32_t width, std::int32_t height)
{
    if (box.IsEmpty() || width <= 0 || height <= 0)
        return std::nullopt;
    PickOutline corners;
    corners.reserve(8);
    for (int i = 0; i < 8; ++i) {
        math::Vector3 corner;
        box.GetCorner(corner, i);
        const std::array<float, 4> clip = PickClip(viewProjection, corner);
        // One corner behind the eye rejects the whole box, as dividing by a w of 0 or less would
        // throw that corner to the wrong side of the screen. A box the camera stands in is
        // therefore not outlined.
        if (!(clip[3] > 0.0f))
            return std::nullopt;
        const float x = (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(width);
        const float y = (clip[1] / clip[3] + 1.0f) * 0.5f * static_cast<float>(height);
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        corners.push_back({x, y});
    }
    // The hull has at most eight corners. A box seen as a line or a point gives fewer than three,
    // which callers have to check.
    return PickConvexHull(std::move(corners));
}

std::optional<PointerRay> PointerRayOf(const math::Matrix4& viewProjection, float x, float y, std::int32_t width,
                                       std::int32_t height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // Inverted in place on a copy. A determinant of 0 or one that is not finite means the view
    // cannot be undone, and no ray is given.
    math::Matrix4 inverse = viewProjection;
    float determinant = 0.0f;
    math::Matrix4Inverse(inverse, &determinant);
    if (determinant == 0.0f || !std::isfinite(determinant))
        return std::nullopt;
    // Undoes the mapping to pixels: x = 200 in a width of 800 becomes -0.5. y has to be counted
    // from the bottom edge, as the caller does with height - mouseY.
    const float ndcX = x / static_cast<float>(width) * 2.0f - 1.0f;
    const float ndcY = y / static_cast<float>(height) * 2.0f - 1.0f;
    const auto unproject = [&](float ndcZ, math::Vector3& out) {
        const float clip[4] = {ndcX, ndcY, ndcZ, 1.0f};
        float p[4] = {};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                p[j] += clip[i] * inverse.m[i][j];
        // The division by w cannot be skipped under a perspective view, and a w of 0 has no point
        // in the world, so the unprojection fails.
        if (p[3] == 0.0f || !std::isfinite(p[3]))
            return false;
        out = {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
        return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
    };
    math::Vector3 near;
    math::Vector3 far;
    if (!unproject(-1.0f, near) || !unproject(1.0f, far))
        return std::nullopt;
    // The direction is not normalised: it reaches from the near plane (depth -1) to the far plane
    // (depth 1), so origin plus direction is the far point.
    return PointerRay{near, far - near};
}

std::shared_ptr<KeptModelPick> KeepSceneryModelPick(const graphics::Model& model, const math::Matrix4& matrix,
                                                    const math::Matrix4& viewProjection, std::int32_t width,
                                                    std::int32_t height)
{
    // Until its upload finishes the model's 16-bit positions are being written; an animated model's
    // running pose computations are waited for by the build.
    if (model.GetLoadState() != graphics::ModelLoadState::Ready || width <= 0 || height <= 0)
        return nullptr;
    // Shared ownership lets the members of a merged batch use one set of meshes; the set lives as
    // long as a target still points to it.
    auto pick = std::make_shared<KeptModelPick>();
    if (!pick->meshes.Build(model, 0))
        return nullptr;
    // The matrices are copied into the pick, so the test uses this frame's placement even if the
    // object moves on before it runs.
    pick->modelMatrix = matrix;
    pick->viewProjection = viewProjection;
    pick->width = static_cast<float>(width);
    pick->height = static_cast<float>(height);
    return pick;
}

SceneryPickTarget::SceneryPickTarget(std::int8_t kind, std::int32_t level, const math::AABB& box, PickOutline outline)
    : SceneObject(nullptr, kind, level), m_pickKind(kind), m_box(box), m_outline(std::move(outline))
{
    // Reads the member, as the parameter has been moved from. The corners' mean is the centre and
    // the farthest corner sets the radius, so the circle covers the whole outline: corners (0,0),
    // (4,0), (4,2), (0,2) give centre (2,1) and radius about 2.24. An empty outline skips the
    // division.
    for (const std::array<float, 2>& point : m_outline) {
        m_centreX += point[0];
        m_centreY += point[1];
    }
    if (!m_outline.empty()) {
        m_centreX /= static_cast<float>(m_outline.size());
        m_centreY /= static_cast<float>(m_outline.size());
    }
    for (const std::array<float, 2>& point : m_outline)
        m_radius = std::max(m_radius, std::hypot(point[0] - m_centreX, point[1] - m_centreY));
}

void SceneryPickTarget::KeepModelPick(std::shared_ptr<const KeptModelPick> pick, std::int32_t key)
{
    // A key of -1 stands for the whole model; another key must exist as a group in the meshes. If
    // it does not, the target keeps no triangles and TestOcclusion goes by the outline. The answer
    // is worked out before the pointer is moved away.
    const bool kept = pick && (key == -1 || pick->meshes.HasGroup(key));
    modelPick = kept ? std::move(pick) : nullptr;
    modelPickKey = kept ? key : -1;
}

bool SceneryPickTarget::GetScreenShape(ScreenShape& out) const
{
    if (m_outline.empty())
        return false;
    // Clears what the caller's shape held, then gives both ends the same point, which makes the
    // shape a circle. It is a coarse bound; TestOcclusion decides exactly.
    out = {};
    out.x0 = out.x1 = m_centreX;
    out.y0 = out.y1 = m_centreY;
    out.radius = m_radius;
    return true;
}

bool SceneryPickTarget::TestOcclusion(const graphics::OcclusionQuery& query)
{
    // Triangles have the last word when they are kept: a pointer inside the outline but beside the
    // model is then a miss.
    if (modelPick)
        return IsKeptModelPicked(*modelPick, query, modelPickKey);
    const std::array<float, 2> from{query.x0, query.y0};
    if (PickInsideConvex(m_outline.data(), m_outline.size(), from[0], from[1]))
        return true;
    // Only a segment query goes further than its first point. The rest is needed because a segment
    // can end inside the outline, or pass through it with both ends outside, which only the edge
    // test below notices.
    if (query.mode != graphics::OcclusionQuery::kSegment)
        return false;
    const std::array<float, 2> to{query.x1, query.y1};
    if (PickInsideConvex(m_outline.data(), m_outline.size(), to[0], to[1]))
        return true;
    for (std::size_t i = 0; i < m_outline.size(); ++i)
        if (PickSegmentsMeet(from, to, m_outline[i], m_outline[(i + 1) % m_outline.size()]))
            return true;
    return false;
}

game::World* ProgramGameViewWorld::CurrentWorld() const
{
    auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return holder ? holder->GetHolder().GetCurrentWorld() : nullptr;
}

// The result points to a member that the next call or CollectInRect overwrites, so it is for use
// at once. Null means there is no drawn view or no world yet.
const ui::MenuSceneView* ProgramGameViewWorld::GetSceneView()
{
    auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    const render::ViewTransforms* transforms = scene ? scene->GetGameViewTransforms() : nullptr;
    if (!transforms || !CurrentWorld())
        return nullptr;
    // Depth along the view's third column, as the HUD measures it: larger is farther.
    const math::Matrix4& view = transforms->uViewMatrix;
    m_view.viewProjection = transforms->uViewProjMatrix;
    m_view.depthAxis = {view.m[0][2], view.m[1][2], view.m[2][2]};
    m_view.depthOffset = view.m[3][2];
    return &m_view;
}

std::int32_t ProgramGameViewWorld::GetGroundHeight(std::int32_t level, std::int32_t x, std::int32_t z)
{
    game::World* world = CurrentWorld();
    const game::WorldGroundQuery* ground = world ? world->GetGroundQuery() : nullptr;
    std::int32_t height = 0;
    // The lowest 32-bit value stands for a height that is not known, either because there is no
    // world or because its ground is not ready. CollectPiles tests for exactly this value, so the
    // two must change together.
    if (!ground || !ground->GetGroundHeight(height, level, x, z, 0, 0).IsReady())
        return std::numeric_limits<std::int32_t>::min();
    return height;
}

std::int32_t ProgramGameViewWorld::GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    game::World* world = CurrentWorld();
    const game::WorldTileFlags* flags = world ? world->GetTileFlagsQuery() : nullptr;
    return flags ? flags->GetTileFlags(level, tileX, tileZ) : -1;
}

// Caches successes only, so a type that is still loading or failed to load is asked for again at
// the next call. Menu entities keep the returned pointer, so entries must not be removed while
// such entities are in use.
const ui::MenuNpcType* ProgramGameViewWorld::NpcMenuType(std::int32_t definitionId)
{
    if (const auto found = m_npcTypes.find(definitionId); found != m_npcTypes.end())
        return &found->second;
    auto* types = dynamic_cast<config::NpcTypeList*>(PickDefinitionList(m_host, kPickNpcTypeList));
    if (!types)
        return nullptr;
    const LoadResult* status = nullptr;
    const shared_ptr<config::NpcType> type = types->Get(definitionId, &status);
    if (!type || (status && !status->IsReady()))
        return nullptr;
    ui::MenuNpcType menu;
    menu.name = type->name;
    menu.options = type->options;
    menu.hasCursors = !type->optionCursors.empty();
    // Stops at the shorter of the two lists, leaving the remaining cursors at their defaults.
    for (std::size_t i = 0; i < menu.cursors.size() && i < type->optionCursors.size(); ++i)
        menu.cursors[i] = type->optionCursors[i];
    menu.quests = type->questIds;
    menu.level = type->combatLevel;
    return &m_npcTypes.emplace(definitionId, std::move(menu)).first->second;
}

// Unlike the NPC types, refusals are cached too: an empty entry means the id is settled and has no
// menu. AddSceneryTarget uses this as its filter for interactive scenery, so a null here keeps an
// object out of the pick.
const ui::MenuLocType* ProgramGameViewWorld::LocMenuType(std::int32_t definitionId)
{
    if (const auto found = m_locTypes.find(definitionId); found != m_locTypes.end())
        return found->second ? &*found->second : nullptr;
    auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part ? part->GetManager() : nullptr;
    // These cases return before the cache is touched, since definitions that are not loaded yet
    // say nothing final about the id.
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded || definitionId < 0)
        return nullptr;
    const LoadResult* status = nullptr;
    const shared_ptr<config::LocType> type =
        config::FindDefinition<config::LocType>(manager, kPickSceneryTypeList, definitionId, status);
    // Asked again while it loads.
    if (status && status->IsPending())
        return nullptr;
    // The entry is created empty ahead of the checks. A type that is missing, failed or not
    // interactable leaves it so, and later calls answer null without another lookup.
    std::optional<ui::MenuLocType>& kept = m_locTypes[definitionId];
    if (!type || (status && !status->IsReady()) || type->interactable != 1)
        return nullptr;
    ui::MenuLocType& menu = kept.emplace();
    menu.id = definitionId;
    menu.name = type->name;
    menu.options = type->options;
    return &menu;
}

const ui::MenuItemType* ProgramGameViewWorld::FindItemType(std::int32_t itemId)
{
    if (const auto found = m_itemTypes.find(itemId); found != m_itemTypes.end())
        return &found->second;
    auto* items = dynamic_cast<config::ItemTypeList*>(PickDefinitionList(m_host, kItemConfigType));
    const shared_ptr<config::ItemType> item = items && itemId >= 0 ? items->Get(itemId) : shared_ptr<config::ItemType>();
    if (!item)
        return nullptr;
    ui::MenuItemType menu;
    menu.name = item->name;
    // The colour is cut to its low 24 bits, so 0xFF00FF00 becomes 0x00FF00, and no real colour can
    // be mistaken for the -1 that means none.
    menu.nameColour = item->hasNameColour ? static_cast<std::int32_t>(item->nameColour & 0xFFFFFF) : -1;
    menu.groundOptions = item->groundOptions;
    return &m_itemTypes.emplace(itemId, std::move(menu)).first->second;
}

void ProgramGameViewWorld::CollectPiles(std::int32_t level, float x, float y, const math::Matrix4& viewProjection,
                                        std::int32_t width, std::int32_t height,
                                        std::vector<kor::shared_ptr<ui::GameViewEntity>>& out)
{
    ClientGroundItems* items = m_host.GetGroundItems();
    if (!items || width <= 0 || height <= 0)
        return;
    // The mouse counts down from the top edge while projected points count up from the bottom: y =
    // 100 in a height of 600 becomes 500.
    const float pointerUp = static_cast<float>(height) - y;
    // Collects this call's menu entities. It replaces m_piles at the end, which forgets the piles
    // that were not met this time.
    std::unordered_map<std::uint64_t, Kept> kept;
    // The piles offer themselves to the pick: a drawn pile whose models' box covers the pointer is
    // a candidate (the list keeps to its reserved room).
    m_pileCandidates.clear();
    m_pileCandidates.reserve(kPileCandidateRoom);
    for (const auto& [key, pile] : items->map.GetPiles()) {
        if (!pile || key.level != level || pile->GetEntries().empty())
            continue;
        bool candidate = false;
        if (const std::optional<PickOutline> outline =
                ProjectedBoxOutline(pile->GetPickBounds(), viewProjection, width, height);
            outline && outline->size() >= 3)
            candidate = PickInsideConvex(outline->data(), outline->size(), x, pointerUp);
        // The pile appends itself to the list, so growth is how one learns that it was accepted. A
        // pile without a node appends nothing and is left to the tile test.
        const std::size_t listed = m_pileCandidates.size();
        if (graphics::SceneNode* node = pile->GetNode())
            pile->CollectPickCandidate(node->GetWorldTransform(), level, candidate, m_pileCandidates);
        const bool offered = m_pileCandidates.size() > listed;
        const math::Vector3 corner = pile->GetPosition();
        std::array<std::array<float, 2>, 4> quad{};
        bool shown = true;
        // The corners of one tile, 512 units wide, in order around the square, as PickInsideConvex
        // expects.
        const float offsets[4][2] = {{0.0f, 0.0f}, {512.0f, 0.0f}, {512.0f, 512.0f}, {0.0f, 512.0f}};
        float groundY = 0.0f;
        for (std::size_t i = 0; i < 4 && shown; ++i) {
            const float px = corner.x + offsets[i][0];
            const float pz = corner.z + offsets[i][1];
            const std::int32_t ground = GetGroundHeight(level, static_cast<std::int32_t>(px), static_cast<std::int32_t>(pz));
            // Where the ground is not known the pile's own height stands in, so a pile can be
            // found before the ground around it is ready.
            const float gy = ground == std::numeric_limits<std::int32_t>::min() ? corner.y : static_cast<float>(ground);
            groundY += gy * 0.25f;
            const std::array<float, 4> clip = PickClip(viewProjection, {px, gy, pz});
            // A corner behind the eye ends the loop, and the half-filled quad is then left out of
            // the test below.
            shown = clip[3] > 0.0f;
            if (shown)
                quad[i] = {(clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(width),
                           (clip[1] / clip[3] + 1.0f) * 0.5f * static_cast<float>(height)};
        }
        // A pile not drawn yet is found by its tile on the ground.
        if (!offered && (!shown || !PickInsideConvex(quad.data(), quad.size(), x, pointerUp)))
            continue;
        // Level from bit 56, x from bit 28, z in the lowest bits. The key stays unique as long as
        // x and z are each below 2^28; larger values would run into the neighbouring field.
        const std::uint64_t packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.level)) << 56) ^
                                     (static_cast<std::uint64_t>(key.x) << 28) ^ key.z;
        Kept entry = m_piles[packed];
        // The menu entity is reused while the same pile lies under the key; otherwise a new one is
        // made, so a menu still holding the old one does not see it turn into another pile.
        if (entry.source != pile.Get() || !entry.entity) {
            entry.source = pile.Get();
            auto highlighted = kor::MakeShared<HighlightedMenuEntity>(m_host);
            highlighted->target = shared_ptr<game::Entity>(pile);
            entry.entity = std::move(highlighted);
        }
        ui::GameViewEntity& entity = *entry.entity;
        entity.kind = 3;
        // Adds half a tile to the corner, so the entity sits in the tile's middle.
        entity.x = corner.x + 256.0f;
        entity.y = groundY;
        entity.z = corner.z + 256.0f;
        entity.level = level;
        // Refilled on each call, as items can be added to or taken from a pile whose menu entity
        // lives on.
        entity.items.clear();
        for (const game::GroundItemPile::Entry& item : pile->GetEntries())
            entity.items.push_back(item.itemId);
        out.push_back(entry.entity);
        kept.emplace(packed, std::move(entry));
    }
    // Only the piles under the pointer keep their menu entities.
    m_piles = std::move(kept);
    // Lets go of the candidates at once; the vector keeps its room for the next call.
    m_pileCandidates.clear();
}

// The caller's argument is not used. The highlight is set from the host's own frame tick plus one,
// which carries it into the next frame. A target that has gone fails the lock and is skipped.
void HighlightedMenuEntity::MarkHovered(std::uint32_t)
{
    if (const shared_ptr<game::Entity> entity = target.Lock())
        entity->HoverHighlight(HighlightFrameOf(&m_host).tick + 1);
}

// The same timing and the same weak handle as for the hover, but the entity flashes.
void HighlightedMenuEntity::MarkChosen(std::uint32_t)
{
    if (const shared_ptr<game::Entity> entity = target.Lock())
        entity->FlashHighlight(HighlightFrameOf(&m_host).tick + 1);
}

void ProgramGameViewWorld::KeepHighlightTarget(Kept& kept, const shared_ptr<game::SceneObject>& handle)
{
    auto* highlighted = dynamic_cast<HighlightedMenuEntity*>(kept.entity.Get());
    auto* entity = dynamic_cast<game::Entity*>(handle.Get());
    // Builds a handle that shares the ownership of the scene object but points at its Entity part,
    // reached by the cast. If either cast fails the old target stays.
    if (highlighted && entity)
        highlighted->target = shared_ptr<game::Entity>(handle, entity);
}

ProgramGameViewWorld::Kept& ProgramGameViewWorld::KeepMovingEntity(std::unordered_map<std::int32_t, Kept>& kept,
                                                                   game::PathingEntity& source, std::int32_t kind)
{
    Kept& slot = kept[source.GetIndex()];
    // The address is compared as well as the index, because an index can pass to another entity. A
    // new menu entity is then made, and a menu that holds the old one keeps what it showed.
    if (slot.source != &source || !slot.entity) {
        slot.source = &source;
        slot.entity = kor::MakeShared<HighlightedMenuEntity>(m_host);
    }
    // Position, size and level are written on every call, so a reused entity follows its source.
    // The returned reference holds until the map's entry is erased.
    ui::GameViewEntity& entity = *slot.entity;
    const math::Vector3 position = source.GetPosition();
    entity.kind = kind;
    entity.x = position.x;
    entity.y = position.y;
    entity.z = position.z;
    entity.size = source.GetSize();
    entity.level = source.GetCurrentPosition().level;
    entity.index = source.GetIndex();
    return slot;
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::NpcEntity(game::Npc& npc,
                                                                 const shared_ptr<game::SceneObject>& handle)
{
    auto* client = dynamic_cast<ClientNpc*>(&npc);
    // The definition id is read only once the NPC is bound to a definition. Until then the type is
    // null, and the name and level below do without it.
    const ui::MenuNpcType* type = client && client->IsDefinitionBound() ? NpcMenuType(client->GetDefinitionId()) : nullptr;
    Kept& kept = KeepMovingEntity(m_npcs, npc, 1);
    KeepHighlightTarget(kept, handle);
    ui::GameViewEntity& entity = *kept.entity;
    entity.npc = type;
    // The NPC's own name wins over the type's; with neither the name is empty.
    entity.name = !npc.displayName.empty() ? npc.displayName : type ? type->name : std::string();
    // The same order for the level, with negative meaning not set: own -1 and type 28 gives 28,
    // while own -1 and type -1 gives 0.
    entity.combatLevel = npc.combatLevel >= 0 ? npc.combatLevel : type ? std::max(type->level, 0) : 0;
    return kept.entity;
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::PlayerEntity(game::Player& player,
                                                                    const shared_ptr<game::SceneObject>& handle)
{
    Kept& kept = KeepMovingEntity(m_players, player, 2);
    KeepHighlightTarget(kept, handle);
    ui::GameViewEntity& entity = *kept.entity;
    entity.name = player.GetDisplayName();
    entity.combatLevel = player.combatLevel;
    entity.combatLevelExtra = player.levelWithBonus;
    entity.range = player.levelRange;
    entity.skillTotal = player.skillTotal;
    entity.team = player.team;
    return kept.entity;
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::SceneryMenuEntity(const SceneryPickTarget& target)
{
    const ui::MenuLocType* type = LocMenuType(target.definitionId);
    if (!type)
        return {};
    // A batch member takes the menu's hover and choice as its instance's highlight.
    auto entity = kor::MakeShared<HighlightedMenuEntity>(m_host);
    entity->target = target.highlightTarget;
    const math::Vector3 centre = target.GetBox().Centre();
    entity->kind = target.GetKind();
    entity->x = centre.x;
    entity->y = centre.y;
    entity->z = centre.z;
    // Scenery is ordered by the middle of its box, as it has no single standing point like an NPC.
    entity->sortByBounds = true;
    entity->boundsCentre = {centre.x, centre.y, centre.z};
    entity->level = target.GetLevel();
    entity->tileX = target.tileX;
    entity->tileZ = target.tileZ;
    entity->loc = type;
    entity->name = type->name;
    return entity;
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::GetLocalPlayer()
{
    game::PlayerList* players = PlayerListOf(m_host);
    const shared_ptr<game::Player> local = players ? players->Find(LocalPlayerIndexOf(m_host)) : shared_ptr<game::Player>();
    return local ? PlayerEntity(*local, local) : kor::shared_ptr<ui::GameViewEntity>();
}

kor::shared_ptr<ui::GameViewEntity> ProgramGameViewWorld::GetNpcAt(std::size_t position)
{
    auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    if (!part)
        return {};
    game::NpcList& list = part->GetNpcList();
    const std::span<const std::int32_t> local = list.GetLocalIndexes();
    // Positions count the NPCs present, in list order.
    std::size_t present = 0;
    for (const std::int32_t index : local)
        if (const shared_ptr<game::Npc> npc = list.Find(index))
            if (present++ == position)
                return NpcEntity(*npc, npc);
    return {};
}

void ProgramGameViewWorld::ForEachPlayer(const std::function<void(const kor::shared_ptr<ui::GameViewEntity>&)>& visit)
{
    game::PlayerList* players = PlayerListOf(m_host);
    if (!players)
        return;
    for (const std::int32_t index : players->GetActive())
        if (const shared_ptr<game::Player> player = players->Find(index))
            visit(PlayerEntity(*player, player));
}

void ProgramGameViewWorld::KeepFrameShapes(game::World& world, std::int32_t width, std::int32_t height)
{
    // This list belongs to the world and is what the query searches. It is rebuilt from nothing
    // here, so leftovers of an earlier call cannot be picked.
    std::vector<shared_ptr<game::SceneObject>>& frame = world.GetFrameObjects();
    frame.clear();
    const auto keep = [&](const shared_ptr<game::SceneObject>& object, game::PathingEntity& entity,
                          KeptPickShape& kept, MovingEntityModel& model) {
        // Uses m_projection and m_view, which CollectInRect sets beforehand. An entity without a
        // shape this frame is left off the list.
        if (KeepMovingEntityPick(entity, kept, model, m_projection, m_view.viewProjection, width, height))
            frame.push_back(object);
    };
    if (auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap)) {
        game::NpcList& list = part->GetNpcList();
        for (const std::int32_t index : list.GetLocalIndexes())
            if (const shared_ptr<game::Npc> npc = list.Find(index))
                if (auto* client = dynamic_cast<ClientNpc*>(npc.Get()))
                    keep(npc, *npc, *client, client->GetModel());
    }
    if (game::PlayerList* players = PlayerListOf(m_host)) {
        for (const std::int32_t index : players->GetActive())
            if (const shared_ptr<game::Player> player = players->Find(index))
                if (auto* client = dynamic_cast<ClientPlayer*>(player.Get()))
                    keep(player, *player, *client, client->GetModel());
    }
    KeepSceneryTargets(world, width, height);
}

SceneryPickTarget* ProgramGameViewWorld::AddSceneryTarget(std::int8_t kind, std::int32_t level,
                                                          std::int32_t definitionId, std::int32_t tileX,
                                                          std::int32_t tileZ, const math::AABB& box,
                                                          std::int32_t width, std::int32_t height)
{
    // Tested before the projection, so scenery without a menu is turned away without work on its
    // box.
    if (!LocMenuType(definitionId))
        return nullptr;
    std::optional<PickOutline> outline = ProjectedBoxOutline(box, m_view.viewProjection, width, height);
    if (!outline || outline->size() < 3)
        return nullptr;
    const shared_ptr<SceneryPickTarget> target = MakeShared<SceneryPickTarget>(kind, level, box, std::move(*outline));
    target->definitionId = definitionId;
    target->tileX = tileX;
    target->tileZ = tileZ;
    // The list takes the ownership, so the raw pointer returned is good until m_sceneryTargets is
    // next cleared.
    m_sceneryTargets.push_back(target);
    return target.Get();
}

void ProgramGameViewWorld::KeepSceneryTargets(game::World& world, std::int32_t width, std::int32_t height)
{
    m_sceneryTargets.clear();
    // The frame's scenery pick candidates: the shown interactive members of the groups and the
    // drawn interactive objects whose box shows on the screen, as many as the list holds.
    std::vector<shared_ptr<game::Entity>> candidates;
    candidates.reserve(kSceneryPickCandidates);
    math::AABB box;
    const auto onScreen = [&](const math::AABB& tested) {
        // Remembers the box tested last, and that is a needed side effect: AddSceneryTarget is
        // later given this variable.
        box = tested;
        if (box.IsEmpty())
            return false;
        const std::optional<PickOutline> outline = ProjectedBoxOutline(box, m_view.viewProjection, width, height);
        return outline && outline->size() >= 3;
    };
    const auto instanceOnScreen = [&](graphics::SceneNode& node) {
        // An empty box is passed on without the transform, and onScreen turns it away.
        math::AABB local = node.GetLocalBounds();
        if (!local.IsEmpty())
            local.Transform(node.GetWorldTransform());
        return onScreen(local);
    };
    std::vector<graphics::SceneNode*> nodes;
    if (graphics::SceneNode* root = world.GetRootNode())
        nodes.push_back(root);
    // Walks the whole node tree with its own stack instead of recursion. Children are pushed
    // before the node's owner is looked at, so each continue further down skips one object and not
    // what hangs below it.
    while (!nodes.empty()) {
        graphics::SceneNode* node = nodes.back();
        nodes.pop_back();
        for (graphics::SceneNode* child : node->GetChildren())
            if (child)
                nodes.push_back(child);
        graphics::SceneNodeOwner* owner = node->GetOwner();
        // Marks where this node's candidates begin, so that those of earlier nodes are left alone.
        const std::size_t before = candidates.size();
        if (auto* group = dynamic_cast<game::SceneryBatchGroup*>(owner)) {
            // Each member is near the pointer where its instance's box, turned and placed with its
            // node, shows, and under it only on its own triangles of the merged model, which the
            // group's node places (read once for all its members).
            group->CollectPickCandidates(-1, instanceOnScreen, candidates);
            std::shared_ptr<const KeptModelPick> merged;
            // The merged triangles are read only if at least one member was accepted, as that read
            // is the costly part. If it fails, the members are still picked by their outlines.
            if (candidates.size() > before)
                if (const auto* model = dynamic_cast<const graphics::Model*>(group->GetMergedModel().Get()))
                    merged = KeepSceneryModelPick(*model, node->GetWorldTransform(), m_view.viewProjection, width,
                                                  height);
            for (std::size_t i = before; i < candidates.size(); ++i) {
                auto* instance = static_cast<game::SceneryInstanceEntity*>(candidates[i].Get());
                // Called again for its side effect alone: after the collection the box variable
                // holds whichever member was tested last, and this sets it to the box of the
                // current one.
                instanceOnScreen(*instance->GetNode());
                if (SceneryPickTarget* target =
                        AddSceneryTarget(12, instance->GetLevel(), instance->GetDefinitionId(), instance->GetTileX(),
                                         instance->GetTileZ(), box, width, height)) {
                    target->highlightTarget = candidates[i];
                    // The member's key limits the test to its own triangles, so the pointer on one
                    // member does not pick its neighbours in the same merged model.
                    target->KeepModelPick(merged, static_cast<std::int32_t>(instance->GetKey()));
                }
            }
        } else if (auto* scenery = dynamic_cast<game::SceneryEntity*>(owner)) {
            // An object is picked where its drawn model stands.
            if (scenery->IsHidden())
                continue;
            // A model that has finished loading is picked by its triangles in the query's precise
            // test, an animated one as posed for the frame. They are gathered only for an
            // interactive object whose box shows on the screen.
            std::shared_ptr<KeptModelPick> pick;
            bool posed = false;
            const auto keepTriangles = [&] {
                const graphics::Model* shown = scenery->GetDrawnModel();
                if (!shown)
                    return false;
                // Noted when the triangles are read, so the flag describes the pose that was kept.
                // CollectInRect uses it for the log.
                posed = shown->animationPrepared;
                pick = KeepSceneryModelPick(*shown, scenery->GetDrawTransform(), m_view.viewProjection, width, height);
                return pick != nullptr;
            };
            const auto drawnOnScreen = [&](graphics::SceneNode&) {
                const graphics::Model* model = scenery->GetDrawnModel();
                // The drawn model's own bounds are used rather than the node's, and moved by the
                // draw transform, so the box fits what is on the screen. onScreen comes first in
                // the chain below, which spares objects outside the view the reading of triangles
                // and the ray test. With neither triangles nor a ray the box alone decides.
                math::AABB drawn{{model->boundsMin[0], model->boundsMin[1], model->boundsMin[2]},
                                 {model->boundsMax[0], model->boundsMax[1], model->boundsMax[2]}};
                if (!drawn.IsEmpty())
                    drawn.Transform(scenery->GetDrawTransform());
                // Without its triangles it is under the pointer only where its ray meets the model.
                return onScreen(drawn) &&
                       (keepTriangles() || !m_pointerRay ||
                        scenery->HitTestRay(m_pointerRay->origin, m_pointerRay->direction, 1, -1, false) ==
                            graphics::SceneNodeOwner::kHitStatus);
            };
            scenery->CollectPickCandidate(-1, drawnOnScreen, candidates);
            if (candidates.size() <= before)
                continue;
            // The box is still this object's, as drawnOnScreen was the last to set it and one
            // object offers one candidate.
            SceneryPickTarget* target =
                AddSceneryTarget(0, scenery->GetPlacement().level, scenery->GetDefinitionId(),
                                 scenery->GetWorldTileX(), scenery->GetWorldTileZ(), box, width, height);
            if (target && pick) {
                // Set directly, without KeepModelPick's check of a key, because a single object is
                // picked by its whole model.
                target->modelPick = std::move(pick);
                target->posedModelPick = posed;
            }
        }
    }
    std::vector<shared_ptr<game::SceneObject>>& frame = world.GetFrameObjects();
    // The frame list shares the targets with m_sceneryTargets, so both have to be cleared to
    // release them; CollectInRect does so after the query.
    for (const shared_ptr<SceneryPickTarget>& target : m_sceneryTargets)
        frame.push_back(target);
}

void ProgramGameViewWorld::LogUnderPointer(const std::vector<kor::shared_ptr<ui::GameViewEntity>>& found)
{
    std::string line;
    for (const kor::shared_ptr<ui::GameViewEntity>& entity : found) {
        line += line.empty() ? "" : ", ";
        if (entity->kind == 3)
            line += "ground items on tile (" + std::to_string(static_cast<std::int32_t>(entity->x) / 512) + ", " +
                    std::to_string(static_cast<std::int32_t>(entity->z) / 512) + ")";
        else if (entity->kind == 0 || entity->kind == 12)
            line += "scenery " + std::to_string(entity->GetDefinitionId()) + " \"" + entity->name + "\" on tile (" +
                    std::to_string(entity->tileX) + ", " + std::to_string(entity->tileZ) + ")";
        else
            line += std::string(entity->kind == 1 ? "npc " : "player ") + std::to_string(entity->index) + " \"" +
                    entity->name + "\"";
    }
    // Compared with the last text, so a resting pointer writes one line and not one per call.
    if (line == m_underPointer)
        return;
    m_underPointer = line;
    core::Logger::Get().Write("game view: under the pointer: " + (line.empty() ? std::string("nothing") : line),
                              kLogInfo);
}

void ProgramGameViewWorld::CollectInRect(std::uint32_t tick, const ui::MenuSceneView& view, std::int32_t mouseX,
                                         std::int32_t mouseY, std::int32_t width, std::int32_t height,
                                         std::vector<kor::shared_ptr<ui::GameViewEntity>>& out)
{
    // The client-wide switch decides how the query spreads.
    game::WorldObjectQuery::SetSingleThread(OptionSwitches::Get().singleThread.load());
    game::World* world = CurrentWorld();
    if (!world || width <= 0 || height <= 0)
        return;
    // The view, the projection and the ray are stored before KeepFrameShapes, whose helpers read
    // them from the members and are not passed them.
    m_view = view;
    auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    const render::ViewTransforms* transforms = scene ? scene->GetGameViewTransforms() : nullptr;
    const math::Matrix4 cameraRows = transforms ? transforms->uViewMatrix : math::Matrix4{};
    m_projection = transforms ? transforms->uProjectionMatrix : math::Matrix4{};
    // The pointer's y is turned to count from the bottom edge, which is the direction PointerRayOf
    // works in.
    m_pointerRay = PointerRayOf(view.viewProjection, static_cast<float>(mouseX), static_cast<float>(height - mouseY),
                                width, height);
    KeepFrameShapes(*world, width, height);
    // The ray serves only the gathering of scenery and would be out of date for the next frame.
    m_pointerRay.reset();
    m_picked.clear();
    // The frame list has to be complete by now. Handles to the picked objects go into m_picked,
    // which keeps them alive through the clearing further down.
    game::WorldObjectQuery::CollectInRect(m_picked, tick, *world, mouseX, mouseY, 0, width, height,
                                          {0, 0, width, height}, cameraRows, game::WorldObjectQuery::GetPool());
    // The first NPC or player picked on its model's triangles is logged.
    for (const shared_ptr<game::SceneObject>& object : m_picked) {
        auto* kept = dynamic_cast<KeptPickShape*>(object.Get());
        auto* entity = dynamic_cast<game::PathingEntity*>(object.Get());
        // HasModelPick has to be asked here, before the shapes are taken off the entities below.
        if (m_trianglePickLogged || !kept || !entity || !kept->HasModelPick())
            continue;
        m_trianglePickLogged = true;
        core::Logger::Get().Write("game view: " + std::string(dynamic_cast<game::Npc*>(entity) ? "npc " : "player ") +
                                      std::to_string(entity->GetIndex()) + " picked on its model's triangles",
                                  kLogInfo);
    }
    // So are the first batch member and the first animated object picked on their triangles.
    for (const shared_ptr<game::SceneObject>& object : m_picked) {
        auto* scenery = dynamic_cast<SceneryPickTarget*>(object.Get());
        if (!scenery || !scenery->modelPick)
            continue;
        // Refers to the flag of the matching kind, so members of a batch (kind 12) and single
        // objects are each logged once. A single object that is not animated is passed over and
        // does not use up the flag.
        bool& logged = scenery->GetKind() == 12 ? m_memberPickLogged : m_posedSceneryPickLogged;
        if (logged || (scenery->GetKind() != 12 && !scenery->posedModelPick))
            continue;
        logged = true;
        core::Logger::Get().Write("game view: scenery " + std::to_string(scenery->definitionId) + " on tile (" +
                                      std::to_string(scenery->tileX) + ", " + std::to_string(scenery->tileZ) +
                                      (scenery->GetKind() == 12 ? "), a member of a merged batch, picked on its own "
                                                                  "triangles of the batch's model"
                                                                : "), animated, picked on its posed model's triangles"),
                                  kLogInfo);
    }
    // The shapes hold for this query only: the entities move on, and the frame list must not keep
    // an entity that leaves the lists.
    for (const shared_ptr<game::SceneObject>& object : world->GetFrameObjects())
        if (auto* kept = dynamic_cast<KeptPickShape*>(object.Get()))
            kept->KeepPickShape(std::nullopt);
    world->GetFrameObjects().clear();
    // Picked targets survive this, because m_picked still shares them and the loop below reads
    // them.
    m_sceneryTargets.clear();
    for (const shared_ptr<game::SceneObject>& object : m_picked) {
        kor::shared_ptr<ui::GameViewEntity> entity;
        if (auto* npc = dynamic_cast<game::Npc*>(object.Get()))
            entity = NpcEntity(*npc, object);
        else if (auto* player = dynamic_cast<game::Player*>(object.Get()))
            entity = PlayerEntity(*player, object);
        else if (auto* scenery = dynamic_cast<SceneryPickTarget*>(object.Get()))
            entity = SceneryMenuEntity(*scenery);
        // Scenery without a menu type yields no entity, and such a pick is dropped. The order of
        // the picks is kept in the result.
        if (entity)
            out.push_back(std::move(entity));
    }
    // Releases the picked objects, including the last handles to the scenery targets.
    m_picked.clear();
    // Piles are looked for on the local player's level only, so without a local player there are
    // none. The mouse y is passed as it is, since CollectPiles turns it over itself.
    if (const kor::shared_ptr<ui::GameViewEntity> local = GetLocalPlayer())
        CollectPiles(local->level, static_cast<float>(mouseX), static_cast<float>(mouseY), view.viewProjection, width,
                     height, out);
    LogUnderPointer(out);
    // Entities that left the lists let go of their menu entities.
    const auto drop = [](std::unordered_map<std::int32_t, Kept>& kept, auto&& present) {
        // Erasing returns the next element, so the loop goes on without using a removed iterator.
        for (auto it = kept.begin(); it != kept.end();)
            it = present(it->first, it->second.source) ? std::next(it) : kept.erase(it);
    };
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    // An entry stays only if the list still holds the very same object under its index. An index
    // that is empty or has passed to another NPC fails the comparison, and with no list at all the
    // whole map is emptied.
    drop(m_npcs, [npcs](std::int32_t index, const game::SceneObject* source) {
        return npcs && npcs->GetNpcList().Find(index).Get() == source;
    });
    game::PlayerList* players = PlayerListOf(m_host);
    drop(m_players, [players](std::int32_t index, const game::SceneObject* source) {
        return players && players->Find(index).Get() == source;
    });
}

}  // namespace kor
