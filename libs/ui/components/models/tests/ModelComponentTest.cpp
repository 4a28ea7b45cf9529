/*
 * Checks the model component against scripted sources, without a renderer. A setter or Invalidate
 * marks the component dirty; the next GetModel asks the sources for a build chosen by type, waits
 * while the model or its animation is pending, and then shows a copy of the result. Tests
 * therefore change a field or an answer, call GetModel, and look at the shown name, the built id
 * and the calls noted by the sources. Fields written directly bypass the invalidation the setters
 * do, so such a write to an already built model needs an Invalidate. The later tests cover payload
 * decoding, colour tables, transform tracks and the component factory.
 */
#include "ui/components/models/ModelComponent.h"

#include "core/io/ByteReader.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/models/ModelGroup.h"
#include "ui/components/models/testing/ModelFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kor::ui {
namespace {

using testing::FakeModelAnimation;
using testing::FakeModelPlayer;
using testing::FakeModelSources;
using testing::FakeSoundSlots;

// The unchecked cast holds because models here come from the fakes, which make RecordingModel
// objects. The name tells both source and copy: "file4-copy0" is the first copy made of the model
// for file 4.
std::string NameOf(const shared_ptr<graphics::AssetModel>& model)
{
    return model ? static_cast<const testing::RecordingModel&>(*model).GetName() : std::string("none");
}

// Makes a new model per call and puts the counter in its name as well as in the result, so counter
// 7 shows up as "body7".
ModelPlayer::Built FinishedBody(FakeModelSources& sources, std::int32_t counter)
{
    return {&LoadResult::Ready(), sources.MakeModel("body" + std::to_string(counter)), true, counter};
}

class ModelComponentTest : public ::testing::Test {
protected:
    FakeModelSources sources;
    // Declared after the sources it points to, so it is destroyed before them.
    Model model{&sources, nullptr};
};

// The last column is the id kept for the finished build. For items that is the variant, 100 plus
// the default amount of 10 giving 110; for type 9 it is the container id with 0x10000 set, 65543
// for container 7, which keeps it apart from the same id under type 8.
TEST_F(ModelComponentTest, EachSourceTypeBuildsThroughItsBuilder)
{
    sources.containers = {7};
    struct Case {
        std::int32_t type;
        std::int32_t id;
        std::string call;   // the build call made ("" none)
        std::string shown;  // the displayed model after the draw
        std::int32_t builtId;
    };
    const Case cases[] = {
        {1, 33, "decode 33 recolours 0", "file33-copy0", 33},
        {2, 5, "npc head 5", "npc5-copy0", 5},
        {4, 100, "item 100 amount 10", "item110-copy0", 110},
        {6, 8, "npc body 8", "npc8-copy0", 8},
        {8, 7, "", "empty-copy0", 7},
        {9, 7, "", "empty-copy0", 7 | 0x10000},
        {9, 3, "", "none", -1},  // no such container: the build is cleared
        {0, 1, "", "none", -1},
        {10, 1, "", "none", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Emptied for each row, so that the last entry can only come from this row's build.
        sources.calls.clear();
        Model m{&sources, nullptr};
        m.m_modelType = c.type;
        m.m_modelId = c.id;
        // Has to come before the check of m_builtId, as the build happens inside GetModel.
        EXPECT_EQ(NameOf(m.GetModel()), c.shown);
        EXPECT_EQ(m.m_builtId, c.builtId);
        // Rows without a builder call leave the list empty, and back() on an empty vector is
        // undefined.
        const std::string last = sources.calls.empty() ? "" : sources.calls.back();
        EXPECT_EQ(last, c.call);
    }
}

// Type 2 with id 9 would ask for an NPC head, but an item id takes precedence. Item 500 with
// amount 3 gives variant 503, and the appearance flag adds "player" to the noted call.
TEST_F(ModelComponentTest, ItemIdOverridesTheTypeAndAmountPicksTheVariant)
{
    model.m_modelType = 2;
    model.m_modelId = 9;
    model.SetGraphicId(500);
    model.SetGraphicSource(3);
    model.m_usePlayerAppearance = true;
    EXPECT_EQ(NameOf(model.GetModel()), "item503-copy0");
    EXPECT_EQ(sources.calls, std::vector<std::string>{"item 500 amount 3 player"});
    // Built and clean: no new build call on the next draw.
    model.GetModel();
    EXPECT_EQ(sources.calls.size(), 1u);
    // The getters return what was set, 500 and 3, and not the variant 503 that was built from
    // them.
    EXPECT_EQ(model.GetGraphicId(), 500);
    EXPECT_EQ(model.GetGraphicSource(), 3);
}

// Separates three kinds of change: a new id blanks the model at once, a new amount leaves the old
// one up until its replacement is ready, and a new animation also gives up the running time.
TEST_F(ModelComponentTest, SettersInvalidateAsTheirFieldAsks)
{
    model.m_modelType = 4;
    model.m_modelId = 10;
    // The first draw leaves the component clean, without which the check that an equal id does not
    // dirty it would mean nothing.
    ASSERT_EQ(NameOf(model.GetModel()), "item20-copy0");

    // The same value changes nothing.
    model.SetModelId(10);
    EXPECT_FALSE(model.m_dirty);
    EXPECT_EQ(NameOf(model.m_displayed), "item20-copy0");

    // A new id: blank at once and until the new model is built.
    sources.itemResult = &LoadResult::Pending();
    model.SetModelId(11);
    EXPECT_TRUE(model.m_dirty);
    EXPECT_TRUE(model.m_keepAnimationTime);
    EXPECT_EQ(NameOf(model.GetModel()), "none");
    sources.itemResult = &LoadResult::Ready();
    EXPECT_EQ(NameOf(model.GetModel()), "item21-copy0");

    // A new amount keeps the old model until the variant is ready.
    model.m_itemId = 11;
    model.m_itemAmount = 0;
    // The item fields were written directly, so the component has to be told. Amount 0 gives
    // variant 11; the later amount of 5 gives 16.
    model.Invalidate(true);
    ASSERT_EQ(NameOf(model.GetModel()), "item11-copy0");
    sources.itemResult = &LoadResult::Pending();
    model.SetGraphicSource(5);
    EXPECT_EQ(NameOf(model.GetModel()), "item11-copy0");
    sources.itemResult = &LoadResult::Ready();
    EXPECT_EQ(NameOf(model.GetModel()), "item16-copy0");

    // A new animation invalidates without keeping the time.
    sources.animationRequest->ready = false;
    model.SetAnimationId(77);
    EXPECT_TRUE(model.m_dirty);
    EXPECT_FALSE(model.m_keepAnimationTime);
    model.SetAnimationId(77);
    EXPECT_FALSE(model.m_keepAnimationTime);
}

TEST_F(ModelComponentTest, FileTypeWithoutIdClearsTheBuildAndKeepsWhatIsShown)
{
    model.m_modelId = 4;
    ASSERT_EQ(NameOf(model.GetModel()), "file4-copy0");
    sources.fileResult = &LoadResult::Pending();
    model.m_modelId = -1;
    model.Invalidate(true);
    EXPECT_EQ(NameOf(model.GetModel()), "file4-copy0");
    // The build slot and the displayed model are separate: clearing the first does not take away
    // the second.
    EXPECT_FALSE(model.m_build.resource);
    // Through the setter, which drops the displayed model, nothing is shown.
    model.m_modelId = 4;
    // The id is put back to 4 first because a setter given the value already held does nothing,
    // and -1 was still in place.
    model.SetModelId(-1);
    EXPECT_EQ(NameOf(model.GetModel()), "none");
}

TEST_F(ModelComponentTest, ReadinessGateAnswersTheDisplayedModel)
{
    model.m_modelId = 4;
    // Holding this reference keeps the first copy alive, so the later copy cannot land on the same
    // address and the pointer comparison stays meaningful.
    const auto first = model.GetModel();
    ASSERT_EQ(NameOf(first), "file4-copy0");
    model.SetRecolour(0, 10, 20);
    sources.renderReady = false;
    sources.calls.clear();
    // The recolour left the component dirty, yet while the renderer is not ready GetModel returns
    // the old copy and asks the sources for nothing.
    EXPECT_EQ(model.GetModel().Get(), first.Get());
    EXPECT_TRUE(sources.calls.empty());
    sources.renderReady = true;
    EXPECT_NE(model.GetModel().Get(), first.Get());
    // One slot was set, but the whole table of 16 is handed over.
    EXPECT_EQ(sources.calls.back(), "decode 4 recolours 16");
}

TEST_F(ModelComponentTest, PlayerSlotsShowOnlyThePlayerTheyWereMadeFor)
{
    FakeModelPlayer alice;
    alice.name = "alice";
    alice.body = FinishedBody(sources, 3);
    alice.head = alice.body;
    alice.changeCounter = 1;
    // Copies the shared pointers too, so both players show the same body model; they differ in
    // name and slot.
    FakeModelPlayer local = alice;
    local.name = "me";
    sources.players[4] = &alice;
    sources.players[2] = &local;
    sources.localPlayer = &local;
    sources.localIndex = 2;

    model.m_modelType = 3;
    // The local player (id -1) always.
    model.m_modelId = -1;
    EXPECT_NE(NameOf(model.GetModel()), "none");
    // Its own slot whatever the hash.
    Model own{&sources, nullptr};
    own.m_modelType = 5;
    own.m_modelId = 2;
    // Does not match the name on purpose: "me" hashes to 109 * 31 + 101 = 3480.
    own.m_modelHash = 12345;
    EXPECT_NE(NameOf(own.GetModel()), "none");
    // Another slot only while the display name's hash matches.
    Model other{&sources, nullptr};
    other.m_modelType = 3;
    other.m_modelId = 4;
    other.m_modelHash = PlayerNameHash("alice");
    EXPECT_NE(NameOf(other.GetModel()), "none");
    alice.name = "bob";
    // Nothing invalidated the component, so the name must be checked on each draw and not just
    // when the model is built.
    EXPECT_EQ(NameOf(other.GetModel()), "none");
    // Without a local player record the local player is not shown.
    sources.localIndex = -1;
    // The local player pointer is still set at this point; only the index was taken back to -1.
    Model gone{&sources, nullptr};
    gone.m_modelType = 3;
    EXPECT_EQ(NameOf(gone.GetModel()), "none");
}

TEST_F(ModelComponentTest, NegativePlayerSlotsFailWithoutMakingAPlayer)
{
    FakeModelPlayer ghost;
    ghost.body = FinishedBody(sources, 1);
    ghost.head = ghost.body;
    // A complete player waits under the negative slot, so the failure below comes from the index
    // and not from a missing player.
    sources.players[-5] = &ghost;
    model.m_modelType = 5;
    model.m_modelId = -5;
    ModelPlayer* player = nullptr;
    EXPECT_FALSE(model.ResolvePlayerAppearance(player));
    EXPECT_EQ(NameOf(model.GetModel()), "none");
    EXPECT_TRUE(sources.createdPlayers.empty());
}

// The hash is multiplied by 31 before each byte is added: "ab" gives 97 * 31 + 98 = 3105.
TEST_F(ModelComponentTest, PlayerNameHashIsTheSigned31Hash)
{
    EXPECT_EQ(PlayerNameHash(""), 0);
    EXPECT_EQ(PlayerNameHash("a"), 97);
    EXPECT_EQ(PlayerNameHash("ab"), 97 * 31 + 98);
    EXPECT_EQ(PlayerNameHash("\xff"), -1);  // bytes are signed
}

TEST_F(ModelComponentTest, PlayerBodyFollowsAppearanceChanges)
{
    FakeModelPlayer me;
    me.name = "me";
    me.body = FinishedBody(sources, 7);
    me.changeCounter = 1;
    sources.localPlayer = &me;
    sources.localIndex = 0;
    model.m_modelType = 5;
    EXPECT_EQ(NameOf(model.GetModel()), "body7-copy0");
    // The built id is the body's own counter, 7, and not the player's change counter, which is 1
    // here.
    EXPECT_EQ(model.m_builtId, 7);
    // One build means one call, and with no animation set the sequence handed over is -1.
    EXPECT_EQ(me.overrides, std::vector<std::int32_t>{-1});
    EXPECT_GT(sources.keptResident, 0);
    // Unchanged: the same copy stays.
    EXPECT_EQ(NameOf(model.GetModel()), "body7-copy0");
    // A higher appearance counter rebuilds.
    me.changeCounter = 2;
    // The fake returned the same body model again; the higher copy number shows that a second
    // build took a fresh copy of it.
    EXPECT_EQ(NameOf(model.GetModel()), "body7-copy1");
}

TEST_F(ModelComponentTest, OnceBuiltHeadsRebuildOnlyWhenTheirSourceChanges)
{
    // Written out here because the test needs to count head builds and to vary the body counter,
    // which FakeModelPlayer does not do. The change counter stays 0, so a rebuild cannot be put
    // down to it.
    struct CountingPlayer final : ModelPlayer {
        FakeModelSources* sources = nullptr;
        int headBuilds = 0;
        std::int32_t counter = 3;
        std::string_view GetDisplayName() const override { return "me"; }
        Built BuildBody() override { return {&LoadResult::Ready(), sources->MakeModel("body"), true, counter}; }
        Built BuildHead() override { return {}; }
        void ApplySequenceOverrides(std::int32_t) override {}
        std::int64_t GetChangeCounter() const override { return 0; }
        const LoadResult& BuildHeadInto(util::AsyncModel& build) override
        {
            ++headBuilds;
            build.resource = sources->MakeModel("head");
            return LoadResult::Ready();
        }
    } me;
    // A local struct cannot reach the fixture's members, so it is given the sources by pointer.
    me.sources = &sources;
    sources.localPlayer = &me;
    sources.localIndex = 0;
    model.m_modelType = 7;
    model.m_modelHash = 5;
    EXPECT_EQ(NameOf(model.GetModel()), "head-copy0");
    // The shift binds tighter than the or, so the counter sits below the hash: 3 + 5 * 65536 =
    // 327683.
    EXPECT_EQ(model.m_builtId, 3 | 5 << 16);
    for (int frame = 0; frame < 3; ++frame)
        model.GetModel();
    EXPECT_EQ(me.headBuilds, 1);
    // A new body model counter is a new source.
    me.counter = 4;
    // With counter 4 the source id becomes 327684, which no longer matches the built one, so the
    // head is built again without an Invalidate.
    model.GetModel();
    EXPECT_EQ(me.headBuilds, 2);
}

// Puts an animation in place as the running one and swaps in another of the same sequence. The new
// one must be started at the time the old one had reached, with the old one's loop flag.
TEST_F(ModelComponentTest, KeepAnimationTimeRestartsAtTheOldPosition)
{
    auto old = kor::MakeShared<FakeModelAnimation>();
    old->sequenceId = 30;
    old->position = {100, 7, 2, 9, false, true};
    auto next = kor::MakeShared<FakeModelAnimation>();
    next->sequenceId = 30;
    model.m_modelId = 4;
    model.m_animationId = 30;
    model.m_animation = shared_ptr<ModelAnimation>(old);
    sources.animationRequest->animation = shared_ptr<ModelAnimation>(next);
    model.Invalidate(true);
    model.GetModel();
    ASSERT_EQ(next->starts.size(), 1u);
    // The position comes to 105 units of 20 ms, that is 2.1 seconds in nanoseconds.
    EXPECT_EQ(next->starts[0].first, (100 + 7 - 2) * 20'000'000LL);
    EXPECT_TRUE(next->starts[0].second);
    EXPECT_EQ(model.m_animation.Get(), next.Get());

    // Uniform frame sets restart at the frame index.
    next->position = {100, 7, 2, 9, true, false};
    auto third = kor::MakeShared<FakeModelAnimation>();
    third->sequenceId = 30;
    sources.animationRequest->animation = shared_ptr<ModelAnimation>(third);
    model.Invalidate(true);
    model.GetModel();
    ASSERT_EQ(third->starts.size(), 1u);
    EXPECT_EQ(third->starts[0].first, 9 * 20'000'000LL);

    // Without keep-animation-time, or with another sequence, it starts afresh.
    auto fourth = kor::MakeShared<FakeModelAnimation>();
    // Sequence 31 differs from the running 30, so keeping the time does not apply even though
    // Invalidate(true) asks for it.
    fourth->sequenceId = 31;
    sources.animationRequest->animation = shared_ptr<ModelAnimation>(fourth);
    model.Invalidate(true);
    model.GetModel();
    EXPECT_TRUE(fourth->starts.empty());
}

// The model file is ready from the start, but model and animation appear together: nothing is
// shown until both are there.
TEST_F(ModelComponentTest, AnimationNotReadyKeepsTheComponentDirty)
{
    model.m_modelId = 4;
    model.m_animationId = 30;
    sources.animationRequest->ready = false;
    EXPECT_EQ(NameOf(model.GetModel()), "none");
    EXPECT_TRUE(model.m_dirty);
    sources.animationRequest->ready = true;
    sources.animationRequest->animation = shared_ptr<ModelAnimation>(kor::MakeShared<FakeModelAnimation>());
    // No new Invalidate was needed, since the component stayed dirty and tried again. The name
    // ends in copy0, so the waiting draw made no copy.
    EXPECT_EQ(NameOf(model.GetModel()), "file4-copy0");
    EXPECT_FALSE(model.m_dirty);
}

TEST_F(ModelComponentTest, FrameSoundsPlayUnplacedAndFindNoSlotWhenFiveAreBusy)
{
    FakeSoundSlots slots;
    model.SetSoundSlots(&slots);
    auto animation = kor::MakeShared<FakeModelAnimation>();
    // Sound 40, two loops, volume 200 and rate 256, as the checks below read them back.
    animation->soundsToRaise = {{40, 2, 200, 256}};
    model.m_animation = shared_ptr<ModelAnimation>(animation);
    auto held = sources.MakeModel("m");
    model.Animate(*held, math::Matrix4{});
    ASSERT_EQ(slots.playing.size(), 1u);
    // Good only until the next Play, whose push_back may move the vector, so the field checks come
    // before the loop.
    const ModelSoundPlay& play = slots.playing[0];
    EXPECT_EQ(play.soundId, 40);
    EXPECT_EQ(play.volume, 200);
    EXPECT_EQ(play.loops, 2);
    EXPECT_EQ(play.rate, 256);
    EXPECT_EQ(play.placement, 4);
    EXPECT_EQ(play.innerRadius, 0.0f);
    EXPECT_EQ(play.outerRadius, 0.0f);
    EXPECT_EQ(play.volumeGroup, 12);
    EXPECT_EQ(play.channelAndFlags, 524);
    EXPECT_EQ(play.worldId, -1);
    // One play is already held, so these five make six: four fill the remaining slots and the last
    // is refused.
    for (int i = 0; i < 5; ++i)
        model.Animate(*held, math::Matrix4{});
    EXPECT_EQ(slots.playing.size(), 5u);
    EXPECT_EQ(slots.refused, 1);
}

TEST_F(ModelComponentTest, PayloadReadsOnlyWhatTheFlagsAsk)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint8_t widthMode;
        std::int32_t id, offX, offY, offZ, angX, zoom, anim, refW;
        bool mode3d, ortho;
        std::uint8_t renderFlag;
    };
    // Numbers are big-endian, and the short 0x7fff stands for -1. A set top bit makes the id four
    // bytes long, so 80 00 01 00 is 256. With flags 3 the flat block is read, which has no z
    // offset, although bit 2 is set too; without bit 1 the longer block is read. In that one ff fd
    // gives the z offset -3 and ff 9c the zoom -100. The row with flags 0 has neither block and
    // keeps zoom at 100.
    const Case cases[] = {
        // flags 0: id, flags, animation.
        {{0x7f, 0xff, 0x00, 0x00, 0x05}, 0, -1, 0, 0, 0, 0, 100, 5, 0, false, false, 0},
        // 4-byte id 256, flags 3: the flat block, perspective set; reference width.
        {{0x80, 0x00, 0x01, 0x00, 0x03, 0xff, 0xfe, 0x00, 0x02, 0x00, 0x10, 0, 0, 0, 0, 0x01, 0x00, 0x7f, 0xff, 0x01,
          0x00},
         1, 256, -2, 2, 0, 16, 256, -1, 256, true, false, 0},
        // flags 2|4|8: the perspective block with signed zoom.
        {{0x00, 0x09, 0x0e, 0, 1, 0, 2, 0xff, 0xfd, 0, 4, 0, 0, 0, 0, 0xff, 0x9c, 0x00, 0x01}, 0, 9, 1, 2, -3, 4, -100,
         1, 0, true, true, 1},
    };
    for (const Case& c : cases) {
        Model m{&sources, nullptr};
        // Must be set before Decode, which reads the trailing reference width only when this mode
        // asks for it.
        m.m_widthMode = c.widthMode;
        io::ByteReader reader(c.bytes.data(), c.bytes.size());
        m.Decode(reader, 0);
        EXPECT_FALSE(reader.HasFailed());
        // Nothing may be left over: a skipped or misjudged optional field would show here even if
        // the values happened to agree.
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(m.m_modelType, 1);
        EXPECT_EQ(m.m_modelId, c.id);
        EXPECT_EQ(m.m_offsetX, c.offX);
        EXPECT_EQ(m.m_offsetY, c.offY);
        EXPECT_EQ(m.m_offsetZ, c.offZ);
        EXPECT_EQ(m.m_angleX, c.angX);
        EXPECT_EQ(m.m_zoom, c.zoom);
        EXPECT_EQ(m.m_animationId, c.anim);
        EXPECT_EQ(m.m_referenceWidth, c.refW);
        EXPECT_EQ(m.m_offsetMode3d, c.mode3d);
        EXPECT_EQ(m.m_orthographic, c.ortho);
        EXPECT_EQ(m.m_renderFlag, c.renderFlag);
    }
}

