/*
 * Checks the preload list that one ShaderManager writes to a key-value store and a later one reads
 * to build its programs ahead of use. The list holds keys, attribute names and ages, and which
 * programs enter it depends on their last use against the fixture's clock, so the tests set both
 * by hand. Store calls answer through callbacks, so a test pumps until the answer is in before it
 * looks at the result. Loading fills and enables the list, then each PreloadStep handles at most
 * one entry.
 */
#include "content/cache/SqlKeyValueStore.h"
#include "content/testing/TempCacheRoots.h"
#include "core/crypto/Base64.h"
#include "graphics/shaders/ShaderManager.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Goes into each encoded list and is compared on reading. The hooks, Entries() and DefaultText()
// must agree on it, or the list is refused.
constexpr std::int64_t kStoreBuildTime = 1710428966;

class ShaderPreloadStoreTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on the
        // context.
        ASSERT_TRUE(CreateContext(true));
    }

    ShaderManagerHooks Hooks()
    {
        ShaderManagerHooks hooks;
        hooks.buildTime = kStoreBuildTime;
        hooks.clock = [this] { return now; };
        hooks.buildSources = [this](std::uint32_t type, const FeatureMask& mask, std::uint8_t, std::string& vertex,
                                    std::string& fragment) {
            ++sourceBuilds;
            vertex = ColourVertexText();
            // Type 1 with low word 6 gives 1006 and type 0 with the same word gives 6, so the
            // small masks used here lead to different texts.
            fragment = ColourFragmentText(static_cast<int>(type * 1000 + mask.words[0] % 1000));
            return true;
        };
        return hooks;
    }

    kor::shared_ptr<SqlKeyValueStore> OpenStore()
    {
        // Uses the manager's own store name, so that StoredList() looks where a manager writes.
        return SqlKeyValueStore::Open(ShaderManager::kStoreName, StoreScope::Cache, "game", StoreLayout::Blob);
    }

    // The value stored under "PreloadList", or none when the store has none.
    std::optional<std::vector<std::uint8_t>> StoredList(SqlKeyValueStore& store)
    {
        // Set by both callbacks, so that a missing key ends the wait as well and leaves the value
        // empty.
        bool answered = false;
        std::optional<std::vector<std::uint8_t>> value;
        store.QueueGet(
            ShaderManager::kPreloadKey,
            [&](const std::string&, std::span<const std::uint8_t> bytes) {
                // The span only refers to the bytes, so they are copied inside the callback. An
                // empty stored value still gives an engaged optional, distinct from no value.
                value.emplace(bytes.begin(), bytes.end());
                answered = true;
            },
            [&](const std::string&, std::int32_t, const std::string&) { answered = true; });
        EXPECT_TRUE(kor::testing::PumpUntil([&] { return answered; }));
        return value;
    }

    std::vector<PreloadEntry> Entries(const std::vector<std::uint8_t>& bytes)
    {
        std::vector<PreloadEntry> entries;
        EXPECT_TRUE(ReadPreloadEntries(bytes, kStoreBuildTime, entries));
        return entries;
    }

    static render::VertexLayout Layout()
    {
        static const VertexAttribute attributes[] = {{"aPosition", 0, 1}};
        return render::VertexLayout(attributes, 1);
    }

    // The default list is the same encoding as the stored one, turned into Base64 text with the
    // variant alphabet, as the manager's constructor takes it.
    std::string DefaultText(const std::vector<PreloadEntry>& entries)
    {
        std::vector<std::uint8_t> bytes;
        EncodePreloadList(kStoreBuildTime, entries, bytes);
        std::string text;
        util::Base64Encode(text, bytes, util::Base64Tables::Get().variantAlphabet);
        return text;
    }

    // Lives as long as the fixture, and so longer than the stores, which the test bodies hold in
    // locals.
    kor::testing::TempCacheRoots roots;
    double now = 50000.0;
    int sourceBuilds = 0;
};

