#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::testworld {

// The model records the world serves (archive 47, group = model id, file 0), written as the content
// store holds them:
// - kItemModel, version 4: a box of 24 vertices and 12 triangles, coloured, the model of the
//   world's items (ItemWorld.h);
// - kNpcBodyModel, version 5: a taller box whose bottom vertices hang on bone 0 and top vertices
//   on kNpcTurningBone (the bone the world's clip turns, AnimationWorld.h), with one anchor
//   (kNpcAnchorKey, named kNpcAnchorName) above it, the body of the world's NPCs
//   (kWorldNpcDefinition, LoginServer.h), and the anchor kNpcHandAnchorKey after it; two
//   attachments on a level triangle at kNpcBodyAttachmentHeight, high over its top (a lantern held
//   up high): an effect attachment of a small flame with its haze of hot air (kParticleHazyFire,
//   ParticleWorld.h; the haze drawn in the distortion list) and an emitter attachment of dim
//   embers (kEmitterTypeEmbers);
// - kNpcHeadModel, version 5: a small box with no anchors, their head;
// - kSceneryModel, version 4: a broad rose-red box (kSceneryModelColour) drawn with the crate
//   material (kCrateMaterial, MaterialWorld.h), the model of the region's scenery;
// - kDaySkyModel and kDuskSkyModel, version 4: boxes of half size 2,048 around the viewer in a deep
//   blue (blue above green above red) and a dusk orange, the models of the sky boxes kDaySkyBox and kDuskSkyBox.
constexpr std::int32_t kItemModel = 1;
constexpr std::int32_t kNpcBodyModel = 2;
constexpr std::uint16_t kNpcTurningBone = 1;
constexpr float kNpcBodyAttachmentHeight = 480.0f;
constexpr std::int32_t kNpcHeadModel = 3;
constexpr std::int32_t kSceneryModel = 4;
// kSpotAnimModel, version 5: kNpcBodyModel's box and anchors with one three-point effect attachment:
// the world's fire (kParticleFire, ParticleWorld.h) on a level triangle over its top, the model of
// kSpotAnimEffect.
constexpr std::int32_t kSpotAnimModel = 30;
// kProjectileModel, version 5: the items' amber box on one bone with the world's fire on a level
// triangle over its top (three-point effect attachment), the model of the projectile graphic.
constexpr std::int32_t kProjectileModel = 31;
// kStillProjectileModel, version 5: the same box with the world's fountain (kParticleFountain) on
// the triangle over its top, the model of the still projectile graphic.
constexpr std::int32_t kStillProjectileModel = 32;
// kSceneryEmberModel, version 5: kSceneryModel's box with an emitter attachment of the dim embers
// (kEmitterTypeEmbers) on a level triangle kSceneryEmberHeight over the ground, just above its top:
// the model of the humming box (RegionWorld.h), batched with the crates.
constexpr std::int32_t kSceneryEmberModel = 33;
constexpr float kSceneryEmberHeight = 416.0f;
constexpr std::int32_t kDaySkyModel = 20;
constexpr std::int32_t kDuskSkyModel = 21;
// Hue 38, saturation 7, lightness 64, and hue 5, saturation 6, lightness 70.
constexpr std::uint16_t kDaySkyColour = (38 << 10) | (7 << 7) | 64;
constexpr std::uint16_t kDuskSkyColour = (5 << 10) | (6 << 7) | 70;
// The scenery box's half width and height in fine units.
constexpr std::int16_t kSceneryModelHalfWidth = 160;
constexpr std::int16_t kSceneryModelHeight = 384;
// Hue 8, saturation 7, lightness 64: a saturated rose red, unlike the region's ground and fog.
constexpr std::uint16_t kSceneryModelColour = (8 << 10) | (7 << 7) | 64;
constexpr std::int16_t kNpcAnchorKey = 0x0102;
constexpr const char* kNpcAnchorName = "overhead";
// A second anchor, kNpcHandAnchorKey, on the skeleton's child bone (AnimationWorld.h), which the
// NPCs' attachment slot of that key follows (LoginServer.h).
constexpr std::int16_t kNpcHandAnchorKey = 1;
constexpr const char* kNpcHandAnchorName = "hand";

content::testing::SyntheticArchive MakeModelArchive();

// The placement shapes the region's scenery uses: objects (10), walls (0), corners (2), wall
// decorations (4, the list shapes 5 to 8 use) and ground decorations (22).
inline constexpr std::uint8_t kSceneryModelShapes[] = {10, 0, 2, 4, 22};
// Gives the definition world's scenery (archive 16, ids 0..perOwnArchive - 1) kSceneryModel for
// every shape of kSceneryModelShapes, keeping the small record's 2 x 3 tiles, with the name
// kWorldSceneryName and the first option kWorldSceneryOption.
inline constexpr const char* kWorldSceneryName = "Crate";
inline constexpr const char* kWorldSceneryOption = "Search";
void AddSceneryModels(config::testing::DefinitionWorldOptions& options);

// Gives the world's NPC definition (archive 18) kNpcBodyModel as its body and kNpcHeadModel as its
// head, the movement set kNpcMovementSet (AnimationWorld.h) and the name kWorldNpcName.
inline constexpr const char* kWorldNpcName = "Lamplighter";
// The NPCs' ambient sound (a whole sound of SoundWorld.h) and how far it is heard, in tiles.
inline constexpr std::int32_t kNpcAmbientSound = 1;
inline constexpr std::uint8_t kNpcAmbientSoundTiles = 24;
// The NPCs' first option, and their highlight category: hovered, they are outlined in its colour.
inline constexpr const char* kWorldNpcOption = "Talk-to";
inline constexpr std::int32_t kNpcHighlightCategory = 3;
void AddNpcModels(config::testing::DefinitionWorldOptions& options);

// The effect animation (archive 21) the server plays on the local player (LoginServer.h):
// kSpotAnimModel kSpotAnimWidthScale / 128 times as wide, playing kLoopingSequence (AnimationWorld.h).
inline constexpr std::int32_t kSpotAnimEffect = 5;
inline constexpr std::uint16_t kSpotAnimWidthScale = 384;
void AddSpotAnimEffects(config::testing::DefinitionWorldOptions& options);

// Appends, for each (opcode, text), the opcode and the text ending in 0, then the record's end (0):
// the close of a definition record whose last fields are strings.
void AppendTextFieldsAndEnd(std::vector<std::uint8_t>& record,
                            std::initializer_list<std::pair<std::uint8_t, std::string_view>> fields);

// The sky boxes (config type 29 in archive 2): kDaySkyBox draws kDaySkyModel, kDuskSkyBox
// kDuskSkyModel.
inline constexpr std::int16_t kDaySkyBox = 0;
inline constexpr std::int16_t kDuskSkyBox = 1;
void AddSkyBoxes(config::testing::DefinitionWorldOptions& options);

// The effect definition (config type 13, archive 21) of graphic id, showing kProjectileModel and
// playing kLoopingSequence (AnimationWorld.h); the ids below it without a record of their own keep
// the small ones.
void AddProjectileGraphic(config::testing::DefinitionWorldOptions& options, std::int32_t id);
// The effect definition of graphic id showing kStillProjectileModel and playing no sequence: its
// model flies in its rest pose.
void AddStillProjectileGraphic(config::testing::DefinitionWorldOptions& options, std::int32_t id);

}  // namespace kor::testworld