TEST_F(ModelComponentTest, RecolourAndRetextureTables)
{
    // Slots run from 0 to 15. An index on either side is ignored before the table is made.
    model.SetRecolour(16, 1, 2);
    model.SetRecolour(-1, 1, 2);
    EXPECT_TRUE(model.m_recolourFind.empty());
    // Cleared by hand so that the flag checked below can only come from the next call.
    model.m_dirty = false;
    model.SetRecolour(3, 0x12345, 7);
    ASSERT_EQ(model.m_recolourFind.size(), 16u);
    // Colours are cut to 16 bits, so 0x12345 is stored as 0x2345.
    EXPECT_EQ(model.m_recolourFind[3], 0x2345);
    EXPECT_EQ(model.m_recolourReplace[3], 7);
    EXPECT_TRUE(model.m_dirty);

    model.m_dirty = false;
    model.SetRetexture(0, 0xffff, 1);  // made, but the value is refused
    ASSERT_EQ(model.m_retextureFind.size(), 16u);
    EXPECT_FALSE(model.m_dirty);
    model.SetRetexture(0, 5, 0xffffffffu);  // -1 replaces with none
    EXPECT_EQ(model.m_retextureFind[0], 5);
    EXPECT_EQ(model.m_retextureReplace[0], 0xffff);
    EXPECT_TRUE(model.m_dirty);
    // 0xffff given directly is refused, while 0xffffffff above was accepted and stored as 0xffff.
    // The refused call leaves its slot at 0.
    model.SetRetexture(1, 5, 0xffff);
    EXPECT_EQ(model.m_retextureFind[1], 0);
}

