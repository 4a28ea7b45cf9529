#pragma once

#include "game/forgeline5/script/PendingUpdateQueue.h"

namespace kor::ui {
class Component;
class ModelComponentBase;
}  // namespace kor::ui

namespace kor {

// What the pending updates change on a model component: its source, animation, view angles,
// offsets and zoom, and its recolour and retexture pairs. Bound to one component at a time, for the
// update being applied; the component's own setters invalidate what they change. Main thread.
class ModelUpdateFacet final : public game::ComponentModel {
public:
    // Binds to component when it is a model component of the class (not one that only borrows its
    // type code) and answers this; null otherwise.
    game::ComponentModel* Bind(ui::Component& component);

    void SetModelId(std::int32_t id) override;
    void SetModelType(std::int32_t type) override;
    void SetModelHash(std::int32_t hash) override;
    // The build the component has under way for its current source.
    bool HasPendingBuild() const override;
    void DiscardPendingBuild() override;
    // Full: as a source change (the animation time kept, the displayed model dropped at once); else
    // as an animation change (the animation starts again).
    void Invalidate(bool full) override;
    std::int32_t GetAnimationId() const override;
    void SetAnimationId(std::int32_t id) override;
    std::int32_t GetZoom() const override;
    void SetAnglesAndZoom(std::int32_t angleX, std::int32_t angleY, std::int32_t zoom) override;
    void SetOffsetsAndAngle(std::int32_t offsetX, std::int32_t offsetY, std::int32_t angleZ) override;
    // The shown object's own size is not known to the component: 0, so its laid-out width serves.
    std::int32_t GetObjectSize() const override { return 0; }
    std::int32_t GetBaseSize() const override;
    void SetRecolour(std::int32_t slot, std::uint16_t from, std::uint16_t to) override;
    void SetRetexture(std::int32_t slot, std::uint16_t from, std::uint16_t to) override;

private:
    ui::ModelComponentBase* m_model = nullptr;
};

}  // namespace kor
