/*
 * Exercises the path from a definition to a finished model: a BuildModel or GetModel call checks
 * the context, asks the content for its model files, submits one task and answers Pending until
 * that task has finished at a sufficient level. Body kits leave the result in the caller's slot,
 * while sky boxes share theirs through a cache in their list, so the same id finds it from another
 * slot. ModelBuildHarness plays the workers: a build completes when Finish or Fail is called with
 * its number, counted in order of submission.
 */
#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/ModelCache.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/SkyBoxType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/LargeTypeWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::BodyKitType;
using kor::config::IsReadyToBuild;
using kor::config::ModelBuildContext;
using kor::config::ModelCache;
using kor::config::SkyBoxType;
using kor::config::SkyBoxTypeList;
using kor::config::testing::DecodeRecord;
using kor::config::testing::RecordWriter;
using kor::testing::FakeModelContent;
using kor::testing::ModelBuildHarness;
using kor::util::AsyncModel;
using Bytes = std::vector<std::uint8_t>;

// A sky box list over an empty configuration archive, for sky boxes made by the tests.
struct SkyBoxWorld {
    // The list is built from content, descriptor and type, so those members have to be declared
    // before it: members are initialised in declaration order and destroyed in reverse.
    SkyBoxWorld() : list(nullptr, nullptr, content, descriptor, type)
    {
        kor::config::InstallDefinitionPolicy<SkyBoxType>(list, 1, 4);
    }

    // The sky box does not come from the archive but still points at this list, whose cache is
    // keyed by id. Two objects made with the same id therefore share a cached model, and neither
    // should outlive the world.
    kor::shared_ptr<SkyBoxType> Make(std::int32_t id, std::int32_t modelId)
    {
        auto sky = kor::MakeShared<SkyBoxType>(&list, id);
        sky->modelId = modelId;
        return sky;
    }

    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor descriptor;
    kor::config::TypeDescriptor type{29, 0, 0};
    SkyBoxTypeList list;
};

kor::shared_ptr<BodyKitType> MakeKit(std::vector<std::int32_t> models)
{
    auto kit = kor::MakeShared<BodyKitType>(nullptr, 7);
    kit->models = std::move(models);
    return kit;
}

TEST(ModelBuildingTest, AFinishedSlotAnswersReadyWithoutContentAndResetRebuilds)
{
    ModelBuildHarness h;
    auto kit = MakeKit({10, 11});
    AsyncModel slot;
    EXPECT_EQ(kit->BuildModel(h.Context(), slot, 0, nullptr), LoadResult::Pending());
    ASSERT_EQ(h.GetTaskCount(), 1u);
    // Every id is ensured before the first one is fetched, so a file still on its way does not
    // leave a build with half of its records.
    EXPECT_EQ(h.content.GetCalls(), (std::vector<std::string>{"Ensure(10)", "Ensure(11)", "Fetch(10)", "Fetch(11)"}));
    // Still running: no second task.
    EXPECT_EQ(kit->BuildModel(h.Context(), slot, 0, nullptr), LoadResult::Pending());
    h.Finish(0, 2);
    h.content.ClearCalls();
    kit->models = {99};  // a changed definition does not rebuild a held model
    EXPECT_EQ(kit->BuildModel(h.Context(), slot, 0, nullptr), LoadResult::Ready());
    // The call above moved the model from the task into the slot and let go of the task. The
    // content was not consulted, which is why the changed id 99 goes unnoticed until Reset.
    EXPECT_EQ(slot.resource.Get(), h.Task(0).m_model.Get());
    EXPECT_FALSE(slot.task);
    EXPECT_TRUE(h.content.GetCalls().empty());
    EXPECT_EQ(h.GetTaskCount(), 1u);

    slot.Reset();
    EXPECT_EQ(kit->BuildModel(h.Context(), slot, 0, nullptr), LoadResult::Pending());
    EXPECT_EQ(h.GetTaskCount(), 2u);
}