TEST_F(ShaderPreloadStoreTest, TheNextManagerPreloadsWhatTheLastOneWroteAtShutdown)
{
    kor::shared_ptr<SqlKeyValueStore> store = OpenStore();
    std::uint64_t keptKey = 0;
    std::uint64_t recentKey = 0;
    {
        ShaderManager first({}, Hooks());
        first.SetStore(store);
        // Requests a program, sets its last use by hand and returns its key, by which the written
        // entries are recognised later.
        auto make = [&](std::uint64_t word, float lastUse) {
            ShaderManager::ProgramHandle& program = first.GetProgram(0, nullptr, FeatureMask(word, 0), Layout(), 0, 0);
            program->gl.SetLastUsedTime(lastUse);
            return ShaderManager::ProgramKey(0, FeatureMask(word, 0), Layout());
        };
        // The clock stands at 50000, so the ages are 43200, 43200.5 and 10 seconds. The limit of
        // 43200 is inclusive: the first and third are written, the second is dropped.
        keptKey = make(1, 6800.0f);    // exactly twelve hours
        make(2, 6799.5f);              // half a second more
        recentKey = make(3, 49990.0f);
        first.Shutdown();
        EXPECT_TRUE(first.GetPrograms().empty());
    }
    std::optional<std::vector<std::uint8_t>> written = StoredList(*store);
    ASSERT_TRUE(written);
    std::vector<PreloadEntry> entries = Entries(*written);
    ASSERT_EQ(entries.size(), 2u);
    std::map<std::uint64_t, std::int32_t> ages;
    for (const PreloadEntry& entry : entries) {
        ages[entry.key] = entry.age;
        EXPECT_EQ(entry.names, std::vector<std::string>{"aPosition"});
        EXPECT_EQ(entry.locations, std::vector<std::uint8_t>{0});
    }
    EXPECT_EQ(ages, (std::map<std::uint64_t, std::int32_t>{{keptKey, 43200}, {recentKey, 10}}));

    // The next run: the list arrives through the store and is built one program per step.
    now = 100.0;
    // The clock restarts at 100, below the stored ages, so a preloaded last use may be negative.
    ShaderManager next({}, Hooks());
    next.SetStore(store);
    next.LoadPreloadList();
    // The list comes back through a callback, and preloading is enabled only once it has arrived.
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return next.IsPreloadEnabled(); }));
    ASSERT_EQ(next.GetPreloadEntries().size(), 2u);
    EXPECT_EQ(next.GetPreloadProgress(), 0);
    next.PreloadStep();
    EXPECT_EQ(next.GetPrograms().size(), 1u);
    EXPECT_EQ(next.GetPreloadProgress(), 50);
    next.PreloadStep();
    EXPECT_EQ(next.GetPreloadProgress(), std::nullopt);
    // One step more than there are entries: it must add nothing. Three builds by the first manager
    // and two here make five.
    next.PreloadStep();
    ASSERT_EQ(next.GetPrograms().size(), 2u);
    EXPECT_EQ(sourceBuilds, 5);
    for (const auto& [key, program] : next.GetPrograms()) {
        EXPECT_EQ(program->tag, 255);
        // Masking with kBuildParallel and getting kBuildAsync back means the asynchronous bit is
        // set and the other bits of kBuildParallel are clear.
        EXPECT_EQ(program->buildFlags & kBuildParallel, kBuildAsync);
        // An age counts back from the current clock: 100 - 43200 = -43100 and 100 - 10 = 90.
        EXPECT_FLOAT_EQ(program->gl.GetLastUsedTime(), static_cast<float>(100.0 - ages[key]));
        // The same key as the program's own request.
        EXPECT_EQ(key, ShaderManager::ProgramKey(program->type, program->mask, Layout()));
        // Preloaded programs build asynchronously, so each is waited for before the manager shuts
        // down.
        ASSERT_TRUE(WaitForTerminalState(program->gl));
    }

    // Preloaded and never used: written again, aged from the preloaded last use.
    now = 101.0;
    // At 101 the ages are 101 + 43100 = 43201, just over the limit, and 101 - 90 = 11.
    next.Shutdown();
    written = StoredList(*store);
    ASSERT_TRUE(written);
    entries = Entries(*written);
    ASSERT_EQ(entries.size(), 1u) << "the twelve-hour entry is now a second older";
    EXPECT_EQ(entries[0].key, recentKey);
    EXPECT_EQ(entries[0].age, 11);
}

