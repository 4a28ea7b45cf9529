#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/EffectModel.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/EntityLookup.h"
#include "graphics/view/RenderObject.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kor::game {

class WorldGroundQuery;

// The model a hint companion carries; built and drawn by the model layer.
class HintCompanionModel : public EffectModel {};

// What hint markers and companions use of the client. Main thread.
class HintEnvironment : public EntityLookup {
public:
    virtual Entity* GetLocalPlayer() = 0;
    virtual shared_ptr<WorldServices> GetCurrentWorld() = 0;
    // The current world's ground; null without a world.
    virtual const WorldGroundQuery* GetGroundQuery() = 0;
    virtual std::int32_t GetGroundLevelAt(const SceneObject& object, const math::Vector3& worldPosition) = 0;
    virtual bool CanDecodeModels() = 0;
    // Fetches and decodes a companion model; Ready fills model.
    virtual const LoadResult& LoadCompanionModel(std::int32_t id, shared_ptr<HintCompanionModel>& model) = 0;
};

enum HintTargetKind : std::int32_t {
    kHintNpc = 1,
    kHintPosition = 2,
    kHintPlayer = 10,
};

// One pending hint from the server (slot -1: none). Position targets carry fine x and z and a
// height above the ground in y; entity targets level -1 and a zero position.
struct HintMarkerRequest {
    std::int32_t slot = -1;
    std::int32_t targetKind = 0;
    std::int32_t iconIndex = 0;
    std::int32_t companionModel = -1;
    std::int32_t targetIndex = 0;
    std::int32_t blink = 0;
    std::int32_t level = -1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::int32_t radius = -1;  // tiles
};

// An icon over an NPC, a player or a spot on the ground. Its node hangs under the target's node
// (or the world's root for a spot) and is hung again when the target comes back.
class HintMarker final : public Entity {
public:
    HintMarker(HintEnvironment& environment, graphics::SceneNode* node, shared_ptr<WorldServices> world,
               std::int32_t level, const HintMarkerRequest& request);

    // Per tick: hangs a detached node under its target again once the target exists.
    void Reattach();
    // The first step of every draw: entity targets are placed at once, a spot once its ground
    // height is known. True when placed.
    bool Place();
    // The icon's anchor (world position, raised by the target's model height) when the icon shows
    // at this cycle: placed, attached, within the radius of the local player, and on in its blink.
    bool GetIconAnchor(std::uint32_t cycle, math::Vector3& anchor);
    // While the node hangs in a tree.
    bool CanDraw(const graphics::DrawContext&) const override;

    std::int32_t GetTargetKind() const { return m_targetKind; }
    std::int32_t GetIconIndex() const { return m_iconIndex; }
    bool IsPlaced() const { return m_placed; }

private:
    bool IsBlinkOn(std::uint32_t cycle) const;

    HintEnvironment* m_environment;
    std::int32_t m_targetKind;
    std::int32_t m_iconIndex;
    std::int32_t m_blink;
    std::int32_t m_targetIndex;
    math::Vector3 m_position;
    std::int32_t m_radius;
    bool m_placed = false;
};

// A model the local player carries that turns toward the hint's target.
class HintCompanion final : public Entity, public graphics::RenderObject {
public:
    HintCompanion(HintEnvironment& environment, graphics::SceneNode* node, shared_ptr<WorldServices> world,
                  std::int32_t level, const HintMarkerRequest& request);

    const LoadResult& LoadModel();
    // Per tick: turns toward the target (the carrier's heading plus the bearing to the target).
    void Aim();
    // Whether the model shows: a spot within the radius (-1 any), an entity at least 600 units away.
    bool IsShown();
    void ReleaseFromWorld() override;
    bool CanDraw(const graphics::DrawContext&) const override { return static_cast<bool>(m_model); }
    // The model at the node's place while IsShown says it shows.
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode*,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;

    std::int32_t GetModelId() const { return m_modelId; }
    bool HasModel() const { return static_cast<bool>(m_model); }

private:
    Entity* FindTarget() const;

    HintEnvironment* m_environment;
    std::int32_t m_targetKind;
    std::int32_t m_modelId;
    shared_ptr<HintCompanionModel> m_model;
    std::int32_t m_targetIndex;
    math::Vector3 m_position;
    std::int32_t m_radius;
};

// The server's eight hints: requests the message handler fills, turned into markers (and
// companions) by the tick once their targets exist. Main thread.
class HintMarkerSlots {
public:
    static constexpr std::int32_t kSlots = 8;

    explicit HintMarkerSlots(HintEnvironment& environment) : m_environment(environment) {}
    ~HintMarkerSlots();
    HintMarkerSlots(const HintMarkerSlots&) = delete;
    HintMarkerSlots& operator=(const HintMarkerSlots&) = delete;

    // Stores a request in its slot's record; slots outside 0-7 are ignored.
    void SetRequest(const HintMarkerRequest& request);
    // The tick's hint steps: companions load and aim, pending requests become markers, markers
    // hang under returning targets.
    void Tick();
    void CreatePending();
    // Releases every marker and companion from the world and destroys it.
    void Clear();
    // Empties one slot (outside 0-7: nothing): its marker and companion leave the world and go, and
    // a request still waiting there is dropped.
    void ClearSlot(std::int32_t slot);

    HintMarker* GetMarker(std::int32_t slot) const { return m_markers[static_cast<std::size_t>(slot)].get(); }
    HintCompanion* GetCompanion(std::int32_t slot) const
    {
        return m_companions[static_cast<std::size_t>(slot)].get();
    }
    bool IsPending(std::int32_t slot) const { return m_requests[static_cast<std::size_t>(slot)].slot != -1; }
    const HintMarkerRequest& GetRequest(std::int32_t slot) const { return m_requests[static_cast<std::size_t>(slot)]; }
    std::int32_t GetMarkerCount() const;

private:
    // False while the request's target is missing; true when handled (made or dropped).
    bool Create(const HintMarkerRequest& request, Entity& player);
    void ReleaseSlotObjects(std::size_t slot);

    HintEnvironment& m_environment;
    std::array<std::unique_ptr<HintMarker>, kSlots> m_markers;
    std::array<std::unique_ptr<HintCompanion>, kSlots> m_companions;
    std::array<HintMarkerRequest, kSlots> m_requests;
};

}  // namespace kor::game
