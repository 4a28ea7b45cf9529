#pragma once

#include "sk2client/hud/WorldSpaceHud.h"

namespace kor::testing {

// A camera at the origin looking along +z with a 90-degree square view: w = z and
// ndc = (x / z, -y / z); depth is z.
class StraightAheadHudView final : public HudSceneView {
public:
    StraightAheadHudView()
    {
        viewProjection.m[2][3] = 1.0f;
        viewProjection.m[3][2] = -1.0f;
        viewProjection.m[3][3] = 0.0f;
    }
    const math::Matrix4& GetView() const override { return view; }
    const math::Matrix4& GetViewProjection() const override { return viewProjection; }

    math::Matrix4 view;
    math::Matrix4 viewProjection;
};

}  // namespace kor::testing
