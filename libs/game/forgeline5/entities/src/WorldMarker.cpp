/*
 * Places markers on the ground or on an entity, tints and scales them by their target, and draws
 * them as a scene model, a pulsing screen icon or both. The list creates markers under the current
 * world's root node and owns them; Update then makes each follow its target. Removal takes two
 * steps: a marker starts to fade out, and RemoveFaded destroys it later. MoveTo uses Match to find
 * out whether a marker already serves a request. Positions use 512 units to a tile.
 */
#include "game/forgeline5/entities/WorldMarker.h"

#include "game/forgeline5/entities/PlacedNode.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/ui/gui/GuiCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kor::game {

using graphics::SceneNode;

namespace {

constexpr std::uint64_t kFadeInMs = 100;
constexpr std::uint64_t kFadeOutMs = 200;
constexpr std::uint64_t kFirstPulseMs = 375;
constexpr std::uint64_t kPulseMs = 750;
constexpr std::int32_t kMatchHeight = 1049;

// The kind code Match compares with a request's.
std::int32_t TargetCode(const Entity* target)
{
    if (!target)
        return 0;
    switch (static_cast<EntityKind>(target->GetKind())) {
    case EntityKind::Scenery:
    case EntityKind::SceneryGroup:
    case EntityKind::SceneryContainer:
    case EntityKind::SceneryGroupInstance:
        return 1;
    case EntityKind::GroundItemPile:
        return 2;
    case EntityKind::Npc:
        return 3;
    case EntityKind::Player:
        return 4;
    default:
        return 0;
    }
}

// Drops the fraction towards zero, as the integer division in Match does, so both sides agree on a
// tile: 1300 gives 2, and -100 gives 0, not -1.
std::int32_t TruncatedTile(float fine) { return static_cast<std::int32_t>(fine / 512.0f); }

// The target's local box, when its node has one.
const math::AABB* BoxOf(const Entity& target)
{
    const SceneNode* node = target.GetNode();
    return node && node->HasFlag(SceneNode::kHasBounds) ? &node->GetLocalBounds() : nullptr;
}

}  // namespace

// The fade rises from 0 to 1 in 100 ms. The pulse starts halfway and falls to 0 in 375 ms, half
// the time of a full swing.
WorldMarker::WorldMarker(WorldMarkerEnvironment& environment, SceneNode* node, shared_ptr<WorldServices> world,
                         std::int32_t level, std::uint64_t now)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::Marker), level),
      m_environment(&environment),
      m_fade{now, 0.0f, now + kFadeInMs, 1.0f},
      m_pulse{now, 0.5f, now + kFirstPulseMs, 0.0f}
{
}

bool WorldMarker::CanDraw(const graphics::DrawContext&) const { return m_node && m_node->GetParent(); }

void WorldMarker::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                     graphics::CollectNode*, const graphics::RenderList& list,
                                     graphics::EffectRegistry& registry)
{
    if (!m_model || !m_node || !m_node->GetParent())
        return;
    // Only the upper 3x3 of this copy is scaled, so the marker grows about its own position. The
    // node's transform stays unscaled, which is why Update scales the bounds itself.
    math::Matrix4 world = m_node->GetWorldTransform();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            world.m[row][column] *= m_scale;
    m_model->Submit(world, tables, renderer, list, registry);
}

void WorldMarker::SetPosition(const math::Vector3& point)
{
    // With no owner world or no loaded terrain, the point keeps its own y.
    if (!GetOwnerWorld() || !m_environment->IsTerrainLoadedAt(point.x, point.z)) {
        Entity::SetPosition(point);
        return;
    }
    auto height = static_cast<float>(m_environment->GetGroundHeight(m_level, point.x, point.z));
    if (m_target) {
        const float targetY = m_target->GetPosition().y;
        const math::AABB* box = BoxOf(*m_target);
        const float middle = box ? (box->min.y + box->max.y) * 0.5f : 0.0f;
        const float top = box ? box->max.y : 0.0f;
        // With a target at y 1000 and a box from 0 to 400, ground at 900 becomes 1000, ground at
        // 1100 stays, and ground at 1300, above the middle at 1200, becomes the top at 1400.
        // Without a box, the target's y replaces a different ground height.
        if (height < targetY) {
            height = targetY;
            m_heightFromTarget = true;
        } else if (height > targetY + middle) {
            height = targetY + top;
            m_heightFromTarget = true;
        }
    }
    Entity::SetPosition({point.x, height + kHeightAboveGround, point.z});
}

