/*
 * Exercises a process from the choice of its application to its end. CreateApplication takes an
 * application and a module handle from the EntryHooks, runs Init and makes the application the
 * current one; RunMainLoop then pumps messages and measures frames until a quit;
 * DestroyApplication tears down in a fixed order. A refused start can still hand back an
 * application, so the tests pass the result to DestroyApplication either way. Scripted clocks,
 * message queues and an application that logs its calls make the order and the timing exact.
 */
#include "sk2client/entry/ProcessEntry.h"
#include "sk2client/entry/ShaderCompileHost.h"

#include "core/testing/CapturedLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <thread>

namespace kor {
namespace {

// Word 0 is the program's path, so a test's words count from 1: after --compileshader the first
// value is argument 2, as the builder's messages number it.
LaunchSettings Settings(std::vector<std::string> words)
{
    words.insert(words.begin(), "/bin/client");
    LaunchSettings settings;
    settings.arguments = ArgList(std::move(words));
    return settings;
}

TEST(ProcessEntryTest, ApplicationChoice)
{
    struct Case {
        std::vector<std::string> words;
        ApplicationKind kind;
    };
    // The builder needs the exact switch, in this letter case, and exactly five values; four or
    // six values or a longer switch start the client.
    const Case cases[] = {
        {{"--compileshader", "1", "2", "3", "4", "5"}, ApplicationKind::ProgramBuilder},
        {{"--compileshader", "1", "2", "3", "4"}, ApplicationKind::Client},
        {{"--compileshader", "1", "2", "3", "4", "5", "6"}, ApplicationKind::Client},
        {{"--compileshaderX", "1", "2", "3", "4", "5"}, ApplicationKind::Client},
        {{"--CompileShader", "1", "2", "3", "4", "5"}, ApplicationKind::Client},
        {{}, ApplicationKind::Client},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseApplication(Settings(c.words)), c.kind) << c.words.size();
}

// Records the application operations the entry calls, in order.
class RecordingApp final : public GraphicsApp {
public:
    // The log is borrowed and even the destructor writes to it, so it must outlive the
    // application.
    explicit RecordingApp(std::vector<std::string>& log) : m_log(log) {}
    ~RecordingApp() override { m_log.push_back("delete"); }
    bool Init(const LaunchSettings&) override
    {
        m_log.push_back("Init");
        // Both fields are set before the return, so Init can succeed and still ask to quit, and
        // the exit code 7 shows that Init ran.
        m_exitCode = initExitCode;
        m_exitRequested = quitAtOnce;
        return initResult;
    }
    void BeforeShutdown() override { m_log.push_back("BeforeShutdown"); }
    void Shutdown() override { m_log.push_back("Shutdown"); }
    void DestroyMainWindow() override { m_log.push_back("DestroyWindow"); }
    void SetRunning(bool running) override
    {
        m_log.push_back(running ? "SetRunning(1)" : "SetRunning(0)");
        GraphicsApp::SetRunning(running);
    }
    void Frame(float seconds) override
    {
        // Stored before the hook runs, so inside onFrame frames.size() is the number of the
        // current frame, counted from 1.
        frames.push_back(seconds);
        if (onFrame)
            onFrame();
    }
    void Tick(bool) override {}
    void Draw(float) override {}