TEST(ModelBuildingTest, ReadinessGateQueuesNothing)
{
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "materials not ready" : "no usable context");
        ModelBuildHarness h;
        h.SetGpuReady(gpu);
        h.SetMaterialsReady(!gpu);
        AsyncModel slot;
        EXPECT_EQ(MakeKit({10})->BuildModel(h.Context(), slot, 0, nullptr), LoadResult::Pending());
        EXPECT_EQ(h.GetTaskCount(), 0u);
        EXPECT_TRUE(h.content.GetCalls().empty());
        EXPECT_FALSE(slot.resource || slot.task);
    }
    // A context lacking its pool, renderer or content (a client without model drawing) builds
    // nothing either, and says so.
    ModelBuildHarness h;
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        ModelBuildContext context = h.Context();
        if (missing == 0)
            context.pool = nullptr;
        if (missing == 1)
            context.renderer = nullptr;
        if (missing == 2)
            context.content = nullptr;
        EXPECT_FALSE(IsReadyToBuild(context));
        AsyncModel slot;
        // The answer is Pending, not Failed, so a client that never draws models can keep asking
        // and never sees an error.
        EXPECT_EQ(MakeKit({10})->BuildModel(context, slot, 0, nullptr), LoadResult::Pending());
    }
    EXPECT_FALSE(IsReadyToBuild(ModelBuildContext{}));
}

TEST(ModelBuildingTest, ErroredOrUnderLevelBuildsAreNotCachedAndTheNextCallRebuilds)
{
    ModelBuildHarness h;
    SkyBoxWorld world;
    auto sky = world.Make(3, 40);
    AsyncModel slot;
    ASSERT_EQ(sky->GetModel(h.Context(), slot), LoadResult::Pending());
    h.Fail(0);
    // One call both notices the failed task and submits its replacement, so the caller sees only
    // Pending and the task count rises to 2.
    EXPECT_EQ(sky->GetModel(h.Context(), slot), LoadResult::Pending());
    ASSERT_EQ(h.GetTaskCount(), 2u);
    EXPECT_FALSE(world.list.GetModels().Contains(3));
    h.Finish(1, 3);  // below the sky box's level 4
    EXPECT_EQ(sky->GetModel(h.Context(), slot), LoadResult::Pending());
    ASSERT_EQ(h.GetTaskCount(), 3u);
    EXPECT_FALSE(world.list.GetModels().Contains(3));
    h.Finish(2, 4);
    EXPECT_EQ(sky->GetModel(h.Context(), slot), LoadResult::Ready());
    EXPECT_TRUE(world.list.GetModels().Contains(3));
    EXPECT_EQ(h.GetTaskCount(), 3u);
}

TEST(ModelBuildingTest, TwoSlotsAskingForOneKeyShareOneBuild)
{
    ModelBuildHarness h;
    SkyBoxWorld world;
    auto sky = world.Make(3, 40);
    AsyncModel first, second;
    EXPECT_EQ(sky->GetModel(h.Context(), first), LoadResult::Pending());
    // The second slot finds the pending build under key 3 and gets Pending without a task of its
    // own; its owner has to ask again rather than watch the slot.
    EXPECT_EQ(sky->GetModel(h.Context(), second), LoadResult::Pending());
    EXPECT_EQ(h.GetTaskCount(), 1u);
    EXPECT_FALSE(second.resource || second.task);
    h.Finish(0);
    // The slot without the task asks first. That lookup moves the finished model into the cache,
    // and the slot that started the build then gets the same object.
    EXPECT_EQ(sky->GetModel(h.Context(), second), LoadResult::Ready());
    EXPECT_EQ(sky->GetModel(h.Context(), first), LoadResult::Ready());
    EXPECT_EQ(first.resource.Get(), second.resource.Get());
    EXPECT_EQ(first.resource.Get(), h.Task(0).m_model.Get());
    EXPECT_EQ(h.GetTaskCount(), 1u);
}

