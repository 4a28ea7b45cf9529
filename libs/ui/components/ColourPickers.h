#pragma once

#include "ui/components/ComponentFactory.h"
#include "ui/components/Layer.h"

#include <cstdint>

namespace kor::ui {

// A vertical bar of the 64 hues at full saturation and lightness, hue 63 at the top (content kind
// 1408 on a layer).
class HueBar final : public Layer {
public:
    using Layer::Layer;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
};

// The saturation (rows, 7 at the top) by lightness (columns, growing to the right) grid of the hue
// in the low six bits of m_colour (content kind 1409 on a layer).
class ShadeGrid final : public Layer {
public:
    using Layer::Layer;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
};

kor::shared_ptr<Component> CreateHueBar(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreateShadeGrid(const ComponentEnvironment& environment);
void RegisterColourPickerClasses();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::HueBar, 4, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::ShadeGrid, 4, true);
