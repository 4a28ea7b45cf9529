#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/TimedValue.h"
#include "ui/components/Component.h"
#include "ui/components/models/ModelSources.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::ui {

class ModelSpriteRenderer;
class ModelSceneView;

// The model sources by the model type field.
enum class ModelSource : std::int32_t {
    None = 0,
    File = 1,
    NpcHead = 2,
    PlayerHead = 3,
    Item = 4,
    PlayerBody = 5,
    NpcBody = 6,
    PlayerHeadOnce = 7,  // rebuilt only on source changes
    ContainerA = 8,
    ContainerB = 9,
};

// Lighting of a model render (the component's and the group's).
struct ModelLighting {
    float intensityA = 2.0f;
    float intensityB = 2.5f;
    float intensityC = 0.0f;
    math::Vector3 colour{1.0f, 1.0f, 1.0f};
    math::Vector3 vector{-50.0f, 10.0f, -50.0f};
    float shadowBias = -0.0135f;
    std::int32_t environmentTextureId = -1;
    // Exposure key, minimum and maximum auto exposure, bloom scale.
    std::array<float, 4> postProcess{1.0f, 0.0f, 5.0f, 1.0f};
    // The loaded environment texture (owned by the loader) and its id; -1 loads it again.
    const void* environmentTexture = nullptr;
    std::int32_t environmentLoadedId = -1;
};

// Shared base of the model component: the model source, the view parameters and the build state.
// It obtains the runtime model through ModelSources and keeps it animated; drawing is the subclass's.
// Main thread only.
class ModelComponentBase : public Component {
public:
    static constexpr std::uint8_t kTypeCode = 4;
    static constexpr std::int32_t kItemModelAmount = 10;
    static constexpr std::int32_t kContainerIdBit = 0x10000;
    static constexpr std::int64_t kNanosecondsPerFrameUnit = 20'000'000;

    explicit ModelComponentBase(ModelSources* sources);
    ~ModelComponentBase() override;

    std::uint8_t GetType() const override { return kTypeCode; }
    // Payload: model id (big smart or none), flags, one placement block, animation id and the
    // reference sizes the size modes ask for. Placement blocks that are absent keep their values.
    void Decode(io::ByteReader& reader, int version) override;
    std::int32_t GetGraphicId() const override { return m_itemId; }
    void SetGraphicId(std::int32_t id) override;
    std::int64_t GetGraphicSource() const override { return m_itemAmount; }
    void SetGraphicSource(std::int64_t amount) override;

    // Source setters: a new value invalidates (keeping the animation time) and drops the displayed
    // model at once.
    void SetModelType(std::int32_t type);
    void SetModelId(std::int32_t id);
    void SetModelHash(std::int32_t hash);
    // A new animation invalidates without keeping the time.
    void SetAnimationId(std::int32_t id);
    // Releases the build and the pending animation and marks the source dirty.
    void Invalidate(bool keepAnimationTime);
    // Pair index 0 to 15 of the tables (made with 16 zeroed entries on first use).
    void SetRecolour(std::int32_t index, std::int32_t from, std::int32_t to);
    void SetRetexture(std::int32_t index, std::uint32_t from, std::uint32_t to);

    // Advances the build and answers the displayed model (empty when none).
    shared_ptr<graphics::AssetModel> GetModel();
    // The three tracks at now (ms); the cached matrix when now lies outside every track window and
    // force is not set.
    const math::Matrix4& GetTransform(bool force, std::uint64_t now);
    // The per-frame animation and sound step; the answer of the sound slots' move.
    bool Animate(graphics::AssetModel& model, const math::Matrix4& transform);
    // Whether the source passes the player check (types 3, 5, 7); the player it resolved.
    bool ResolvePlayerAppearance(ModelPlayer*& player);
    // The frame-sound handler: one sound into the sound slots (not positional, plays out).
    void PlayFrameSound(const FrameSound& sound);
    // Starts the shown animation over from its first frame, its loop setting kept, after stopping
    // the sounds it started; nothing without an animation.
    void RestartAnimation();