TEST(ModelBuildingTest, OneLookupTakesAtMostSixFinishedBuilds)
{
    ModelBuildHarness h;
    ModelCache cache(16);
    // The slots die with each pass, so from then on the cache's pending list is what keeps each
    // build findable by its key.
    for (std::uint64_t key = 1; key <= 7; ++key) {
        AsyncModel slot;
        const std::int32_t ids[1] = {static_cast<std::int32_t>(key)};
        auto task = kor::config::MakeModelBuildTask(h.Context(), ids, 4096, 4, 1, {});
        kor::config::SubmitModelBuild(h.Context(), task, slot);
        cache.AddPending(key, task);
    }
    for (std::size_t i = 0; i < 7; ++i)
        h.Finish(i);
    AsyncModel slot;
    // Key 100 was never added, yet the lookup still collects finished builds: 1 to 6 move into the
    // cache and the seventh waits. Contains reports only collected models, so 7 is absent although
    // its build is done.
    EXPECT_EQ(cache.Find(100, slot), ModelCache::Lookup::Miss);
    EXPECT_EQ(cache.Size(), 6u);
    EXPECT_EQ(cache.GetPendingCount(), 1u);
    EXPECT_FALSE(cache.Contains(7));
    // A lookup of its own key takes it.
    EXPECT_EQ(cache.Find(7, slot), ModelCache::Lookup::Hit);
    EXPECT_EQ(slot.resource.Get(), h.Task(6).m_model.Get());
    EXPECT_EQ(cache.GetPendingCount(), 0u);
}

TEST(ModelBuildingTest, NpcCachesEvictTheOldestAndAgeOnlyWhatTheyAloneHold)
{
    using NpcWorld = kor::config::testing::LargeTypeWorld<kor::config::NpcTypeList>;
    NpcWorld world(18, 9, 7, {Bytes{0}});
    ModelBuildHarness h;
    ModelCache& bodies = world.list->GetBodyModels();
    EXPECT_EQ(bodies.GetCapacity(), 128);
    EXPECT_EQ(world.list->GetHeadModels().GetCapacity(), 16);
    AsyncModel holder;
    holder.Set(h.renderer.CreateModel());
    bodies.Insert(holder.resource, 0);
    // Key 0 plus these 128 make 129 entries, one over the capacity, and the oldest, key 0, goes.
    for (std::uint64_t key = 1; key <= 128; ++key)
        bodies.Insert(h.renderer.CreateModel(), key);
    EXPECT_EQ(bodies.Size(), 128u);
    EXPECT_FALSE(bodies.Contains(0));
    EXPECT_TRUE(bodies.Contains(1));
    EXPECT_EQ(holder.resource.UseCount(), 1);  // the evicted model stays with its holder

    bodies.Clear();
    bodies.Insert(holder.resource, 1);          // held elsewhere too
    bodies.Insert(h.renderer.CreateModel(), 2); // held by the cache alone
    // 1999 calls with a limit of 2000 change nothing; the 2000th, below, drops key 2. Key 1
    // survives it because holder still shares its model.
    for (int tick = 1; tick < 2000; ++tick)
        world.list->Age(2000);
    EXPECT_EQ(bodies.Size(), 2u);
    world.list->Age(2000);
    EXPECT_TRUE(bodies.Contains(1));
    EXPECT_FALSE(bodies.Contains(2));
}

// Takes a submission number and does nothing else.
class IdleTask final : public kor::AssetTask {
public:
    IdleTask() : AssetTask(kor::kAssetKindPerWorker, 0) {}
    const LoadResult& Prepare(kor::Kx5Client*, kor::config::DefinitionManager*) override { return LoadResult::Pending(); }
    kor::shared_ptr<kor::AssetWorkItem> CreateWork() override { return {}; }
};

