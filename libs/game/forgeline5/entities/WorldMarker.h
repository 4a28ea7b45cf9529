#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/TimedValue.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/EffectModel.h"
#include "game/forgeline5/entities/Entity.h"
#include "graphics/view/RenderObject.h"
#include "graphics/ui/sprites/Sprite.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {
class GuiCanvas;
}

namespace kor::game {

// The icon sprite drawn above markers (frame size in UI units); drawn by the 2-D renderer.
class MarkerIcon {
public:
    virtual ~MarkerIcon() = default;
    virtual std::int32_t GetFrameWidth() const = 0;
    virtual std::int32_t GetFrameHeight() const = 0;
    // The frame's picture; empty while it is not there.
    virtual graphics::SpriteRef GetSprite() const { return {}; }
};

// The marker model; decoded and drawn by the model layer. Copies are per marker.
class MarkerModel : public EffectModel {
public:
    virtual bool IsDecoded() const = 0;
    virtual shared_ptr<MarkerModel> Copy() const = 0;
};

// What world markers use of the client. Main thread.
class WorldMarkerEnvironment {
public:
    virtual ~WorldMarkerEnvironment() = default;
    virtual shared_ptr<WorldServices> GetCurrentWorld() = 0;
    // The client's millisecond clock.
    virtual std::uint64_t NowMs() = 0;
    // Whether the map square holding a fine point has its terrain loaded.
    virtual bool IsTerrainLoadedAt(float x, float z) = 0;
    virtual std::int32_t GetGroundHeight(std::int32_t level, float x, float z) = 0;
    virtual shared_ptr<MarkerIcon> GetIcon(std::int32_t spriteId) = 0;
    // Fetches and decodes the marker model; Ready fills model.
    virtual const LoadResult& LoadModel(std::int32_t modelId, shared_ptr<MarkerModel>& model) = 0;
};

// A point in the world with its level (fine units).
struct MarkerCoordinate {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
};

// Screen rectangle of a marker's icon (integers, UI units).
struct IconRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Where the local player was sent: a model at the destination (or on the entity walked to) with a
// pulsing icon above it; fades in over 100 ms and out over 200 ms.
class WorldMarker final : public Entity, public graphics::RenderObject {
public:
    static constexpr float kHeightAboveGround = 25.0f;

    WorldMarker(WorldMarkerEnvironment& environment, graphics::SceneNode* node, shared_ptr<WorldServices> world,
                std::int32_t level, std::uint64_t now);

    // Stands on the ground under the point (25 above), kept between the target's feet and its top.
    void SetPosition(const math::Vector3& point) override;
    // Per tick: hangs a detached node under the current world again and follows the target.
    void Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&) override;
    bool CanDraw(const graphics::DrawContext&) const override;
    // The model at the node's place, scaled by the target's size.
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode*,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;

    // 0 no, 1 near (replace), 2 exact (keep). request: low 32 bits a kind code, high 32 an NPC index.
    std::int32_t Match(const MarkerCoordinate& first, const MarkerCoordinate& second, std::int64_t request);
    void SetTarget(shared_ptr<Entity> target);
    void StartFadeOut(std::uint64_t now);
    float GetFade(std::uint64_t now) const;
    bool IsFadingOut() const { return m_fadingOut; }
    // The fade-out has reached its end (at 0).
    bool HasFadedOut(std::uint64_t now) const { return m_fadingOut && now >= m_fade.endTime; }
    void UpdateScale();
    void UpdateColour();
    // The icon's rectangle around a screen point, pulsing: 8 units higher and full size at the top of
    // a swing, 0.9 of the size at the bottom.
    IconRect PlaceIcon(float screenX, float screenY, std::int32_t frameWidth, std::int32_t frameHeight,
                       std::uint64_t now);
    // The icon's frame drawn by the 2-D renderer at PlaceIcon's rectangle around the screen point,
    // white with the fade value as its alpha. False (nothing drawn) without an icon whose frame has
    // a picture and a size. The caller's clip rectangle stands.
    bool DrawIcon(graphics::GuiCanvas& canvas, float screenX, float screenY, std::uint64_t now);

    void SetIcon(shared_ptr<MarkerIcon> icon) { m_icon = std::move(icon); }
    const shared_ptr<MarkerIcon>& GetIcon() const { return m_icon; }
    void SetModel(shared_ptr<MarkerModel> model) { m_model = std::move(model); }
    const shared_ptr<MarkerModel>& GetModel() const { return m_model; }
    void SetTint(const math::Vector4& tint) { m_tint = tint; }
    const math::Vector4& GetTint() const { return m_tint; }
    float GetScale() const { return m_scale; }
    bool IsHeightFromTarget() const { return m_heightFromTarget; }
    const shared_ptr<Entity>& GetTarget() const { return m_target; }

private:
    WorldMarkerEnvironment* m_environment;
    bool m_fadingOut = false;
    math::TimedFloat m_fade;
    math::TimedFloat m_pulse;
    shared_ptr<Entity> m_target;
    shared_ptr<MarkerIcon> m_icon;
    shared_ptr<MarkerModel> m_model;
    math::Vector4 m_tint{1.0f, 1.0f, 1.0f, 1.0f};
    float m_scale = 1.0f;
    bool m_heightFromTarget = false;
};

// The client's world markers with the icon and model they share. Main thread.
class WorldMarkerList {
public:
    explicit WorldMarkerList(WorldMarkerEnvironment& environment);
    ~WorldMarkerList();
    WorldMarkerList(const WorldMarkerList&) = delete;
    WorldMarkerList& operator=(const WorldMarkerList&) = delete;

    // Nothing without a world or with neither icon nor model. request -1 gives the marker the icon.
    WorldMarker* Create(const MarkerCoordinate& at, shared_ptr<Entity> target, std::int64_t request);
    void FadeOutAll();
    // True when a marker already stands there (kept) or was replaced by one there.
    bool MoveTo(const MarkerCoordinate& first, const MarkerCoordinate& second, std::int64_t request);
    void SetAppearance(std::int32_t spriteId, std::int32_t modelId);
    // Per tick.
    void LoadModel();
    // Per tick: drops the markers whose fade-out has ended.
    void RemoveFaded();
    // The world reset: every marker destroyed, the model dropped.
    void Reset();

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    std::int32_t GetSpriteId() const { return m_spriteId; }
    std::int32_t GetModelId() const { return m_modelId; }
    std::size_t Size() const { return m_markers.size(); }
    WorldMarker& At(std::size_t i) const { return *m_markers[i]; }

private:
    WorldMarkerEnvironment& m_environment;
    bool m_enabled = true;
    std::vector<std::unique_ptr<WorldMarker>> m_markers;
    std::int32_t m_spriteId = -1;
    std::int32_t m_modelId = -1;
    shared_ptr<MarkerIcon> m_icon;
    shared_ptr<MarkerModel> m_model;
};

}  // namespace kor::game