    bool initResult = true;
    bool quitAtOnce = false;
    std::int32_t initExitCode = 0;
    std::vector<float> frames;
    std::function<void()> onFrame;

private:
    std::vector<std::string>& m_log;
};

TEST(ProcessEntryTest, ExitCodesAndTeardown)
{
    struct Case {
        const char* name;
        bool create;
        bool module;
        bool initResult;
        bool quitAtOnce;
        bool created;
        std::int32_t exitCode;
        std::vector<std::string> log;
    };
    const std::vector<std::string> teardown = {"BeforeShutdown", "Shutdown", "DestroyWindow", "delete"};
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), teardown.begin(), teardown.end());
        return head;
    };
    // 255 is the result of an end before Init has run, 7 the code Init set. Without a module Init
    // is skipped, but the application exists and still gets the whole teardown; when creation
    // fails there is nothing to tear down and the log stays empty.
    const Case cases[] = {
        {"creation fails", false, true, true, false, false, 255, {}},
        {"no module", true, false, true, false, false, 255, with({})},
        {"init fails", true, true, false, false, false, 7, with({"Init"})},
        {"quit at once", true, true, true, true, false, 7, with({"Init"})},
        {"runs", true, true, true, false, true, 0, with({"Init", "SetRunning(1)"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        EntryHooks hooks;
        hooks.create = [&](ApplicationKind) -> std::unique_ptr<GraphicsApp> {
            if (!c.create)
                return nullptr;
            auto app = std::make_unique<RecordingApp>(log);
            app->initResult = c.initResult;
            app->quitAtOnce = c.quitAtOnce;
            app->initExitCode = 7;
            return app;
        };
        static int moduleAnchor;
        hooks.moduleHandle = [&]() -> void* { return c.module ? &moduleAnchor : nullptr; };
        LaunchSettings settings = Settings({});
        std::int32_t exitCode = -1;
        std::unique_ptr<GraphicsApp> app;
        EXPECT_EQ(CreateApplication(settings, exitCode, hooks, app), c.created);
        // Holds for a refused start too: the application stays current until DestroyApplication,
        // and both sides are null when none was made.
        EXPECT_EQ(GetCurrentApp(), app.get());
        // The exit code is compared only when CreateApplication returns false; on success the
        // settings must carry the module's handle.
        if (c.created)
            EXPECT_EQ(settings.moduleHandle, &moduleAnchor);
        else
            EXPECT_EQ(exitCode, c.exitCode);
        DestroyApplication(app);
        EXPECT_EQ(GetCurrentApp(), nullptr);
        EXPECT_EQ(log, c.log);
    }
}

// A builder started with words that cannot be its parent and its two pipes ends before any window,
// with the exit code of invalid arguments and a last line naming the word.
TEST(ProcessEntryTest, ProgramBuilderWithBadWordsEndsWithInvalidArguments)
{
    int reply[2];
    int request[2];
    ASSERT_EQ(::pipe2(reply, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(request, O_CLOEXEC), 0);
    // An open descriptor that is no pipe. It must lie above 2, because a standard stream is
    // refused with a different message.
    const int file = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 3);
    const auto fd = [](int descriptor) { return std::to_string(descriptor); };
    struct Case {
        std::vector<std::string> words;
        std::string named;
    };
    // The first row has several bad words, and the first of them is the one named. All pipes here
    // are close-on-exec, yet only the last row is refused for it, so that check comes after those
    // for form, kind and direction. Argument 4 must be a write end and argument 5 a read end.
    const Case cases[] = {
        {{"abc", "-1", "999999", "x", "2"}, "argument 2: \"abc\" is not a process id"},
        {{"0", fd(reply[0]), fd(reply[1]), fd(request[0]), fd(request[1])}, "argument 2: \"0\""},
        {{"1", "-1", fd(reply[1]), fd(request[0]), fd(request[1])}, "argument 3: \"-1\" is not a descriptor"},
        {{"1", fd(reply[0]), fd(reply[1]), "x", fd(request[1])}, "argument 5: \"x\" is not a descriptor"},
        {{"1", fd(reply[0]), fd(reply[1]), fd(request[0]), "2"}, "argument 6: \"2\" is a standard stream"},
        {{"1", fd(reply[0]), fd(reply[1]), fd(reply[1]), fd(request[1])}, "argument 5: descriptor " + fd(reply[1]) +
                                                                                 " is given twice"},
        {{"1", fd(reply[0]), "999999", fd(request[0]), fd(request[1])},
         "argument 4: descriptor 999999 is not an open pipe"},
        {{"1", fd(reply[0]), fd(file), fd(request[0]), fd(request[1])}, "argument 4: descriptor " + fd(file) +
                                                                           " is not an open pipe"},
        {{"1", fd(reply[0]), fd(reply[1]), fd(request[1]), fd(request[0])}, "argument 5: descriptor " +
                                                                               fd(request[1]) + " is not a pipe's read end"},
        {{"1", fd(reply[1]), fd(reply[0]), fd(request[0]), fd(request[1])}, "argument 4: descriptor " + fd(reply[0]) +
                                                                               " is not a pipe's write end"},
        // Pipes of this process (close-on-exec), not ones a parent passed.
        {{"1", fd(reply[0]), fd(reply[1]), fd(request[0]), fd(request[1])}, "argument 4: descriptor " + fd(reply[1]) +
                                                                               " was not passed by the parent"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "--compileshader");
        SCOPED_TRACE(c.named);
        EntryHooks hooks;
        hooks.create = [](ApplicationKind kind) -> std::unique_ptr<GraphicsApp> {
            EXPECT_EQ(kind, ApplicationKind::ProgramBuilder);
            AppServices services;  // no window factory: nothing may be opened
            return std::make_unique<render::ShaderCompileHost>(std::move(services));
        };
        hooks.moduleHandle = [] { return GetProgramModuleHandle(); };
        LaunchSettings settings = Settings(words);
        // Starts at a value other than 2, so the 2 expected below must come from the start-up.
        std::int32_t exitCode = 255;
        std::unique_ptr<GraphicsApp> app;
        core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
        EXPECT_FALSE(CreateApplication(settings, exitCode, hooks, app));
        const std::vector<std::string> lines = log.Take();
        EXPECT_EQ(exitCode, 2);
        // A failed Init still hands the application back; the test owns it and ends it with
        // DestroyApplication.
        ASSERT_TRUE(app);
        EXPECT_EQ(app->GetMainWindow(), nullptr);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("start-up ends (exit code 2): program builder: " + c.named), std::string::npos)
            << lines.back();
        DestroyApplication(app);
    }
    for (const int descriptor : {reply[0], reply[1], request[0], request[1], file})
        ::close(descriptor);
}

// Each call uses up one scripted time; once they run out the last one is repeated, so further
// calls see no time pass. The fields are mutable because NowNs is const.
class ScriptedClock final : public MonotonicClock {
public:
    std::uint64_t NowNs() const override
    {
        const std::uint64_t value = times.empty() ? last : times.front();
        if (!times.empty()) {
            last = times.front();
            times.pop_front();
        }
        return value;
    }
    mutable std::deque<std::uint64_t> times;
    mutable std::uint64_t last = 0;
};

class ScriptedMessages final : public MessageSource {
public:
    bool Peek(PumpMessage& out) override
    {
        if (pending.empty())
            return false;
        out = std::move(pending.front());
        pending.pop_front();
        return true;
    }
    std::deque<PumpMessage> pending;
};

TEST(ProcessEntryTest, MainLoopMeasuresFramesAndAQuitRunsNoFurtherFrame)
{
    std::vector<std::string> log;
    RecordingApp app(log);
    ScriptedClock clock;
    // The first time starts the measuring; the next two give frames of 16 ms and 34 ms. The fourth
    // is there for a third frame, which the quit must prevent.
    clock.times = {1'000'000'000, 1'016'000'000, 1'050'000'000, 2'050'000'000};
    ScriptedMessages messages;
    int dispatched = 0;
    app.onFrame = [&] {
        if (app.frames.size() == 1)
            messages.pending.push_back({false, [&] { ++dispatched; }});
        if (app.frames.size() == 2)
            messages.pending.push_back({true, {}});
    };
    RunMainLoop(app, messages, clock);
    ASSERT_EQ(app.frames.size(), 2u);
    EXPECT_FLOAT_EQ(app.frames[0], 0.016f);
    EXPECT_FLOAT_EQ(app.frames[1], 0.034f);
    EXPECT_EQ(dispatched, 1);
    EXPECT_FALSE(app.IsRunning());
}

TEST(ProcessEntryTest, PumpStopsOnTheQuitMessageWithoutDispatchingIt)
{
    std::vector<std::string> log;
    RecordingApp app(log);
    app.SetRunning(true);
    ScriptedMessages messages;
    int dispatched = 0;
    messages.pending.push_back({false, [&] { ++dispatched; }});
    messages.pending.push_back({true, [&] { dispatched += 100; }});
    messages.pending.push_back({false, [&] { ++dispatched; }});
    EXPECT_FALSE(PumpMessages(app, messages));
    // Both plain messages ran, the one behind the quit included: 1 + 1 = 2. Dispatching the quit
    // as well would give 102, so it shows only in the false result.
    EXPECT_EQ(dispatched, 2);

    PlatformMessageQueue queue(app);
    app.SetRunning(true);
    PlatformMessageQueue::PostQuit();
    EXPECT_FALSE(PumpMessages(app, queue));
    // The pump before has used up the quit, so with the flag set again the next pump returns true.
    app.SetRunning(true);
    EXPECT_TRUE(PumpMessages(app, queue));
}

TEST(ProcessEntryTest, CounterConversion)
{
    EXPECT_EQ(CounterToNanoseconds(123456789, 10'000'000), 12345678900u);
    const std::uint64_t frequencies[] = {3'579'545, 1'000'000'000, 2'400'000'000, 1};
    // The third counter is 9223372037, the smallest whose product with 1'000'000'000 passes 2^63;
    // for the two after it the product passes 64 bits, so a plain 64-bit multiplication would
    // wrap.
    const std::uint64_t counters[] = {0, 999, (1ull << 63) / 1'000'000'000 + 1, 1ull << 62, ~0ull / 3};
    for (std::uint64_t f : frequencies) {
        for (std::uint64_t c : counters) {
            // 128 bits hold every product of these tables, and the division rounds down, as the
            // conversion must.
            const unsigned __int128 exact = static_cast<unsigned __int128>(c) * 1'000'000'000u / f;
            if (exact >> 64)
                continue;  // beyond 64 bits the value cannot be held by either form
            EXPECT_EQ(CounterToNanoseconds(c, f), static_cast<std::uint64_t>(exact)) << c << " / " << f;
        }
    }
}

TEST(ProcessEntryTest, PerThreadGeneratorStartsAlikeOnEveryThread)
{
    std::uint32_t firstOnThread = 0;
    // Drawn on a new thread, since the generator of the test's own thread may already have been
    // used.
    std::thread other([&] { firstOnThread = ThreadRandom().Next(); });
    other.join();
    EXPECT_EQ(firstOnThread, 255991826u);
    math::Lcg30 fresh;
    EXPECT_EQ(fresh.Next(), 255991826u);
    // The 15-bit-halves step equals the 64-bit product modulo 2^30.
    std::uint32_t state = math::Lcg30::kProgramSeed;
    math::Lcg30 reference;
    for (int i = 0; i < 1000; ++i) {
        // Next returns the whole new state, so the two can be compared step by step; agreement
        // from the first step also ties a default generator to kProgramSeed.
        state = Lcg30Step(state);
        EXPECT_EQ(state, reference.Next());
    }
}

TEST(ProcessEntryTest, ProgramWideValues)
{
    EXPECT_EQ(kLuminanceAdaptedKey, 0x4BAED25Fu);
    EXPECT_NE(kLuminanceAdaptedPreviousKey, kLuminanceAdaptedKey);
    EXPECT_NEAR(kItemIconLightDirection[0] * kItemIconLightDirection[0] + kItemIconLightDirection[1] * kItemIconLightDirection[1] +
                    kItemIconLightDirection[2] * kItemIconLightDirection[2],
                1.0f, 1e-4f);
    // A null handle would end the start, as in the "no module" case above.
    EXPECT_NE(GetProgramModuleHandle(), nullptr);
}

}  // namespace
}  // namespace kor