TEST(ModelBuildingTest, BuildSubmissionNumbersWrapToZeroAfter65535)
{
    ModelBuildHarness h;
    {
        // The submission counter belongs to the class, not to one pool, so a throwaway pool can
        // use the numbers up. Its own scope ends it before the harness submits anything.
        kor::FakeAssetGpu gpu;
        kor::AssetWorkerPool filler(0, &gpu);
        // How far the counter has got depends on earlier tests in the same process, so it is
        // advanced until 65535 is next instead of by a fixed amount. Starting from 0, that takes
        // 65535 submissions.
        while (kor::AssetWorkerPool::PeekSubmissionNumber() != kor::AssetWorkerPool::kMaxSubmissionNumber)
            filler.Submit(kor::MakeShared<IdleTask>());
    }
    AsyncModel first, second;
    MakeKit({1})->BuildModel(h.Context(), first, 0, nullptr);
    MakeKit({2})->BuildModel(h.Context(), second, 0, nullptr);
    ASSERT_EQ(h.GetTaskCount(), 2u);
    EXPECT_EQ(h.Task(0).m_id, 65535);
    // The counter wraps instead of growing, so 0 is a valid number and the order of two
    // submissions cannot be read from their numbers alone.
    EXPECT_EQ(h.Task(1).m_id, 0);
    EXPECT_EQ(h.Task(0).GetState(), kor::kAssetPreparing);
}

TEST(BodyKitTypeTest, RecordsAndSlotMaps)
{
    struct Case {
        std::uint16_t mask;
        std::vector<std::int32_t> map;
    };
    const std::vector<std::int32_t> high(15, -1);
    std::vector<std::int32_t> highMap = high;
    highMap.push_back(0);
    // Each set bit takes the next running index, and each clear bit below the highest set one
    // takes -1. For 0b1011 bits 0, 1 and 3 get 0, 1 and 2, and bit 2 gets -1; 0x8000 gives fifteen
    // times -1 and then 0. A mask of 0 gives an empty map.
    const Case cases[] = {{0b1011, {0, 1, -1, 2}}, {0, {}}, {0x8000, highMap}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(kor::config::SlotMapOfMask(c.mask), c.map);
        auto kit = DecodeRecord<BodyKitType>(RecordWriter().U8(44).U16(c.mask).U8(45).U16(c.mask).End().Take());
        EXPECT_EQ(kit->recolourSlots, c.map);
        EXPECT_EQ(kit->retextureSlots, c.map);
    }
    auto kit = DecodeRecord<BodyKitType>(RecordWriter()
                                             .U8(1).U8(5)
                                             .U8(2).U8(2).SmartId(300).SmartId(70000)
                                             .U8(3)
                                             .U8(40).U8(1).U16(10).U16(20)
                                             .U8(41).U8(1).U16(30).U16(40)
                                             .U8(62).SmartId(77)
                                             .End()
                                             .Take());
    EXPECT_EQ(kit->bodyPart, 5);
    EXPECT_EQ(kit->models, (std::vector<std::int32_t>{300, 70000}));
    EXPECT_TRUE(kit->hidden);
    EXPECT_EQ(kit->recolourFrom, (std::vector<std::uint16_t>{10}));
    EXPECT_EQ(kit->recolourTo, (std::vector<std::uint16_t>{20}));
    EXPECT_EQ(kit->retextureFrom, (std::vector<std::uint16_t>{30}));
    EXPECT_EQ(kit->retextureTo, (std::vector<std::uint16_t>{40}));
    // Opcode 62 lands in the third of the five head slots; the others keep -1 for none.
    EXPECT_EQ(kit->headModels, (std::array<std::int32_t, 5>{-1, -1, 77, -1, -1}));
}

