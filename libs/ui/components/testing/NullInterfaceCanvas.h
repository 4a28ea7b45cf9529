#pragma once

#include "ui/components/DrawContext.h"

#include <cstdint>

namespace kor::ui::testing {

// A canvas that takes every call and draws nothing: for benchmarks that measure only the
// components' own work, and for fuzz targets, which may override a call to check its arguments.
class NullInterfaceCanvas : public InterfaceCanvas {
public:
    void DrawStretched(float, float, float, float, std::uint32_t, float, float, float, float, const SpriteTexture&,
                       float, float, float) override
    {
    }
    void DrawTiled(float, float, float, float, std::uint32_t, float, float, float, float, const SpriteTexture&, float,
                   float) override
    {
    }
    void PushClip(float, float, float, float) override {}
    void PopClip() override {}
    void DrawOutline(float, float, float, float, std::uint32_t) override {}
    void FillRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::int32_t) override {}
    void DrawRectOutline(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                         std::int32_t) override
    {
    }
    void DrawLine(float, float, float, float, float, std::uint32_t, std::int32_t, bool) override {}
};

}  // namespace kor::ui::testing
