#pragma once

#include "core/math/TimedValue.h"
#include "ui/components/LayerBase.h"
#include "ui/components/models/ModelComponent.h"
#include "ui/components/models/ModelSprite.h"

#include <array>
#include <cstdint>
#include <map>

namespace kor::ui {

class ModelSpriteRenderer;

// One camera of a model group. Tracks and transition times are on the animation clock (ms).
struct ModelGroupCamera {
    bool useLookAt = false;
    bool sortByComponentOrder = false;
    std::int32_t transitionType = 0;   // drawn as 1 overlay, 2 cross-fade
    std::int32_t transitionMaskSpriteId = -1;
    float near = 10.0f;
    float far = 10000.0f;
    shared_ptr<ModelMask> mask;  // loaded on first use
    std::array<float, 4> clearColour{0.0f, 0.0f, 0.0f, 0.0f};
    std::uint64_t transitionStart = 0;
    std::uint64_t transitionEnd = 0;
    math::TimedFloat fov{0, 90.0f, 0, 90.0f};
    math::TimedVec3 position;
    math::TimedVec3 lookAt;
    math::TimedVec3 yawPitchRoll;

    // 1 when start = end, else the clamped share of the transition at now.
    float TransitionProgress(std::uint64_t now) const;
    // Drops the mask; start, end 0; mask sprite id -1 (the type stays).
    void ResetTransition();
};

// A container of model components seen through one of its cameras (type byte 28, type code 5):
// all model children render together into one sprite. Main thread only.
class ModelGroup : public LayerBase {
public:
    static constexpr std::uint8_t kTypeCode = 5;

    explicit ModelGroup(ModelSpriteRenderer* renderer);
    ~ModelGroup() override;

    std::uint8_t GetType() const override { return kTypeCode; }
    // Payload: camera count (u16), the camera records, the active camera (u8).
    void Decode(io::ByteReader& reader, int version) override;
    // Slot 6: the camera transition step.
    void UpdateInput() override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Only model components are children.
    bool CanAddChild(std::uint8_t typeCode) const override { return typeCode == ModelComponentBase::kTypeCode; }

    // An existing id keeps its camera.
    std::pair<std::map<std::int32_t, ModelGroupCamera>::iterator, bool> InsertCamera(std::int32_t id,
                                                                                       const ModelGroupCamera& camera);
    void SetActiveCamera(std::int32_t id, std::int32_t type, std::int32_t maskSpriteId, std::uint32_t durationMs,
                         std::uint64_t now);
    void DeleteCamera(std::int32_t id, std::uint64_t now);
    void FinishTransition(std::uint64_t now);
    // Drops every camera's mask (render-device release).
    void ReleaseDeviceResources();
    void DropEnvironmentTexture()
    {
        m_lighting.environmentTexture = nullptr;
        m_lighting.environmentLoadedId = -1;
    }

    // The images' weights and masks of a draw at now.
    struct Weights {
        float active = 1.0f;
        float incoming = 0.0f;
        const void* activeMask = nullptr;
        const void* incomingMask = nullptr;
    };
    Weights ComputeWeights(std::uint64_t now, const void* incomingMask) const;
    bool HasModelContent() const;
    // Draws the active and incoming images (false when the group draws nothing).
    bool DrawImages(ModelSpriteRenderer& renderer, std::int32_t x, std::int32_t y);

    std::int32_t m_activeCamera = -1;
    std::int32_t m_incomingCamera = -1;
    std::map<std::int32_t, ModelGroupCamera> m_cameras;
    ModelLighting m_lighting;

private:
    ModelSpriteRenderer* m_renderer;
};

}  // namespace kor::ui