TEST(BodyKitTypeTest, KitRequestsCarryTheKitsEditsAndTheAppearancePalettes)
{
    ModelBuildHarness h;
    // The -1 is a gap: the model is still told about it, as SetModelIds([10 -1 11]) shows, but the
    // request carries only two records.
    auto kit = MakeKit({10, -1, 11});
    kit->recolourFrom = {1, 2};
    kit->recolourTo = {3, 4};
    kit->retextureFrom = {5};
    kit->retextureTo = {6};
    kor::config::GameplayDefaults defaults;
    defaults.colourPalettes[1][0].target = 500;
    defaults.colourPalettes[1][0].palette = {7, 8, 9};
    defaults.materialPalettes[0][0].target = 60;
    defaults.materialPalettes[0][0].palette = {61};
    const std::uint8_t colourChoices[] = {0, 2};
    const std::uint8_t materialChoices[] = {0};
    kor::config::AppearanceColours colours{&defaults, colourChoices, materialChoices};
    AsyncModel slot;
    EXPECT_EQ(kit->BuildModel(h.Context(), slot, 30, &colours), LoadResult::Pending());
    ASSERT_EQ(h.GetTaskCount(), 1u);
    const auto& task = h.Task(0);
    const auto& r = h.Request(0);
    EXPECT_EQ(task.m_priority, 4096);
    EXPECT_EQ(task.m_wantedLevel, 2);
    EXPECT_EQ(r.mergeGroups, 1);
    EXPECT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.recolourFrom, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(r.recolourTo, (std::vector<std::uint16_t>{3, 4}));
    EXPECT_EQ(r.retextureFrom, (std::vector<std::uint16_t>{5}));
    EXPECT_EQ(r.retextureTo, (std::vector<std::uint16_t>{6}));
    EXPECT_EQ(r.lightness, 30);
    // The choices and the whole palettes travel side by side in the request; nothing is picked
    // from 7, 8, 9 yet. Positions are kept too, so colourPalettes[1][0] turns up at slots[1][0].
    EXPECT_EQ(r.colourSlots.selected, (std::vector<std::uint8_t>{0, 2}));
    ASSERT_EQ(r.colourSlots.slots[1].size(), 4u);
    EXPECT_EQ(r.colourSlots.slots[1][0].source, 500);
    EXPECT_EQ(r.colourSlots.slots[1][0].replacements, (std::vector<std::uint16_t>{7, 8, 9}));
    EXPECT_EQ(r.textureSlots.selected, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(r.textureSlots.slots[0][0].replacements, (std::vector<std::uint16_t>{61}));
    // Up to this point the model has been given nothing but its ids; decoding and edits wait for
    // the task to run.
    EXPECT_EQ(h.log->Of(h.Model(0).GetName()), (std::vector<std::string>{"SetModelIds([10 -1 11])"}));

    // Without appearance choices no palettes; an empty model list still builds.
    AsyncModel plain;
    EXPECT_EQ(MakeKit({})->BuildModel(h.Context(), plain, 0, nullptr), LoadResult::Pending());
    ASSERT_EQ(h.GetTaskCount(), 2u);
    EXPECT_TRUE(h.Request(1).colourSlots.selected.empty());
    EXPECT_TRUE(h.Request(1).records.empty());
}

TEST(BodyKitTypeTest, HeadsWithoutModelsAreReadyAndMissingRecordsFail)
{
    ModelBuildHarness h;
    auto kit = MakeKit({10});
    AsyncModel head;
    // Ready with an empty slot means there is no head to draw, so callers must test the resource
    // and not only the result.
    EXPECT_EQ(kit->BuildHeadModel(h.Context(), head, 0, nullptr), LoadResult::Ready());
    EXPECT_EQ(h.GetTaskCount(), 0u);
    EXPECT_FALSE(head.resource);

    kit->headModels = {-1, 12, -1, 13, -1};
    h.content.SetAnswer(12, FakeModelContent::Answer::Pending);
    h.content.SetAnswer(13, FakeModelContent::Answer::Failed);
    // A failure outweighs a pending file, even though 12 comes before 13. It is not remembered:
    // once 13 is available the same kit goes back to Pending, and it submits a task when both
    // files are there.
    EXPECT_EQ(kit->BuildHeadModel(h.Context(), head, 0, nullptr), LoadResult::Failed());
    h.content.SetAnswer(13, FakeModelContent::Answer::Ready);
    EXPECT_EQ(kit->BuildHeadModel(h.Context(), head, 0, nullptr), LoadResult::Pending());
    EXPECT_EQ(h.GetTaskCount(), 0u);
    h.content.SetAnswer(12, FakeModelContent::Answer::Ready);
    EXPECT_EQ(kit->BuildHeadModel(h.Context(), head, 0, nullptr), LoadResult::Pending());
    EXPECT_EQ(h.GetTaskCount(), 1u);
}

TEST(BodyKitTypeTest, EffectModelsAreBuiltAtOnceAndCachedByTheEffect)
{
    ModelBuildHarness h;
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor descriptor;
    kor::config::TypeDescriptor type{13, 0, 0};
    kor::config::SideCacheList<kor::config::ModelSideCache> list(nullptr, nullptr, content, descriptor, type, 64);
    kor::config::EffectAnimType effect(&list, 4);
    effect.modelId = 55;
    effect.horizontalScale = 2.0f;
    effect.verticalScale = 3.0f;
    effect.recolours.from = {1};
    effect.recolours.to = {2};
    const LoadResult* status = nullptr;

    h.content.SetAnswer(55, FakeModelContent::Answer::Pending);
    // There is no slot or task here: the model is the return value, and the reason for a null one
    // arrives through status, which is pointed at a LoadResult.
    EXPECT_FALSE(kor::config::BuildEffectModel(effect, h.Context(), status));
    EXPECT_EQ(*status, LoadResult::Pending());
    h.content.SetAnswer(55, FakeModelContent::Answer::Ready);
    auto model = kor::config::BuildEffectModel(effect, h.Context(), status);
    ASSERT_TRUE(model);
    EXPECT_EQ(*status, LoadResult::Ready());
    const auto& name = static_cast<kor::testing::RecordingModel&>(*model).GetName();
    // The order matters as well as the calls: scaling comes before ComputeBounds so that the
    // bounds fit the scaled model, and the upload is queued last. The horizontal scale serves both
    // the first and the third axis, hence Scale(2,3,2).
    EXPECT_EQ(h.log->Of(name), (std::vector<std::string>{"SetModelIds([55])", "Decode(4)", "Scale(2,3,2)",
                                                          "Recolour([1],[2])", "ScaleLightness(64)",
                                                          "ApplyMaterials()", "SetGroupParameter(0)", "ComputeBounds()",
                                                          "ComputeMaxBoneIndex()", "QueueUpload()"}));
    h.content.ClearCalls();
    EXPECT_EQ(kor::config::BuildEffectModel(effect, h.Context(), status).Get(), model.Get());
    EXPECT_TRUE(h.content.GetCalls().empty());

    // Scales of 1.0 leave the model unscaled.
    kor::config::EffectAnimType plain(&list, 5);
    plain.modelId = 56;
    auto other = kor::config::BuildEffectModel(plain, h.Context(), status);
    ASSERT_TRUE(other);
    // The search text includes the opening bracket, because a ScaleLightness call is allowed and
    // must not match.
    for (const std::string& call : h.log->Of(static_cast<kor::testing::RecordingModel&>(*other).GetName()))
        EXPECT_EQ(call.find("Scale("), std::string::npos) << call;
}

// A model file decoded and finished in one step hands its record to the model's DecodeShared.
TEST(ModelBuildingTest, ModelFilesDecodeAndFinishThroughDecodeShared)
{
    ModelBuildHarness h;
    const LoadResult* status = nullptr;
    h.content.SetAnswer(55, FakeModelContent::Answer::Pending);
    EXPECT_FALSE(kor::config::DecodeSharedNow(h.Context(), 55, status));
    EXPECT_EQ(*status, LoadResult::Pending());
    h.content.SetAnswer(55, FakeModelContent::Answer::Ready);
    auto model = kor::config::DecodeSharedNow(h.Context(), 55, status);
    ASSERT_TRUE(model);
    EXPECT_EQ(*status, LoadResult::Ready());
    const auto& name = static_cast<kor::testing::RecordingModel&>(*model).GetName();
    EXPECT_EQ(h.log->Of(name), (std::vector<std::string>{"SetModelIds([55])", "DecodeShared(4)"}));
}

TEST(SkyBoxTypeTest, RecordsAndModels)
{
    EXPECT_EQ(DecodeRecord<SkyBoxType>(Bytes{0})->modelId, -1);
    // Opcode 5 has two widths, told apart by the first bit. Here 80 00 01 00 has it set, so four
    // bytes are read and clearing that bit leaves 0x100, or 256. The two-byte value 7F FF stands
    // for none and gives -1.
    EXPECT_EQ(DecodeRecord<SkyBoxType>(Bytes{5, 0x80, 0x00, 0x01, 0x00, 0})->modelId, 256);
    EXPECT_EQ(DecodeRecord<SkyBoxType>(Bytes{5, 0x7F, 0xFF, 0})->modelId, -1);
    auto all = DecodeRecord<SkyBoxType>(
        RecordWriter().U8(1).U16(0xFFFE).U8(2).U8(2).U16(7).U16(8).U8(3).U8(200).U8(4).U8(9).U8(6).SmartId(12).End().Take());
    EXPECT_EQ(all->value1, 0xFFFE);
    EXPECT_EQ(all->valueList, (std::vector<std::uint16_t>{7, 8}));
    EXPECT_EQ(all->value3, 200);
    EXPECT_EQ(all->value4, 9);
    EXPECT_EQ(all->value6, 12);

    ModelBuildHarness h;
    SkyBoxWorld world;
    AsyncModel none;
    EXPECT_EQ(world.Make(1, -1)->GetModel(h.Context(), none), LoadResult::Failed());
    h.content.SetAnswer(41, FakeModelContent::Answer::Failed);
    EXPECT_EQ(world.Make(1, 41)->GetModel(h.Context(), none), LoadResult::Failed());
    EXPECT_EQ(h.GetTaskCount(), 0u);

    // One model id, two sky boxes: two builds, two entries.
    AsyncModel a, b;
    EXPECT_EQ(world.Make(1, 40)->GetModel(h.Context(), a), LoadResult::Pending());
    EXPECT_EQ(world.Make(2, 40)->GetModel(h.Context(), b), LoadResult::Pending());
    ASSERT_EQ(h.GetTaskCount(), 2u);
    EXPECT_EQ(h.Task(0).m_priority, 16384);
    EXPECT_EQ(h.Task(0).m_wantedLevel, 4);
    EXPECT_EQ(h.Request(0).mergeGroups, 0);
    EXPECT_EQ(h.Request(0).modelParameter, 1);
    EXPECT_EQ(h.Request(0).records.size(), 1u);
    // The slots are dropped straight away; the list keeps these builds pending under ids 3 to 5.
    for (std::int32_t id = 3; id <= 5; ++id) {
        AsyncModel slot;
        world.Make(id, 40)->GetModel(h.Context(), slot);
    }
    for (std::size_t i = 0; i < 5; ++i)
        h.Finish(i);
    // One lookup takes all five finished builds: the fifth evicts the oldest.
    for (std::int32_t id = 5; id >= 2; --id) {
        AsyncModel slot;
        // A fresh sky box object gets the model because the cache belongs to the list. The first
        // pass, for id 5, brings in builds 1 to 5 in order; the cache holds four, so 1 has gone
        // and counting down to 2 meets only hits.
        EXPECT_EQ(world.Make(id, 40)->GetModel(h.Context(), slot), LoadResult::Ready());
        // Tasks are numbered from 0 and ids from 1, so id 5 belongs to task 4.
        EXPECT_EQ(slot.resource.Get(), h.Task(static_cast<std::size_t>(id) - 1).m_model.Get());
    }
    EXPECT_EQ(world.list.GetModels().Size(), 4u);
    EXPECT_FALSE(world.list.GetModels().Contains(1));
    EXPECT_EQ(h.GetTaskCount(), 5u);
    world.list.Clear();
    EXPECT_EQ(world.list.GetModels().Size(), 0u);
}

}  // namespace
