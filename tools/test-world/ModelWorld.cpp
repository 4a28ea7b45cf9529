#include "test-world/ModelWorld.h"
#include "test-world/SpriteWorld.h"

#include "graphics/models/testing/ModelRecordWriter.h"
#include "test-world/AnimationWorld.h"
#include "test-world/LoginServer.h"
#include "test-world/MaterialWorld.h"
#include "test-world/ParticleWorld.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <string_view>
#include <vector>

namespace kor::testworld {
namespace {

using graphics::DecodedModelRecord;
using graphics::RecordVertex;

constexpr std::uint16_t kHalfZero = 0x0000;
constexpr std::uint16_t kHalfOne = 0x3C00;

// A box centred on x and z from y = 0 up to height: four vertices per face with the face's normal,
// texture corners (0,0) to (1,1), one colour and full alpha, and two triangles per face.
void AddModelBox(DecodedModelRecord& record, std::int16_t halfWidth, std::int16_t height, std::uint16_t colour)
{
    struct Face {
        std::array<std::int8_t, 3> normal;
        std::array<std::array<std::int16_t, 3>, 4> corners;  // in units of (halfWidth, height, halfWidth)
    };
    // Corners counter-clockwise seen from outside; y 0 is the bottom, 1 the top.
    constexpr Face kFaces[] = {
        {{0, 0, 127}, {{{-1, 0, 1}, {1, 0, 1}, {1, 1, 1}, {-1, 1, 1}}}},
        {{0, 0, -127}, {{{1, 0, -1}, {-1, 0, -1}, {-1, 1, -1}, {1, 1, -1}}}},
        {{127, 0, 0}, {{{1, 0, 1}, {1, 0, -1}, {1, 1, -1}, {1, 1, 1}}}},
        {{-127, 0, 0}, {{{-1, 0, -1}, {-1, 0, 1}, {-1, 1, 1}, {-1, 1, -1}}}},
        {{0, 127, 0}, {{{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}}},
        {{0, -127, 0}, {{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}}},
    };
    constexpr std::uint16_t kCornerU[4] = {kHalfZero, kHalfOne, kHalfOne, kHalfZero};
    constexpr std::uint16_t kCornerV[4] = {kHalfOne, kHalfOne, kHalfZero, kHalfZero};
    if (record.blocks.empty())
        record.blocks.emplace_back();
    std::vector<RecordVertex>& vertices = record.blocks.front().vertices;
    graphics::RecordPrimitive primitive;
    for (const Face& face : kFaces) {
        const auto base = static_cast<std::uint32_t>(vertices.size());
        for (std::size_t c = 0; c < 4; ++c) {
            RecordVertex v;
            v.position[0] = static_cast<std::int16_t>(face.corners[c][0] * halfWidth);
            v.position[1] = static_cast<std::int16_t>(face.corners[c][1] * height);
            v.position[2] = static_cast<std::int16_t>(face.corners[c][2] * halfWidth);
            for (std::size_t k = 0; k < 3; ++k)
                v.normal[k] = face.normal[k];
            v.tangent[3] = 127;
            v.texCoords[0] = kCornerU[c];
            v.texCoords[1] = kCornerV[c];
            v.colour = colour;
            v.alpha = 255;
            vertices.push_back(v);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            primitive.indices.push_back(base + i);
    }
    record.primitives.push_back(std::move(primitive));
}

std::vector<std::uint8_t> ItemModelRecord()
{
    DecodedModelRecord record;
    record.header.version = 4;
    record.header.geometryFlags = graphics::kRecordColours | graphics::kRecordAlphas;
    AddModelBox(record, 24, 40, 0x2A5C);  // an amber oil can
    return graphics::testing::ModelRecordWriter::Write(record);
}

// A three-point attachment of id on a level triangle of 32 units at height y.
graphics::RecordAttachment LevelTriangleAttachment(std::uint16_t id, float y)
{
    graphics::RecordAttachment attachment;
    attachment.id = id;
    attachment.threePoint = true;
    const float corners[3][3] = {{0.0f, y, 0.0f}, {32.0f, y, 0.0f}, {0.0f, y, 32.0f}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            attachment.points[i].position[k] = corners[i][k];
    return attachment;
}

DecodedModelRecord NpcBody()
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.header.geometryFlags = graphics::kRecordColours | graphics::kRecordBones;
    AddModelBox(record, 48, 160, 0x9650);
    // The feet hang on the skeleton's root bone and the top on its child bone, which the NPCs'
    // stand and walk clip turns: a posed body leans its top away from the rest pose.
    record.primitives.back().flags |= graphics::kRecordBones;
    for (RecordVertex& v : record.blocks.front().vertices)
        v.bone = v.position[1] > 0 ? kNpcTurningBone : 0;
    graphics::RecordAnchor anchor;
    anchor.key = kNpcAnchorKey;
    anchor.name = kNpcAnchorName;
    anchor.position[1] = 200.0f;
    record.anchors.push_back(anchor);
    graphics::RecordAnchor hand;
    hand.key = kNpcHandAnchorKey;
    hand.name = kNpcHandAnchorName;
    hand.position[0] = 64.0f;
    record.anchors.push_back(hand);
    return record;
}

std::vector<std::uint8_t> NpcBodyRecord()
{
    DecodedModelRecord record = NpcBody();
    record.threePointAttachments.push_back(
        LevelTriangleAttachment(static_cast<std::uint16_t>(0x8000 | kParticleHazyFire), kNpcBodyAttachmentHeight));
    record.threePointAttachments.push_back(
        LevelTriangleAttachment(static_cast<std::uint16_t>(kEmitterTypeEmbers), kNpcBodyAttachmentHeight));
    return graphics::testing::ModelRecordWriter::Write(record);
}

std::vector<std::uint8_t> SpotAnimModelRecord()
{
    DecodedModelRecord record = NpcBody();
    record.threePointAttachments.push_back(
        LevelTriangleAttachment(static_cast<std::uint16_t>(0x8000 | kParticleFire), 160.0f));
    return graphics::testing::ModelRecordWriter::Write(record);
}

// The items' amber box on one bone carrying the particle definition effect on a level triangle
// over its top.
std::vector<std::uint8_t> ProjectileModelRecord(std::uint32_t effect)
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.header.geometryFlags = graphics::kRecordColours | graphics::kRecordBones;
    AddModelBox(record, 24, 40, 0x2A5C);
    for (RecordVertex& v : record.blocks.front().vertices)
        v.bone = 0;
    record.threePointAttachments.push_back(
        LevelTriangleAttachment(static_cast<std::uint16_t>(0x8000 | effect), 40.0f));
    return graphics::testing::ModelRecordWriter::Write(record);
}

std::vector<std::uint8_t> NpcHeadRecord()
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.header.geometryFlags = graphics::kRecordColours;
    AddModelBox(record, 20, 32, 0x1E30);
    return graphics::testing::ModelRecordWriter::Write(record);
}

namespace {

// The scenery objects' box of a record version: coloured, with alphas, in the crate's material.
DecodedModelRecord SceneryBoxRecord(std::uint8_t version)
{
    DecodedModelRecord record;
    record.header.version = version;
    record.header.geometryFlags = graphics::kRecordColours | graphics::kRecordAlphas;
    AddModelBox(record, kSceneryModelHalfWidth, kSceneryModelHeight, kSceneryModelColour);
    record.primitives.front().materialId = kCrateMaterial;
    return record;
}

}  // namespace

std::vector<std::uint8_t> SceneryModelRecord()
{
    return graphics::testing::ModelRecordWriter::Write(SceneryBoxRecord(4));
}

std::vector<std::uint8_t> SceneryEmberModelRecord()
{
    DecodedModelRecord record = SceneryBoxRecord(5);
    record.threePointAttachments.push_back(
        LevelTriangleAttachment(static_cast<std::uint16_t>(kEmitterTypeEmbers), kSceneryEmberHeight));
    return graphics::testing::ModelRecordWriter::Write(record);
}

// A sky: a box of half size 2,048 around the viewer, which the sky draws centred on the eye. Its
// primitive takes the block's colours (a primitive without the colour flag is drawn white).
std::vector<std::uint8_t> SkyModelRecord(std::uint16_t colour)
{
    DecodedModelRecord record;
    record.header.version = 4;
    record.header.geometryFlags = graphics::kRecordColours | graphics::kRecordAlphas;
    AddModelBox(record, 2048, 4096, colour);
    for (RecordVertex& v : record.blocks.front().vertices)
        v.position[1] = static_cast<std::int16_t>(v.position[1] - 2048);
    record.primitives.front().flags |= graphics::kRecordColours;
    return graphics::testing::ModelRecordWriter::Write(record);
}

}  // namespace

void AddSkyBoxes(config::testing::DefinitionWorldOptions& options)
{
    // Opcode 5: the model as a two-byte smart id; then the end.
    std::vector<std::vector<std::uint8_t>>& records = options.configFiles[29];
    records.resize(2);
    records[kDaySkyBox] = {5, 0, static_cast<std::uint8_t>(kDaySkyModel), 0};
    records[kDuskSkyBox] = {5, 0, static_cast<std::uint8_t>(kDuskSkyModel), 0};
}

namespace {

// Effect definitions live on archive 21; an empty record keeps the small one. Opcode 1: the model
// and opcode 2: the sequence as two-byte smart ids (none for a graphic that plays nothing); then
// the end.
void AddEffectRecord(config::testing::DefinitionWorldOptions& options, std::int32_t id, std::int32_t model,
                     std::int32_t sequence)
{
    std::vector<std::vector<std::uint8_t>>& records = options.ownArchiveFiles[21];
    if (records.size() <= static_cast<std::size_t>(id))
        records.resize(static_cast<std::size_t>(id) + 1);
    std::vector<std::uint8_t> record{1, 0, static_cast<std::uint8_t>(model)};
    if (sequence >= 0)
        record.insert(record.end(), {2, 0, static_cast<std::uint8_t>(sequence)});
    record.push_back(0);
    records[static_cast<std::size_t>(id)] = std::move(record);
}

}  // namespace

void AddProjectileGraphic(config::testing::DefinitionWorldOptions& options, std::int32_t id)
{
    AddEffectRecord(options, id, kProjectileModel, kLoopingSequence);
}

void AddStillProjectileGraphic(config::testing::DefinitionWorldOptions& options, std::int32_t id)
{
    AddEffectRecord(options, id, kStillProjectileModel, -1);
}

void AddSceneryModels(config::testing::DefinitionWorldOptions& options)
{
    // Opcode 1: the shape count, then per shape its byte and a model list of one two-byte smart
    // id; then the small record's 2 x 3 tiles, the name (2) and the first option (30), which make
    // the scenery interactive.
    std::vector<std::uint8_t> loc{1, static_cast<std::uint8_t>(std::size(kSceneryModelShapes))};
    for (std::uint8_t shape : kSceneryModelShapes)
        loc.insert(loc.end(), {shape, 1, 0, static_cast<std::uint8_t>(kSceneryModel)});
    loc.insert(loc.end(), {14, 2, 15, 3});
    AppendTextFieldsAndEnd(loc, {{2, kWorldSceneryName}, {30, kWorldSceneryOption}});
    std::vector<std::vector<std::uint8_t>>& records = options.ownArchiveFiles[16];
    const auto count = static_cast<std::size_t>(std::max(options.perOwnArchive, 1));
    if (records.size() < count)
        records.resize(count);
    for (std::vector<std::uint8_t>& record : records)
        if (record.empty())
            record = loc;
}

void AppendTextFieldsAndEnd(std::vector<std::uint8_t>& record,
                            std::initializer_list<std::pair<std::uint8_t, std::string_view>> fields)
{
    for (const auto& [opcode, text] : fields) {
        record.push_back(opcode);
        record.insert(record.end(), text.begin(), text.end());
        record.push_back(0);
    }
    record.push_back(0);
}

void AddNpcModels(config::testing::DefinitionWorldOptions& options)
{
    // Body and head model lists of one id each (two-byte smart ids), the small record's combat
    // level 12, the movement set (opcode 127, two bytes), the default head icon (slot 0: set and
    // picture + 1), the marker icon, the highlight category (opcode 184: kNpcHighlightCategory), the
    // ambient sound (opcode 134: the same sound for all four states, heard up to
    // kNpcAmbientSoundTiles; opcode 168: full volume within 2 tiles; opcode 140: the volume), the
    // first option (opcode 30: kWorldNpcOption, which puts the NPC's line first in the menu), then
    // the name.
    constexpr auto sound = static_cast<std::uint8_t>(kNpcAmbientSound);
    std::vector<std::uint8_t> npc{1, 1, 0, static_cast<std::uint8_t>(kNpcBodyModel),
                                  60, 1, 0, static_cast<std::uint8_t>(kNpcHeadModel),
                                  95, 0, 12,
                                  184, static_cast<std::uint8_t>(kNpcHighlightCategory),
                                  127, 0, static_cast<std::uint8_t>(kNpcMovementSet),
                                  102, 1, 0, static_cast<std::uint8_t>(kHeadIconSet),
                                  static_cast<std::uint8_t>(kHeadIconFrame + 1),
                                  138, 0, static_cast<std::uint8_t>(kNpcMarkerSet),
                                  134, 0, sound, 0, sound, 0, sound, 0, sound, kNpcAmbientSoundTiles,
                                  168, 2,
                                  140, 200};
    AppendTextFieldsAndEnd(npc, {{30, kWorldNpcOption}, {2, kWorldNpcName}});
    std::vector<std::vector<std::uint8_t>>& records = options.ownArchiveFiles[18];
    if (records.size() <= static_cast<std::size_t>(kWorldNpcDefinition))
        records.resize(static_cast<std::size_t>(kWorldNpcDefinition) + 1);  // empty: the small record
    records[static_cast<std::size_t>(kWorldNpcDefinition)] = npc;
}

void AddSpotAnimEffects(config::testing::DefinitionWorldOptions& options)
{
    // Opcode 1: the model and opcode 2: the sequence as two-byte smart ids; opcode 4: the width's
    // scale (x 128); opcode 10: the sequence loops; then the end.
    const std::vector<std::uint8_t> effect{1, 0, static_cast<std::uint8_t>(kSpotAnimModel),
                                           2, 0, static_cast<std::uint8_t>(kLoopingSequence),
                                           4, static_cast<std::uint8_t>(kSpotAnimWidthScale >> 8),
                                           static_cast<std::uint8_t>(kSpotAnimWidthScale & 0xFF),
                                           10, 0};
    std::vector<std::vector<std::uint8_t>>& records = options.ownArchiveFiles[21];
    if (records.size() <= static_cast<std::size_t>(kSpotAnimEffect))
        records.resize(static_cast<std::size_t>(kSpotAnimEffect) + 1);  // empty: the small record
    records[static_cast<std::size_t>(kSpotAnimEffect)] = effect;
}

content::testing::SyntheticArchive MakeModelArchive()
{
    content::testing::ArchiveBuilder archive(47);
    archive.Revision(1);
    const std::pair<std::int32_t, std::vector<std::uint8_t>> models[] = {
        {kItemModel, ItemModelRecord()}, {kNpcBodyModel, NpcBodyRecord()}, {kNpcHeadModel, NpcHeadRecord()},
        {kSpotAnimModel, SpotAnimModelRecord()}, {kProjectileModel, ProjectileModelRecord(kParticleFire)},
        {kStillProjectileModel, ProjectileModelRecord(kParticleFountain)},
        {kSceneryModel, SceneryModelRecord()}, {kSceneryEmberModel, SceneryEmberModelRecord()},
        {kDaySkyModel, SkyModelRecord(kDaySkyColour)},
        {kDuskSkyModel, SkyModelRecord(kDuskSkyColour)}};
    for (const auto& [id, bytes] : models) {
        content::testing::GroupSpec group;
        group.id = static_cast<std::uint32_t>(id);
        group.version = 1;
        group.files.push_back(bytes);
        archive.AddGroup(std::move(group));
    }
    return archive.Build();
}

}  // namespace kor::testworld