TEST_F(ShaderPreloadStoreTest, ARefusedOrMissingStoredListFallsBackToTheDefaultList)
{
    PreloadEntry fallback;
    fallback.type = 0;
    fallback.mask = FeatureMask(7, 0);
    // The key must be the one computed from type, mask and names, since PreloadStep skips an entry
    // whose key does not follow from them.
    fallback.key = ShaderManager::ProgramKey(0, fallback.mask, Layout());
    fallback.names = {"aPosition"};
    fallback.locations = {0};
    const std::string text = DefaultText({fallback});

    kor::shared_ptr<SqlKeyValueStore> store = OpenStore();
    {
        // Nothing stored yet.
        ShaderManager manager(text, Hooks());
        manager.SetStore(store);
        manager.LoadPreloadList();
        ASSERT_TRUE(kor::testing::PumpUntil([&] { return manager.IsPreloadEnabled(); }));
        ASSERT_EQ(manager.GetPreloadEntries().size(), 1u);
        EXPECT_EQ(manager.GetPreloadEntries()[0].key, fallback.key);
    }
    // A stored list of another build.
    std::vector<std::uint8_t> stale;
    // Two entries, while the default list has one, so the size alone shows which list was taken.
    EncodePreloadList(kStoreBuildTime - 3600, std::vector<PreloadEntry>{fallback, fallback}, stale);
    bool put = false;
    store->QueuePut(ShaderManager::kPreloadKey, stale, [&](const std::string&) { put = true; });
    // The write must be complete before the manager loads; otherwise it could find the store empty
    // and fall back for the wrong reason.
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return put; }));
    ShaderManager manager(text, Hooks());
    manager.SetStore(store);
    manager.LoadPreloadList();
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return manager.IsPreloadEnabled(); }));
    EXPECT_EQ(manager.GetPreloadEntries().size(), 1u) << "the default list's one entry";
    manager.PreloadStep();
    EXPECT_EQ(manager.GetPrograms().count(fallback.key), 1u);
    // The manager now holds a program; without a store it writes no list when it ends.
    manager.SetStore({});
}

TEST_F(ShaderPreloadStoreTest, PreloadStepSkipsForeignTypesMappedKeysAndKeysThatDoNotFollow)
{
    ShaderManager manager({}, Hooks());
    const FeatureMask mask(5, 0);
    manager.GetProgram(0, nullptr, mask, Layout(), 0, 0);
    ASSERT_EQ(sourceBuilds, 1);
    // Without a key the entry gets the matching one; a given key is stored as it is, to make an
    // entry that contradicts its own contents.
    auto entry = [&](std::uint8_t type, const FeatureMask& m, std::optional<std::uint64_t> key) {
        PreloadEntry e;
        e.type = type;
        e.mask = m;
        e.key = key ? *key : ShaderManager::ProgramKey(type, m, Layout());
        e.names = {"aPosition"};
        e.locations = {0};
        return e;
    };
    // Only the last entry can be built; the three before it each fail a different check.
    std::vector<PreloadEntry> entries = {
        entry(29, mask, std::nullopt),         // no such program type
        entry(0, mask, std::nullopt),          // already requested
        entry(0, FeatureMask(6, 0), 12345),    // a key of another program
        entry(1, FeatureMask(6, 0), std::nullopt),
    };
    std::vector<std::uint8_t> bytes;
    EncodePreloadList(kStoreBuildTime, entries, bytes);
    ASSERT_TRUE(manager.ReadPreloadList(bytes));
    // Reading a list directly does not enable preloading. This step must not move the cursor
    // either, as the loop below counts it from 1.
    manager.PreloadStep();
    EXPECT_EQ(sourceBuilds, 1) << "preload is off until a list was loaded";
    manager.SetPreloadEnabled(true);
    // A skipped entry costs a whole step: the cursor moves by one and nothing is built. After
    // three of four entries the progress is 75.
    for (int step = 1; step <= 3; ++step) {
        manager.PreloadStep();
        EXPECT_EQ(manager.GetPreloadCursor(), step);
        EXPECT_EQ(sourceBuilds, 1);
        EXPECT_EQ(manager.GetPrograms().size(), 1u);
    }
    EXPECT_EQ(manager.GetPreloadProgress(), 75);
    manager.PreloadStep();
    EXPECT_EQ(sourceBuilds, 2);
    EXPECT_EQ(manager.GetPrograms().count(entries[3].key), 1u);
}