    void SetSoundSlots(ModelSoundSlots* slots) { m_soundSlots = slots; }
    ModelSources* GetSources() const { return m_sources; }

    // Fields, in order.
    std::int32_t m_modelType = 1;
    std::int32_t m_modelId = -1;
    std::int32_t m_modelHash = -1;
    std::int32_t m_angleX = 0;
    std::int32_t m_angleY = 0;
    std::int32_t m_angleZ = 0;
    std::int32_t m_offsetX = 0;
    std::int32_t m_offsetY = 0;
    std::int32_t m_offsetZ = 0;
    std::int32_t m_zoom = 100;
    // The view origin scripts set (x, y, z).
    std::array<std::int32_t, 3> m_origin{};
    std::int32_t m_referenceWidth = 0;
    std::int32_t m_referenceHeight = 0;
    bool m_orthographic = false;
    std::uint8_t m_renderFlag = 0;
    std::vector<std::uint16_t> m_recolourFind;
    std::vector<std::uint16_t> m_recolourReplace;
    std::vector<std::uint16_t> m_retextureFind;
    std::vector<std::uint16_t> m_retextureReplace;
    std::array<std::int32_t, 4> m_tint{};
    bool m_offsetMode3d = false;
    std::int32_t m_animationId = -1;
    math::TimedVec3 m_positionTrack;
    math::TimedVec3 m_rotationTrack;
    math::TimedVec3 m_scaleTrack{0, {1.0f, 1.0f, 1.0f}, 0, {1.0f, 1.0f, 1.0f}};
    math::Matrix4 m_transform;
    std::int32_t m_itemId = -1;
    std::int64_t m_itemAmount = 0;
    bool m_usePlayerAppearance = false;
    std::int32_t m_itemOffsetX = 0;
    std::int32_t m_itemOffsetY = 0;
    std::int32_t m_itemViewExtra = 0;
    bool m_dirty = true;
    bool m_keepAnimationTime = false;
    shared_ptr<graphics::AssetModel> m_displayed;
    shared_ptr<ModelAnimation> m_animation;
    util::AsyncModel m_build;
    shared_ptr<graphics::AssetModel> m_appearancePart;
    shared_ptr<ModelAnimation> m_pendingAnimation;
    shared_ptr<ModelAnimationRequest> m_frameSetRequest;
    std::int32_t m_builtId = -1;
    std::int64_t m_appearanceChangeCounter = 0;
    // The NPC models, colours and textures this component shows in place of the NPC's own (made by
    // the scripts; dropped when a script names another NPC). Whoever changes it invalidates.
    shared_ptr<config::CustomModel> m_customModel;

private:
    enum class Step : std::uint8_t { Finish, Skip };
    Step StartBuild();
    bool BuildPlayerModel(ModelPlayer& player);
    bool RequestAnimation();
    void FinishBuild();
    void ClearBuild();

    ModelSources* m_sources;
    ModelSoundSlots* m_soundSlots = nullptr;
};

// The model component (type byte 6, type code 4): renders its model off screen and composites it
// (see ModelSprite.h). Without a renderer a draw still builds the model, so that it is ready once
// there is one to show it.
class Model : public ModelComponentBase {
public:
    Model(ModelSources* sources, ModelSpriteRenderer* renderer);
    ~Model() override;

    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;

    // Releases the environment texture so that the next draw loads it again.
    void DropEnvironmentTexture();

    ModelLighting m_lighting;

private:
    ModelSpriteRenderer* m_renderer;
};

// The creators for type bytes 6 (model) and 28 (model group) over the program's services (both must
// outlive every component made; either may be null in tools).
void RegisterModelClasses(ModelSources* sources, ModelSpriteRenderer* renderer);

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Model, 16, true);
