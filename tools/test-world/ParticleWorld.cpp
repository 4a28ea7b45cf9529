/*
 * Builds the test world's two particle archives in memory, each in its own record format.
 * MakeParticleArchive wraps whole effects, each a list of emitters with its operators, one effect
 * to a group. MakeParticleTypeArchive writes emitter types into one group and the effectors they
 * name into another. All input is constant and no state is shared, so the two can be called in
 * either order. Scenery and model records elsewhere refer to this content by the ids in the
 * header, so an id and the content stored under it must change together.
 */
#include "test-world/ParticleWorld.h"

#include "test-world/MaterialWorld.h"

#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/testing/ParticleTypeWriter.h"

#include <utility>

namespace kor::testworld {
namespace {

// The fire's flames and smoke draw with the world's fire material (the flame texture).
constexpr std::uint16_t kParticleFireMaterial = kFireMaterial;

using namespace graphics::testing;

// Flames as wide as they are high, size to 1.5 times size (the fire's: 120 to 360 units),
// shrinking to half as they age.
std::vector<std::uint8_t> FlameSizeOperator(float size = 240.0f)
{
    ParticleBytes out;
    // The two equal ranges, 1 to 1.5, scale the size curves below: at size 240 a flame starts 240
    // to 360 units across and ends at 120 to 180.
    out.U8(6).U8(1).F32(1.0f).F32(1.5f).F32(1.0f).F32(1.5f);
    // All four curves are the same, which keeps width and height equal; giving one other values
    // would stretch the flames.
    for (int curve = 0; curve < 4; ++curve)
        WriteLinearCurve(out, {size}, {size * 0.5f});
    return out.bytes;
}

// HazyFire reuses the first emitter and replaces its third operator, so the flames must stay first
// in the returned list and their size operator must stay at index 2.
std::vector<EmitterSpec> FireEmitters()
{
    EmitterSpec flames;
    flames.name = "flames";
    flames.materialId = kParticleFireMaterial;
    flames.frameA = 4;
    flames.frameB = 4;
    flames.duration = 2.0f;
    // The 8 given to SpawnOperator and SampleOperator is the same number that
    // ParticleDefinitionFile gets for each definition here; keep them equal when changing one.
    flames.operators = {SpawnOperator(8, {.start = {4, 0, {}, {}, {24.0f}},
                                          .end = {0, 0, {0.0f, 80.0f, 0.0f}, {}, {}},
                                          .count = 20.0f,
                                          .period = 1.0f,
                                          .lifetimeMin = 0.6f,
                                          .lifetimeMax = 1.2f,
                                          .speedMin = 0.8f,
                                          .speedMax = 1.2f}),
                        SampleOperator(1, 8), FlameSizeOperator(), SampleOperator(7, 8)};
    EmitterSpec smoke;
    smoke.name = "smoke";
    smoke.materialId = kParticleFireMaterial;
    smoke.duration = 3.0f;
    // Lifts the smoke's origin 60 units, so that it starts above the foot of the flames rather
    // than among them.
    smoke.translation = {0.0f, 60.0f, 0.0f};
    smoke.operators = {SpawnOperator(8, {.start = {6, 0, {}, {}, {10.0f}},
                                         .end = {0, 0, {0.0f, 120.0f, 0.0f}, {}, {}},
                                         .count = 6.0f,
                                         .period = 1.0f,
                                         .lifetimeMin = 2.0f,
                                         .lifetimeMax = 3.0f}),
                       GravityOperator(4.0f, 8.0f), SampleOperator(5, 8)};
    return {flames, smoke};
}

std::vector<std::uint8_t> Fire() { return ParticleDefinitionFile(8, "fire", 0, FireEmitters()); }

// A small flame with a haze of hot air over it: flames a twentieth of the fire's, and an emitter
// drawn in the distortion list, whose quads bend the picture behind them.
std::vector<std::uint8_t> HazyFire()
{
    // FireEmitters returns a new list on each call, so changing this copy leaves the full-sized
    // fire as it is.
    EmitterSpec flames = FireEmitters()[0];
    // Index 2 is the size operator of the flames. 12 is 240 / 20, so these flames start 12 to 18
    // units across and shrink to 6 to 9; the spawn operator keeps the fire's own spread and
    // speeds.
    flames.operators[2] = FlameSizeOperator(12.0f);
    std::vector<EmitterSpec> emitters = {flames};
    EmitterSpec haze;
    haze.name = "haze";
    // This value selects the distortion list; the other emitters leave the field at its default.
    haze.renderType = 2;
    haze.materialId = kParticleFireMaterial;
    haze.duration = 2.0f;
    // Twice the small flames' base size of 12, which puts the haze over their tips.
    haze.translation = {0.0f, 24.0f, 0.0f};
    haze.operators = {SpawnOperator(8, {.start = {6, 0, {}, {}, {8.0f}},
                                        .end = {0, 0, {0.0f, 30.0f, 0.0f}, {}, {}},
                                        .count = 8.0f,
                                        .period = 1.0f,
                                        .lifetimeMin = 1.0f,
                                        .lifetimeMax = 1.5f}),
                      SampleOperator(5, 8)};
    emitters.push_back(haze);
    return ParticleDefinitionFile(8, "hazy flame", 0, emitters);
}

std::vector<std::uint8_t> Beam()
{
    EmitterSpec beam;
    beam.name = "beam";
    beam.settingA = 1;
    beam.duration = 1.0f;
    // Particles sit 32 units apart, twice their size of 16, so a beam of 320 units spans ten
    // spacings. Equal lifetime limits, the same as the emitter's duration, leave no variation
    // between particles.
    beam.operators = {BeamOperator({.spacing = 32.0f,
                                    .particleSize = 16.0f,
                                    .lifetimeMin = 1.0f,
                                    .lifetimeMax = 1.0f,
                                    .flags = graphics::ParticleBeamOperator::kFollow}),
                      SampleOperator(13, 8)};
    return ParticleDefinitionFile(8, "beam", 0, {beam});
}

std::vector<std::uint8_t> Fountain()
{
    EmitterSpec jet;
    jet.name = "jet";
    jet.headerFlags = 0x10;  // repeats, restarting at the offset
    // The offset goes with the repeat flag set above; no other emitter here sets either.
    jet.restartOffset = 0.5f;
    jet.warmUp = 0.1f;
    jet.duration = 2.0f;
    // The shape is the reverse of the fire's: start is left empty and end carries the spread, so
    // the jet leaves from a point and widens. The gravity has the opposite sign to the smoke's,
    // and its equal limits pull every particle alike.
    jet.operators = {SpawnOperator(8, {.flags = 0x02,
                                       .start = {0, 0, {}, {}, {}},
                                       .end = {4, 0, {0.0f, 200.0f, 0.0f}, {}, {40.0f}},
                                       .count = 40.0f,
                                       .period = 1.0f,
                                       .lifetimeMin = 1.0f,
                                       .lifetimeMax = 1.5f}),
                     GravityOperator(-150.0f, -150.0f), SampleOperator(3, 8)};
    return ParticleDefinitionFile(8, "fountain", 0, {jet});
}

// Takes the file by value and moves it into the group, so a temporary passed in is not copied. The
// group holds this one file, and its id is the particle definition's id.
content::testing::GroupSpec ParticleGroup(std::uint32_t id, std::vector<std::uint8_t> file)
{
    content::testing::GroupSpec spec;
    spec.id = id;
    spec.version = 1;
    spec.files.push_back(std::move(file));
    return spec;
}

}  // namespace

// A new definition needs an id constant in the header and a group here under that id.
content::testing::SyntheticArchive MakeParticleArchive()
{
    content::testing::ArchiveBuilder archive(61);
    archive.Revision(1);
    archive.AddGroup(ParticleGroup(kParticleFire, Fire()));
    archive.AddGroup(ParticleGroup(kParticleBeam, Beam()));
    archive.AddGroup(ParticleGroup(kParticleFountain, Fountain()));
    archive.AddGroup(ParticleGroup(kParticleHazyFire, HazyFire()));
    return archive.Build();
}

// The emitter types name effectors by number: the flames use effector 0 globally and the sparks
// list effector 1. Those numbers are positions in the second group, so reordering the effectors
// means changing the types too.
content::testing::SyntheticArchive MakeParticleTypeArchive()
{
    using graphics::testing::EffectorFile;
    using graphics::testing::EmitterTypeFile;
    content::testing::GroupSpec types;
    types.id = 0;
    // Flames: orange to a fading red, rising along the surface normal and shrinking.
    types.files.push_back(EmitterTypeFile()
                              .Rates(96, 128)
                              .Lifetimes(30, 45)
                              .Speeds(2621, 3932)
                              .Sizes(6, 9)
                              .TargetSize(2)
                              .Colours(0xFFFFA020u, 0xFFFF8000u)
                              .TargetColour(0x00C02000u)
                              .GlobalEffectors({0})
                              .Material(kFireMaterial)
                              .Bytes());
    // Sparks: few, fast, spread in a cone, turning as they fly.
    types.files.push_back(EmitterTypeFile()
                              .Angles(0, 2047, 0, 200)
                              .Rates(8, 16)
                              .Lifetimes(50, 100)
                              .Speeds(7864, 10485)
                              .Size(2)
                              .Colours(0xFFFFE080u, 0xFFFFC040u)
                              .RotationSpeeds(-64, 64)
                              .Effectors({1})
                              .Drag(1, 40)
                              .FirstList()
                              .Bytes());
    // Embers: dim and small, drifting up from a lantern's wick.
    types.files.push_back(EmitterTypeFile()
                              .Rates(24, 32)
                              .Lifetimes(40, 60)
                              .Speeds(1310, 1966)
                              .Sizes(3, 4)
                              .Colours(0xFF583018u, 0xFF402010u)
                              .Material(kFireMaterial)
                              .Bytes());
    // Pairs with the files by position, in the order they were pushed above: flames, sparks,
    // embers. Moving a record without moving its id would serve it under another type's id.
    types.fileIds = {kEmitterTypeBrazierFlames, kEmitterTypeBrazierSparks, kEmitterTypeEmbers};
    content::testing::GroupSpec effectors;
    effectors.id = 1;
    // The updraft: up is negative y here, unlike the emitters of archive 61, whose upward offsets
    // are positive. 262144 is 4 * 65536.
    effectors.files.push_back(EffectorFile().Vector(0, -262144, 0).Bytes());
    effectors.files.push_back(EffectorFile().Vector(65536, 0, 0).Radial().Falloff(2, 64).Angle(512).Bytes());
    content::testing::ArchiveBuilder archive(kParticleTypeArchiveId);
    archive.Revision(1);
    // Both groups are moved into the archive, so neither may be read after this point.
    archive.AddGroup(std::move(types));
    archive.AddGroup(std::move(effectors));
    return archive.Build();
}

}  // namespace kor::testworld
