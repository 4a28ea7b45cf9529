#pragma once

#include "content/kx5/LoadResult.h"
#include "core/math/CrtRandom.h"
#include "game/forgeline5/config/ModelBuilding.h"

#include <cstdint>
#include <vector>

namespace kor::config {

class DefinitionSource;
class LocType;
class VariableProvider;

// A placed scenery object's own appearance: models in place of the shape's list (when not empty),
// and replacement colours and textures for the definition's recolour and retexture slots, in slot
// order.
struct LocInstanceOverrides {
    std::vector<std::int32_t> models;
    std::vector<std::uint16_t> recolours;
    std::vector<std::uint16_t> retextures;
};

// What a scenery model build takes besides the definition and the slot.
struct LocModelRequest {
    std::uint8_t shape = 10;
    std::uint8_t rotation = 0;  // quarter turns, 0 to 3
    bool mirror = false;
    const LocInstanceOverrides* overrides = nullptr;
    const VariableProvider* provider = nullptr;
    DefinitionSource* source = nullptr;
    std::int32_t priority = 8192;
};

// The shape whose model list a placement shape uses: 11 -> 10; 4 to 8 and 24 -> 4; 23 -> 2.
std::uint8_t ModelShapeOf(std::uint8_t shape);

// Starts (once per slot) the build of the scenery model for the shape and rotation: Failed without
// the shape or when a record does not exist; Ready when the slot holds a finished model or there is
// no model id to build; Pending otherwise.
const LoadResult& BuildLocModel(const LocType& loc, const ModelBuildContext& context, util::AsyncModel& slot,
                                const LocModelRequest& request);

// The server's model preload of a placement shape: asks the model records of every model list whose
// shape entry is the shape itself (no shape mapping; ids below 0 are not asked). Answers how many
// ids were asked.
std::int32_t PreloadLocModels(const LocType& loc, std::int32_t shape, ModelContentSource& models);

// The scenery's animation by weight: -1 with none, the only one's id, else a draw of the 15-bit
// generator scaled to 0..65535 walked over the weights (the last entry when the weights fall short).
std::int32_t PickAnimation(const LocType& loc, math::CrtRandom& random);

}  // namespace kor::config