void WorldMarker::Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&)
{
    if (m_node && !m_node->GetParent()) {
        shared_ptr<WorldServices> world = m_environment->GetCurrentWorld();
        if (world && world->GetRootNode() && world != GetOwnerWorld())
            world->GetRootNode()->AddChild(m_node);
    }
    if (m_model) {
        // Must come before the box is scaled. The target's bounds are read anew here, as its node
        // may gain them after SetTarget.
        UpdateScale();
        // The view culls the node by the box of the model as it is drawn.
        math::AABB box = m_model->GetLocalBounds();
        if (!box.IsEmpty()) {
            box.min = box.min * m_scale;
            box.max = box.max * m_scale;
        }
        GiveNodeBounds(m_node, box);
    }
    if (m_target) {
        math::Vector3 at = m_target->GetPosition();
        // A pile's position is its tile's corner; the marker stands on the centre.
        if (m_target->GetKind() == static_cast<std::int8_t>(EntityKind::GroundItemPile)) {
            at.x += 256.0f;
            at.z += 256.0f;
        }
        SetPosition(at);
    }
}

// Returns 0 for no match, 1 when only the height is off and 2 for a full match. The low half of
// request is the kind code and the high half the NPC index: (7 << 32) | 3 asks for NPC 7. A
// request of -1 has kind code -1, which TargetCode never returns, so it matches nothing.
std::int32_t WorldMarker::Match(const MarkerCoordinate& first, const MarkerCoordinate& second, std::int64_t request)
{
    const auto kindCode = static_cast<std::int32_t>(request & 0xffffffff);
    const auto npcIndex = static_cast<std::int32_t>(request >> 32);
    const Entity* target = m_target.Get();
    const std::int32_t code = TargetCode(target);
    if (code != kindCode)
        return 0;
    // An NPC is matched by index wherever it stands. The result is never 1, so MoveTo never
    // replaces such a marker.
    if (code == 3)
        return target->GetEntityRef().index == npcIndex ? 2 : 0;

    // Only the tile and level come from second; the height test below uses first for every request
    // that gets there.
    const MarkerCoordinate& at = kindCode != 0 ? second : first;
    const std::int32_t tileX = at.x / 512;
    const std::int32_t tileZ = at.z / 512;
    const math::Vector3 own = GetPosition();
    if (target && (target->GetKind() == static_cast<std::int8_t>(EntityKind::Scenery) ||
                   target->GetKind() == static_cast<std::int8_t>(EntityKind::SceneryGroupInstance))) {
        const math::Vector3 there = target->GetPosition();
        if (target->GetLevel() != at.level || TruncatedTile(there.x) != tileX || TruncatedTile(there.z) != tileZ)
            return 0;
    } else {
        // The difference must stay below reach: up to 2 tiles with a target, the same tile without
        // one. SceneryGroup and SceneryContainer targets also come here, although they share code
        // 1 with the exact-tile kinds above.
        const std::int32_t reach = target ? 3 : 1;
        if (std::abs(TruncatedTile(own.x) - tileX) >= reach || std::abs(TruncatedTile(own.z) - tileZ) >= reach)
            return 0;
    }
    if (kindCode != 0 && m_level != second.level)
        return 0;
    const auto ground = static_cast<float>(
        m_environment->GetGroundHeight(first.level, static_cast<float>(first.x), static_cast<float>(first.z)));
    return std::fabs(ground - own.y) <= static_cast<float>(kMatchHeight) ? 2 : 1;
}

// A null target is ignored, so this cannot detach a marker. The position follows at the next
// Update.
void WorldMarker::SetTarget(shared_ptr<Entity> target)
{
    if (!target || target == m_target)
        return;
    m_heightFromTarget = false;
    m_target = std::move(target);
    UpdateColour();
    UpdateScale();
}