TEST_F(ModelComponentTest, TransformFollowsTheTracksAndCachesOutsideThem)
{
    // Start time and value, then end time and value. Time 150 is halfway, so the position is 5,
    // 10, 15 and lands in the fourth row of the matrix.
    model.m_positionTrack = {100, {0, 0, 0}, 200, {10, 20, 30}};
    model.m_scaleTrack = {100, {2, 2, 2}, 200, {2, 2, 2}};
    model.m_rotationTrack = {100, {0, 0, std::numbers::pi_v<float> / 2}, 200, {0, 0, std::numbers::pi_v<float> / 2}};
    const math::Matrix4& m = model.GetTransform(false, 150);
    EXPECT_FLOAT_EQ(m.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 15.0f);
    // x scaled by 2 and turned a quarter about z.
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-5f);
    // The sign is left open, so the test does not fix which way a positive angle turns.
    EXPECT_NEAR(std::fabs(m.m[0][1]), 2.0f, 1e-5f);
    // Outside every window: the cached matrix, unless forced.
    EXPECT_FLOAT_EQ(model.GetTransform(false, 500).m[3][0], 5.0f);
    // Time 500 lies past the end of the tracks, so a forced update takes the end value, 10; the
    // cached matrix above still held the halfway 5.
    EXPECT_FLOAT_EQ(model.GetTransform(true, 500).m[3][0], 10.0f);
}

