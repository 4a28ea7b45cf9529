/*
 * Checks how a placed sound gets quieter and panned, and how an entity's sounds are kept in its
 * slots. The tests play through the manager of a ManagerRig. The distance table then calls
 * UpdateDistance and compares volume and pan with Reference, a separate double-precision form of
 * the same rule. The slot tests go through EntitySoundSlots, which asks the manager for instances,
 * moves them with the entity and gives them up when stopped or destroyed. A slot can be empty
 * before the manager has freed its instance, so those tests run frames before they count
 * instances.
 */
#include "audio/AudioManager.h"
#include "audio/EntitySoundSlots.h"
#include "audio/testing/ManagerRig.h"
#include "audio/testing/SoundBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

namespace kor::audio {
namespace {

using testing::ManagerRig;

constexpr std::int32_t kEffect = 400;
constexpr std::int32_t kLongEffect = 401;

struct Heard {
    double volume;
    double pan;
};

// The positional rule worked out in double precision, with its integer truncations.
Heard Reference(double dx, double dz, double inner, double outer, std::optional<double> yaw, double base, double pan)
{
    const double d = std::sqrt(dx * dx + dz * dz);
    // Full gain inside the inner radius, then a straight fall to 0 at the outer one: with radii
    // 1000 and 6000, a distance of 3500 gives 1 - 2500 / 5000 = 0.5. Equal radii never reach the
    // division, as one of the other two branches takes the distance.
    const double g = d < inner ? 1.0 : d < outer ? 1.0 - (d - inner) / (outer - inner) : 0.0;
    const double volume = std::clamp(0.9 * g, 0.0, 1.0) * base;
    // A silent sound keeps the pan it had, which is why the old pan is passed in.
    if (g <= 0.0)
        return {volume, pan};
    if (!yaw)
        return {volume, 0.0};
    // A full turn is 16384 units, and the casts drop the fraction towards zero.
    const auto yawUnits = static_cast<std::int64_t>(*yaw * (16384.0 / (2.0 * std::numbers::pi)));
    const auto bearing = static_cast<std::int64_t>(std::atan2(dx, dz) * -(16384.0 / (2.0 * std::numbers::pi)));
    // Turns the bearing into the camera's frame; the mask wraps negative sums too. With yaw 0, due
    // east has bearing -4096, so -8192 wraps to 8192, and due west comes out as 0.
    const std::int64_t a = (bearing - yawUnits - 4096) & 16383;
    // Folds the circle so that 0 is fully left and 8192 fully right; front and back both give
    // 4096.
    const std::int64_t t = a <= 8192 ? a : 16384 - a;
    // Width of the pan: half at the listener, full from a distance of 4096.
    const std::int64_t u = d <= 0.0 ? 8192 : d >= 4096.0 ? 16384 : static_cast<std::int64_t>(d * 2.0 + 8192.0);
    // The share of the right side. Far east gives (0 + 8192 * 16384 / 8192) / 16384 = 1; at
    // distance 0 it stays between 0.25 and 0.75.
    const double v = double((16384 - u) / 2 + t * u / 8192) / 16384.0;
    // The difference reaches 1.414 at the ends, so the clamp also hides an angle that truncation
    // left one unit short.
    return {volume, std::clamp(std::sqrt(2.0 * v) - std::sqrt(2.0 * (1.0 - v)), -1.0, 1.0)};
}

class PositionalTest : public ::testing::Test {
protected:
    PositionalTest()
    {
        testing::SoundSpec spec;
        rig.AddWhole(kEffect, testing::BuildSound(spec));
        spec.seconds = 3.0f;
        rig.AddWhole(kLongEffect, testing::BuildSound(spec));
    }
    AudioManager& manager() { return *rig.manager; }
    SoundInstance* Positional(std::int32_t type, float x, float z, std::int32_t inner, std::int32_t outer)
    {
        AudioManager::PlayRequest r;
        r.soundId = kEffect;
        r.type = type;
        r.innerRadius = inner;
        r.outerRadius = outer;
        r.x = x, r.z = z;
        r.volume = 204;
        return manager().Play(r);
    }
    ManagerRig rig;
};

TEST_F(PositionalTest, DistanceGainAndPanFollowTheRule)
{
    const double kPi = std::numbers::pi;
    manager().SetListener(1000.0f, -2000.0f, 0);
    struct Row {
        const char* what;
        float dx, dz;
        std::optional<double> yaw;
        double volume;  // of the base volume
        double pan;     // NAN: only the reference
    };
    // A distance of 1000 is no longer below the inner radius, but the fall starts from 0 there, so
    // the gain is still 0.9. Half a turn of yaw is 8192 units and moves the far east source from
    // 8192 to 0, from right to left.
    const Row rows[] = {
        {"at the listener", 0, 0, 0.0, 0.9, NAN},
        {"inner-radius edge", 1000, 0, 0.0, 0.9, NAN},
        {"east, far", 4096, 0, 0.0, NAN, 1.0},
        {"west, far", -4096, 0, 0.0, NAN, -1.0},
        {"east, far, camera turned half a turn", 4096, 0, kPi, NAN, -1.0},
        {"east, far, camera turned a quarter", 4096, 0, kPi / 2, NAN, NAN},
        {"north-east, near", 700, 900, 0.3, NAN, NAN},
        {"south-west, mid", -2500, -1800, -1.1, NAN, NAN},
        {"no camera", 3000, 100, std::nullopt, NAN, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        manager().SetCameraYaw(row.yaw);
        SoundInstance* s = Positional(0, 1000.0f + row.dx, -2000.0f + row.dz, 1000, 6000);
        ASSERT_NE(s, nullptr);
        s->pan = 0.25f;
        manager().UpdateDistance(*s);
        const Heard want = Reference(row.dx, row.dz, 1000, 6000, row.yaw, 204.0 / 255.0, 0.25);
        EXPECT_NEAR(s->effectiveVolume, want.volume, 1e-5);
        EXPECT_NEAR(s->pan, want.pan, 1e-3);
        if (!std::isnan(row.volume)) {
            EXPECT_NEAR(s->effectiveVolume / s->baseVolume, row.volume, 1e-6);
        }
        if (!std::isnan(row.pan)) {
            EXPECT_NEAR(s->pan, row.pan, 1e-6);
        }
    }
    // At the listener the pan stays near the centre whatever the camera.
    for (double yaw = -3.0; yaw <= 3.0; yaw += 0.25) {
        manager().SetCameraYaw(yaw);
        SoundInstance* s = Positional(0, 1000.0f, -2000.0f, 0, 6000);
        manager().UpdateDistance(*s);
        // The right share is at most 0.75 here, so the pan is at most sqrt(1.5) - sqrt(0.5) =
        // 0.518.
        EXPECT_LE(std::abs(s->pan), 0.52f);
    }
    // The outer edge: silent and the pan left as it was.
    manager().SetCameraYaw(0.0);
    // Made at distance 6000, inside the radius of 6001, then moved onto the radius itself, where
    // the strict d < outer no longer holds.
    SoundInstance* edge = Positional(0, 1000.0f + 6000.0f, -2000.0f, 1000, 6000 + 1);
    edge->x = 1000.0f + 6001.0f;
    edge->pan = 0.25f;
    manager().UpdateDistance(*edge);
    EXPECT_EQ(edge->effectiveVolume, 0.0f);
    EXPECT_EQ(edge->pan, 0.25f);
}

TEST_F(PositionalTest, TypeTwoIsNotPannedAndTypeThreeIsNotAttenuated)
{
    manager().SetCameraYaw(0.0);
    SoundInstance* attenuated = Positional(2, 3000.0f, 0.0f, 0, 6000);
    SoundInstance* fixed = Positional(3, 3000.0f, 0.0f, 0, 6000);
    attenuated->Resume();
    fixed->Resume();
    for (int i = 0; i < 20; ++i)
        rig.Run(0.02f);
    EXPECT_EQ(attenuated->pan, 0.0f);
    // Halfway out with no inner radius: 0.9 * 0.5 * 0.8 = 0.36. The type 3 sound keeps the plain
    // 0.8, without the 0.9 factor either.
    EXPECT_NEAR(attenuated->effectiveVolume, 0.9 * 0.5 * 204.0 / 255.0, 1e-5);
    EXPECT_EQ(fixed->effectiveVolume, 204.0f / 255.0f);
    EXPECT_EQ(fixed->pan, 0.0f);
}

class SlotsTest : public PositionalTest {
protected:
    // A true result does not mean that a sound was made: a request refused by the manager also
    // returns true and leaves the slot free.
    bool Play(EntitySoundSlots& slots, std::int32_t channel, std::int32_t level = 0, std::int32_t id = kLongEffect)
    {
        return slots.Play(id, 255, 0, 0, 8000, 100.0f, 0.0f, 100.0f, 1, 9, static_cast<std::uint16_t>(channel), level,
                          256);
    }
};

TEST_F(SlotsTest, FiveSlotsFollowTheEntityAndStopOnAnotherLevel)
{
    EntitySoundSlots none(nullptr);
    EXPECT_FALSE(Play(none, 7));
    EXPECT_FALSE(none.UpdatePosition(0, 0, 0));

    EntitySoundSlots slots(&manager());
    // Refused by the manager (another level): true, and the slot stays free.
    EXPECT_TRUE(Play(slots, 7, 3));
    EXPECT_EQ(slots.At(0), nullptr);
    // Channel 7 comes twice, so that a stop by channel has to reach two slots. Sounds on channels
    // 1 and 2 stay where they were placed.
    for (const std::int32_t channel : {7, 1, 2, 7, 8})
        EXPECT_TRUE(Play(slots, channel));
    EXPECT_FALSE(Play(slots, 7));
    EXPECT_EQ(slots.Find(kLongEffect), slots.At(0));
    EXPECT_EQ(slots.Find(kEffect), nullptr);

    EXPECT_TRUE(slots.UpdatePosition(600.0f, 50.0f, 700.0f));
    for (std::int32_t i = 0; i < EntitySoundSlots::kSlotCount; ++i) {
        const bool fixed = i == 1 || i == 2;
        EXPECT_EQ(slots.At(i)->x, fixed ? 100.0f : 600.0f) << i;
        EXPECT_EQ(slots.At(i)->z, fixed ? 100.0f : 700.0f) << i;
    }
    slots.StopByChannel(7, 0.0f);
    EXPECT_EQ(slots.At(0), nullptr);
    EXPECT_EQ(slots.At(3), nullptr);
    EXPECT_NE(slots.At(4), nullptr);

    // The listener goes to another level: stopped on this move, handed back on the next.
    rig.Frame();
    manager().SetListener(0.0f, 0.0f, 1);
    // Kept aside because the slot is about to forget it, and read before the later frames let the
    // manager free it.
    SoundInstance* onChannel8 = slots.At(4);
    slots.UpdatePosition(600.0f, 0.0f, 700.0f);
    EXPECT_EQ(onChannel8->GetState(), SoundInstance::kStopped);
    slots.UpdatePosition(600.0f, 0.0f, 700.0f);
    for (std::int32_t i = 0; i < EntitySoundSlots::kSlotCount; ++i)
        EXPECT_EQ(slots.At(i), nullptr);
    rig.Frame();
    rig.Frame();
    EXPECT_EQ(manager().GetInstances().Count(), 0);
}

TEST_F(SlotsTest, PersistentSoundsPlayOnAndSlotsThatGoHandTheirSoundsBack)
{
    SoundInstance* persistent = nullptr;
    {
        EntitySoundSlots slots(&manager());
        EXPECT_TRUE(Play(slots, 7));
        EXPECT_TRUE(Play(slots, 7 | EntitySoundSlots::kPersistent));
        persistent = slots.At(1);
        rig.Run(0.2f);
        slots.StopAll();
        EXPECT_EQ(slots.At(0), nullptr);
        EXPECT_EQ(slots.At(1), nullptr);
    }
    rig.Run(0.1f);
    // A fatal check, since persistent is a plain pointer and can be read only while its instance
    // lives.
    ASSERT_EQ(manager().GetInstances().Count(), 1);
    EXPECT_EQ(persistent->GetState(), SoundInstance::kPlaying);
    EXPECT_EQ(persistent->owner, &manager());
    // 0.2 + 0.1 + 3.5 seconds outlasts the 3 second sound, so it has ended by itself.
    rig.Run(3.5f);
    EXPECT_EQ(manager().GetInstances().Count(), 0);

    // Gone without a word: its sounds are still stopped and freed.
    {
        EntitySoundSlots slots(&manager());
        EXPECT_TRUE(Play(slots, 7));
        EXPECT_TRUE(Play(slots, 8));
        rig.Run(0.2f);
    }
    rig.Run(0.1f);
    EXPECT_EQ(manager().GetInstances().Count(), 0);
}

TEST_F(SlotsTest, DefinitionSoundsOfTheListenerAreNotPositionalAndOthersScaleWithThePercentage)
{
    constexpr std::int32_t kOwn = 0x0100'0001, kLinked = 0x0200'0002, kOther = 0x0100'0003;
    rig.ownSource = kOwn;
    rig.linkedSource = kLinked;
    rig.MixTick();
    struct Row {
        std::int32_t source;
        std::int32_t radius;
        std::int32_t percentage;
        bool plays;
        std::int32_t type;
        float volume;
        float outer;
    };
    // The percentage scales only the sources that are neither own nor linked: 200 * 50 / 100 =
    // 100, while -1 leaves 200 as it is. A radius step is 512 units, so 4 gives 2048. Radius 0
    // makes the own source type 4 but keeps another source from playing.
    const Row rows[] = {
        {kOwn, 0, 50, true, 4, 200.0f / 255.0f, 0.0f},
        {kLinked, 4, 50, true, 0, 200.0f / 255.0f, 2048.0f},
        {kOther, 4, 50, true, 0, 100.0f / 255.0f, 2048.0f},
        {kOther, 4, -1, true, 0, 200.0f / 255.0f, 2048.0f},
        {kOther, 0, 50, false, 0, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        SCOPED_TRACE(row.radius);
        EntitySoundSlots slots(&manager());
        manager().PlayFromDefinition(slots, row.source, 10.0f, 0.0f, 10.0f, -1, kEffect, 1, 200, row.percentage, 9,
                                     row.radius, 7, 256);
        if (!row.plays) {
            EXPECT_EQ(slots.At(0), nullptr);
            continue;
        }
        ASSERT_NE(slots.At(0), nullptr);
        EXPECT_EQ(slots.At(0)->type, row.type);
        EXPECT_EQ(slots.At(0)->baseVolume, row.volume);
        EXPECT_EQ(slots.At(0)->outerRadius, row.outer);
    }
    // Another level, or a silent group for others' sounds, plays nothing.
    EntitySoundSlots slots(&manager());
    manager().PlayFromDefinition(slots, kOther, 10.0f, 0.0f, 10.0f, 2, kEffect, 1, 200, 50, 9, 4, 7, 256);
    EXPECT_EQ(slots.At(0), nullptr);
    manager().SetPreferenceVolume(AudioManager::kBackgroundEffects, 0);
    rig.MixTick();
    manager().PlayFromDefinition(slots, kOther, 10.0f, 0.0f, 10.0f, -1, kEffect, 1, 200, 50, 9, 4, 7, 256);
    EXPECT_EQ(slots.At(0), nullptr);
    // The own source does not depend on the background effects volume.
    manager().PlayFromDefinition(slots, kOwn, 10.0f, 0.0f, 10.0f, -1, kEffect, 1, 200, 50, 9, 4, 7, 256);
    EXPECT_NE(slots.At(0), nullptr);
}

}  // namespace
}  // namespace kor::audio