void WorldMarker::StartFadeOut(std::uint64_t now)
{
    // A second call must not restart the 200 ms, or repeated FadeOutAll calls would stretch the
    // fade.
    if (m_fadingOut)
        return;
    m_fadingOut = true;
    // Continues from the present value to avoid a jump: 50 ms into the fade-in, it runs from 0.5
    // down to 0.
    m_fade = {now, GetFade(now), now + kFadeOutMs, 0.0f};
}

float WorldMarker::GetFade(std::uint64_t now) const { return math::LerpOverTime(m_fade, now); }

void WorldMarker::UpdateScale()
{
    m_scale = 1.0f;
    if (!m_target)
        return;
    const math::AABB* box = BoxOf(*m_target);
    if (!box)
        return;
    // The shorter side in tiles sets the scale, at least 1, and a clearly oblong box adds a
    // quarter. A box of 1024 by 2048 gives 2 and 4, so 2 * 1.25 = 2.5. A side of 0 skips the
    // ratios, which would divide by zero.
    const float a = (box->max.z - box->min.z) / 512.0f;
    const float b = (box->max.x - box->min.x) / 512.0f;
    m_scale = std::max(std::min(a, b), 1.0f);
    if (a > 0.0f && b > 0.0f && (b / a > 1.5f || a / b > 1.5f))
        m_scale *= 1.25f;
}

void WorldMarker::UpdateColour()
{
    // The default for no target and for kinds not listed below, such as players.
    std::int32_t r = 240, g = 224, b = 133;
    if (m_target) {
        switch (static_cast<EntityKind>(m_target->GetKind())) {
        case EntityKind::Scenery:
        case EntityKind::SceneryGroupInstance:
            r = 19, g = 232, b = 220;
            break;
        case EntityKind::Npc:
            r = 240, g = 200, b = 0;
            break;
        case EntityKind::GroundItemPile:
            r = 224, g = 166, b = 90;
            break;
        default:
            break;
        }
    }
    m_tint = {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
}

IconRect WorldMarker::PlaceIcon(float screenX, float screenY, std::int32_t frameWidth, std::int32_t frameHeight,
                                std::uint64_t now)
{
    const float t = math::SmoothStepOverTime(m_pulse, now);
    // At either end the pulse turns round, starting from now, so each call can change m_pulse and
    // the swing advances only while the icon is drawn.
    if (t >= 1.0f)
        m_pulse = {now, t, now + kPulseMs, 0.0f};
    else if (t <= 0.0f)
        m_pulse = {now, t, now + kPulseMs, 1.0f};
    // 0.9f lies slightly below 0.9 and the second constant makes up for it, so the factor is
    // exactly 1 at t = 1. A 40 by 40 icon at (100, 100) then has its left at 80 and its top at 72,
    // raised by 8.
    const float factor = 0.9f + t * 0.100000024f;
    const float width = static_cast<float>(frameWidth) * factor;
    const float height = static_cast<float>(frameHeight) * factor;
    IconRect rect;
    rect.left = static_cast<std::int32_t>(screenX - width / 2.0f);
    rect.top = static_cast<std::int32_t>(screenY - t * 8.0f - height / 2.0f);
    rect.right = rect.left + static_cast<std::int32_t>(width);
    rect.bottom = rect.top + static_cast<std::int32_t>(height);
    return rect;
}

bool WorldMarker::DrawIcon(graphics::GuiCanvas& canvas, float screenX, float screenY, std::uint64_t now)
{
    if (!m_icon)
        return false;
    const graphics::SpriteRef sprite = m_icon->GetSprite();
    const std::int32_t width = m_icon->GetFrameWidth();
    const std::int32_t height = m_icon->GetFrameHeight();
    if (!sprite || width <= 0 || height <= 0)
        return false;
    const IconRect rect = PlaceIcon(screenX, screenY, width, height, now);
    // Alpha is the colour's low byte, and the clamp keeps it within that byte: a fade of 0.5 gives
    // 127.
    const auto alpha = static_cast<std::uint32_t>(std::clamp(GetFade(now), 0.0f, 1.0f) * 255.0f);
    constexpr std::int32_t kAlphaBlend = 1;
    canvas.DrawSprite(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0xFFFFFF00u | alpha, sprite,
                      kAlphaBlend);
    return true;
}

WorldMarkerList::WorldMarkerList(WorldMarkerEnvironment& environment) : m_environment(environment)
{
    m_markers.reserve(5);
}

WorldMarkerList::~WorldMarkerList()
{
    m_model.Reset();
    m_icon.Reset();
    m_markers.clear();
}

WorldMarker* WorldMarkerList::Create(const MarkerCoordinate& at, shared_ptr<Entity> target, std::int64_t request)
{
    shared_ptr<WorldServices> world = m_environment.GetCurrentWorld();
    if (!world || (!m_icon && !m_model))
        return nullptr;
    // Needs world before it is moved into the marker below.
    SceneNode* node = CreateNodeUnder(world->GetRootNode(), 1);
    if (!node)
        return nullptr;
    auto marker = std::make_unique<WorldMarker>(m_environment, node, std::move(world), at.level, m_environment.NowMs());
    node->SetOwner(marker.get());
    // No target is set yet, so this height can come only from the ground or from the given y.
    marker->SetPosition({static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)});
    if (request == -1 && m_icon)
        marker->SetIcon(m_icon);
    if (m_model && m_model->IsDecoded()) {
        marker->SetModel(m_model->Copy());
        // SetTarget returns early for a null target, so the tint has to be set here for markers
        // without one.
        marker->UpdateColour();
    }
    marker->SetTarget(std::move(target));
    m_markers.push_back(std::move(marker));
    // The list keeps ownership; the pointer is valid until RemoveFaded or Reset destroys the
    // marker.
    return m_markers.back().get();
}

