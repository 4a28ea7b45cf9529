#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"

#include <cstdint>

namespace kor::testworld {

// The model records the world serves (archive 47, group = model id, file 0), written as the content
// store holds them:
// - kItemModel, version 4: a box of 24 vertices and 12 triangles, coloured, the model of the
//   world's items (ItemWorld.h);
// - kNpcBodyModel, version 5: a taller box whose vertices hang on bone 0, with one anchor
//   (kNpcAnchorKey, named kNpcAnchorName) above it, the body of the world's NPCs
//   (kWorldNpcDefinition, LoginServer.h);
// - kNpcHeadModel, version 5: a small box with no anchors, their head.
constexpr std::int32_t kItemModel = 1;
constexpr std::int32_t kNpcBodyModel = 2;
constexpr std::int32_t kNpcHeadModel = 3;
constexpr std::int16_t kNpcAnchorKey = 0x0102;
constexpr const char* kNpcAnchorName = "overhead";

content::testing::SyntheticArchive MakeModelArchive();

// Gives the world's NPC definition (archive 18) kNpcBodyModel as its body and kNpcHeadModel as its
// head.
void AddNpcModels(config::testing::DefinitionWorldOptions& options);

}  // namespace kor::testworld