// A client without a model renderer still builds what its model components show when they are
// drawn, and the built model becomes the shown one.
TEST_F(ModelComponentTest, ADrawWithoutARendererBuildsTheModel)
{
    model.m_modelType = 6;
    model.m_modelId = 8;
    sources.npcResult = &LoadResult::Pending();
    model.Draw(nullptr, 0, 0, 0.0f);
    // The pending build was asked for and noted, but nothing can be shown yet.
    EXPECT_EQ(sources.calls, std::vector<std::string>{"npc body 8"});
    EXPECT_EQ(NameOf(model.m_displayed), "none");
    sources.npcResult = &LoadResult::Ready();
    model.Draw(nullptr, 0, 0, 0.0f);
    // The component stayed dirty, so the second draw asked again, and this time the answer was
    // ready.
    EXPECT_EQ(sources.calls.size(), 2u);
    EXPECT_EQ(NameOf(model.m_displayed), "npc8-copy0");
}

TEST_F(ModelComponentTest, FactoryMakesModelsAndGroups)
{
    // CreateComponent takes no sources, so they are registered beforehand for whatever the factory
    // makes.
    RegisterModelClasses(&sources, nullptr);
    const auto made = CreateComponent({}, 6, 0);
    ASSERT_TRUE(made);
    // The number given to the factory is not the component type: 6 makes a component of type 4,
    // and 28 one of type 5.
    EXPECT_EQ(made->GetType(), 4);
    // Masked, so that other flags set on creation do not matter to the test.
    EXPECT_EQ(made->m_flags & Component::kFlagPassThrough, Component::kFlagPassThrough);
    const auto group = CreateComponent({}, 28, 0);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetType(), 5);
    // A group takes models, type 4, as children and turns type 3 away.
    EXPECT_TRUE(static_cast<LayerBase&>(*group).CanAddChild(4));
    EXPECT_FALSE(static_cast<LayerBase&>(*group).CanAddChild(3));
    // The registration outlives the test while the fixture's sources do not, so the pointer is
    // taken back before they are destroyed.
    RegisterModelClasses(nullptr, nullptr);
}

}  // namespace
}  // namespace kor::ui