void WorldMarkerList::FadeOutAll()
{
    const std::uint64_t now = m_environment.NowMs();
    for (auto& marker : m_markers)
        marker->StartFadeOut(now);
}

bool WorldMarkerList::MoveTo(const MarkerCoordinate& first, const MarkerCoordinate& second, std::int64_t request)
{
    if (!m_enabled || m_markers.empty())
        return false;
    for (std::size_t i = 0; i < m_markers.size(); ++i) {
        WorldMarker& marker = *m_markers[i];
        if (marker.IsFadingOut())
            continue;
        const std::int32_t match = marker.Match(first, second, request);
        if (match == 2)
            return true;
        if (match != 1)
            continue;
        // The place fits but the height does not, so all markers fade out and a new one without a
        // target appears at first. It takes the old marker's icon instead of the list's, and the
        // old tint unless its w is 0.
        shared_ptr<MarkerIcon> icon = marker.GetIcon();
        const math::Vector4 tint = marker.GetTint();
        FadeOutAll();
        if (WorldMarker* made = Create(first, {}, -1)) {
            made->SetIcon(icon);
            if (tint.w != 0.0f)
                made->SetTint(tint);
        }
        return true;
    }
    return false;
}

void WorldMarkerList::SetAppearance(std::int32_t spriteId, std::int32_t modelId)
{
    if (spriteId != m_spriteId) {
        m_spriteId = spriteId;
        m_icon = spriteId < 0 ? shared_ptr<MarkerIcon>() : m_environment.GetIcon(spriteId);
    }
    // Unlike the icon, a new model is not fetched here; LoadModel has to run before Create can use
    // it.
    if (modelId != m_modelId) {
        m_modelId = modelId;
        m_model.Reset();
    }
}

void WorldMarkerList::LoadModel()
{
    if (m_modelId < 0) {
        m_model.Reset();
        return;
    }
    // Asks again on each call while m_model is null.
    if (!m_model)
        m_environment.LoadModel(m_modelId, m_model);
}

void WorldMarkerList::RemoveFaded()
{
    const std::uint64_t now = m_environment.NowMs();
    std::erase_if(m_markers, [now](const std::unique_ptr<WorldMarker>& marker) {
        return marker->HasFadedOut(now);
    });
}

void WorldMarkerList::Reset()
{
    m_markers.clear();
    // m_modelId stays, so the next LoadModel fetches the same model again.
    m_model.Reset();
}

}  // namespace kor::game