TEST_F(ShaderPreloadStoreTest, ShutdownWritesOnlyWithAStoreAndAProgram)
{
    kor::shared_ptr<SqlKeyValueStore> store = OpenStore();
    {
        // Shutdown is not called here; the manager simply ends with its scope, and that must not
        // write an empty list.
        ShaderManager empty({}, Hooks());
        empty.SetStore(store);
    }
    EXPECT_FALSE(StoredList(*store)) << "no program, no list";
    {
        ShaderManager storeless({}, Hooks());
        storeless.GetProgram(0, nullptr, {}, Layout(), 0, 0);
    }
    // The store is open, but this manager was never given it, so its program leaves no trace
    // there.
    EXPECT_FALSE(StoredList(*store));
}

TEST_F(ShaderPreloadStoreTest, AfterAnOptionChangeCheckedProgramsAreLeftOut)
{
    ShaderManager manager({}, Hooks());
    ShaderManager::ProgramHandle before = manager.GetProgram(0, nullptr, FeatureMask(1, 0), Layout(), 0, 0);
    before->gl.SetLastUsedTime(static_cast<float>(now - 5));
    manager.ExpireProgramUseTimes(*render::MainContext());
    // A last use of -43200 gives an age of now + 43200, which is over the limit at any clock above
    // zero. Here it is 93200 seconds.
    EXPECT_FLOAT_EQ(before->gl.GetLastUsedTime(), -43200.0f);
    // Requested after the expiry, this program keeps its own last use and is five seconds old when
    // the list is written.
    ShaderManager::ProgramHandle after = manager.GetProgram(0, nullptr, FeatureMask(2, 0), Layout(), 0, 0);
    after->gl.SetLastUsedTime(static_cast<float>(now - 5));
    std::vector<std::uint8_t> bytes;
    manager.WritePreloadList(bytes);
    std::vector<PreloadEntry> entries = Entries(bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mask, FeatureMask(2, 0));
}

TEST_F(ShaderPreloadStoreTest, AProgramWithANameTooLongForItsLengthByteIsNotWritten)
{
    ShaderManager manager({}, Hooks());
    // 300 characters, more than the 255 a single length byte can express.
    const std::string longName = "a" + std::string(299, 'x');
    const VertexAttribute attributes[] = {{"aPosition", 0, 1}, {longName.c_str(), 0, 1}};
    const render::VertexLayout longLayout(attributes, 2);
    // Both programs get an age of zero, so the long name is the only reason for leaving one out.
    manager.GetProgram(0, nullptr, FeatureMask(1, 0), longLayout, 0, 0)->gl.SetLastUsedTime(static_cast<float>(now));
    manager.GetProgram(0, nullptr, FeatureMask(2, 0), Layout(), 0, 0)->gl.SetLastUsedTime(static_cast<float>(now));
    std::vector<std::uint8_t> bytes;
    manager.WritePreloadList(bytes);
    // The program is left out as a whole, and the rest of the list still decodes.
    std::vector<PreloadEntry> entries = Entries(bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mask, FeatureMask(2, 0));
}

}  // namespace
}  // namespace kor::graphics
