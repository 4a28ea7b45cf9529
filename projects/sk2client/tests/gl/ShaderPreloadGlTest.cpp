/*
 * Drives a ShaderManager through application frames and checks where its preload list comes from,
 * how the list is built program by program, what the status message says meanwhile and how an
 * option change resets the programs' last use times. The fixture's Frame sends the application's
 * draw to the frame view, which reaches the manager through host.shaders, so a test must set that
 * pointer before its first frame. Hooks gives the manager a fixed clock, a build time and small
 * shader texts, while Entries and DefaultText make the lists it reads.
 */
#include "AutoConfigGlSupport.h"

#include "content/cache/SqlKeyValueStore.h"
#include "content/testing/TempCacheRoots.h"
#include "core/crypto/Base64.h"
#include "graphics/shaders/ShaderManager.h"
#include "hal/render/RenderContext.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/vertex/VertexLayout.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/ShaderEffectServices.h"
#include "sk2client/client/ClientFrame.h"
#include "sk2client/services/ShaderPreloadStep.h"
#include "sk2client/services/StatusMessage.h"
#include "sk2client/testing/ShellFakes.h"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

// The frame update's share of the program manager's preload list and the option changes' expiry
// of program use times, on the client's own deferred render context.
namespace kor::shelltest {
namespace {

// Used both in the manager's hooks and in the encoded lists, so that the two agree on the build.
constexpr std::int64_t kBuildTime = 1710428966;

class ShaderPreloadGlTest : public AutoConfigGlTest {
protected:
    // The source hook reads the device's capabilities when it is called, not when the hooks are
    // made, so a device must exist by the time a program is built.
    graphics::ShaderManagerHooks Hooks()
    {
        graphics::ShaderManagerHooks hooks;
        hooks.buildTime = kBuildTime;
        hooks.clock = [] { return 500.0; };
        hooks.buildSources = [](std::uint32_t type, const graphics::FeatureMask& mask, std::uint8_t,
                                std::string& vertex, std::string& fragment) {
            const render::DeviceCaps& caps = render::RenderDevice::Get()->deviceCaps;
            auto header = [&](std::uint16_t stage) {
                return render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, stage, 0);
            };
            vertex = header(render::kGLVertexShader) +
                     "in vec2 aPosition;\nvoid main()\n{\n   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n";
            // The trailing shader comment carries a number made from type and mask, so each entry
            // gets a text of its own though all draw alike: type 0 with mask 2 gives 2.
            fragment = header(render::kGLFragmentShader) + "uniform vec4 uColour;\nvoid main()\n{\n" +
                       "   gl_FragColor = uColour; // " + std::to_string(type * 1000 + mask.words[0] % 1000) +
                       "\n}\n";
            return true;
        };
        return hooks;
    }

    // n entries of program type 0 with the masks 1..n over one attribute.
    static std::vector<graphics::PreloadEntry> Entries(std::uint64_t firstMask, std::size_t n)
    {
        static const graphics::VertexAttribute attributes[] = {{"aPosition", 0, 1}};
        const render::VertexLayout layout(attributes, 1);
        std::vector<graphics::PreloadEntry> entries(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Masks count up from firstMask: Entries(7, 2) gives 7 and 8. The key is derived from
            // the same mask and layout, so the two always belong together.
            entries[i].mask = graphics::FeatureMask(firstMask + i, 0);
            entries[i].key = graphics::ShaderManager::ProgramKey(0, entries[i].mask, layout);
            entries[i].names = {"aPosition"};
            entries[i].locations = {0};
        }
        return entries;
    }

    // Encodes the list as it is for the store, then turns the bytes into Base64 with the variant
    // alphabet, the form in which the manager takes its default list.
    static std::string DefaultText(const std::vector<graphics::PreloadEntry>& entries)
    {
        std::vector<std::uint8_t> bytes;
        graphics::EncodePreloadList(kBuildTime, entries, bytes);
        std::string text;
        util::Base64Encode(text, bytes, util::Base64Tables::Get().variantAlphabet);
        return text;
    }

    // One application frame whose draw is the frame view's update.
    void Frame()
    {
        // The callback is removed again after the frame, so a direct call of app.Frame runs no
        // view update; the option change test relies on this. The frame number is raised before
        // use and starts at 1.
        app.onDraw = [this](float seconds) { view->UpdateFrame(seconds, ++frames); };
        app.Frame(0.016f);
        app.onDraw = nullptr;
    }

    // After every frame: the status message, and the programs in the manager's map.
    struct Seen {
        std::string text;
        std::size_t programs = 0;
        bool operator==(const Seen&) const = default;
    };

    kor::testing::TempCacheRoots roots;
    kor::testing::ServiceEventLog log;
    kor::testing::FakeShellHost host{log};
    SubsystemHandle frameView = MakeFrameViewPart(host);
    // Borrowed from frameView, which owns the part. The part is made from host, so host has to be
    // declared before it.
    FrameViewPart* view = dynamic_cast<FrameViewPart*>(frameView.get());
    std::uint32_t frames = 0;
};

TEST_F(ShaderPreloadGlTest, TheFrameUpdateBuildsTheStoredListOneProgramAFrameWithItsPercentage)
{
    kor::shared_ptr<SqlKeyValueStore> store = SqlKeyValueStore::Open(
        graphics::ShaderManager::kStoreName, StoreScope::Cache, "client", StoreLayout::Blob);
    std::vector<std::uint8_t> list;
    graphics::EncodePreloadList(kBuildTime, Entries(1, 3), list);
    bool put = false;
    store->QueuePut(graphics::ShaderManager::kPreloadKey, list, [&](const std::string&) { put = true; });
    // The put is only queued; waiting for its callback makes sure the list is stored before the
    // manager asks for it, and that the captured flag is still alive when it is set.
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return put; }));

    // The default list has one entry and the stored one three, so the entry count tells which was
    // taken.
    graphics::ShaderManager manager(DefaultText(Entries(100, 1)), Hooks());
    manager.SetStore(store);
    host.shaders = &manager;
    host.languageIndex = 0;

    // Nothing is asked for while the loading screen shows.
    host.loadingScript.kind = 4;
    host.CreateLoadingScreen();
    Frame();
    EXPECT_TRUE(manager.GetPreloadEntries().empty());
    host.DeleteLoadingScreen();

    Frame();  // asks the store
    // The store answers later than the frame that asked, so the test pumps until the list has
    // arrived.
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return manager.IsPreloadEnabled(); }));
    ASSERT_EQ(manager.GetPreloadEntries().size(), 3u) << "the stored list, not the default one";

    std::vector<Seen> seen;
    for (int frame = 0; frame < 5; ++frame) {
        Frame();
        seen.push_back({host.status.GetText(), manager.GetPrograms().size()});
    }
    // The percentage counts the programs done before the frame, while the map already holds the
    // one the frame added: 0 of 3 is 0, 1 of 3 is 33 and 2 of 3 is 66, rounded down. The fourth
    // frame finds nothing left to build and clears the text.
    const std::vector<Seen> expected = {{"Pre-loading shaders...0%", 1},
                                        {"Pre-loading shaders...33%", 2},
                                        {"Pre-loading shaders...66%", 3},
                                        {"", 3},
                                        {"", 3}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(host.status.GetPriority(), -1);
    EXPECT_EQ(manager.GetPreloadEntries().size(), 3u) << "the list is asked for once";
    manager.SetStore({});
}

TEST_F(ShaderPreloadGlTest, WithoutAStoreTheDefaultListIsPreloadedInTheInterfaceLanguage)
{
    // No store is set, so there is no answer to wait for: the first frame both takes the default
    // list and starts its first program.
    graphics::ShaderManager manager(DefaultText(Entries(7, 2)), Hooks());
    host.shaders = &manager;
    host.languageIndex = 1;
    // A text of a more important step stays; the preload still builds.
    host.status.Post(10, "Loading");
    Frame();
    EXPECT_EQ(host.status.GetText(), "Loading");
    ASSERT_EQ(manager.GetPreloadEntries().size(), 2u);
    EXPECT_EQ(manager.GetPreloadEntries()[0].key, Entries(7, 1)[0].key);
    EXPECT_EQ(manager.GetPrograms().size(), 1u);

    // Takes the more important text away, so the next frame can post its own: 1 of 2 programs done
    // gives 50%.
    host.status.Post(-1, {});
    Frame();
    EXPECT_EQ(host.status.GetText(), "Vorbereitung der Shader...50%");
    EXPECT_EQ(host.status.GetPriority(), ClientFrame::kShaderPriority);
    // Both programs are in the map by now; this frame only withdraws the message.
    Frame();
    EXPECT_EQ(host.status.GetPriority(), -1);
    EXPECT_EQ(manager.GetPrograms().size(), 2u);
}

TEST_F(ShaderPreloadGlTest, AnOptionChangeExpiresEveryProgramOnTheRenderThread)
{
    ShaderEffectServices effects({}, DefaultText(Entries(1, 3)), Hooks());
    graphics::ShaderManager& manager = effects.GetShaderManager();
    host.shaders = &manager;
    // One program is added in each frame, so three frames cover the three entries.
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    ASSERT_EQ(manager.GetPrograms().size(), 3u);
    render::RenderContext* context = render::RenderDevice::Get()->GetContext();
    for (const auto& [key, program] : manager.GetPrograms()) {
        // A program can be in the map before its build has finished, so the test waits first. The
        // time of 100 is a mark that is easy to tell from the expired value.
        program->gl.WaitUntilReady();
        ASSERT_EQ(program->gl.GetState(), render::ProgramState_Ready);
        program->gl.SetLastUsedTime(100.0f);
    }

    OptionPrograms& options = effects;
    options.ExpireProgramUseTimes();
    // Recorded for the render thread, which runs it with the next frame.
    for (const auto& [key, program] : manager.GetPrograms())
        EXPECT_FLOAT_EQ(program->gl.GetLastUsedTime(), 100.0f);
    // A marker behind them in the same frame: once it ran, so did they (a wait for the render
    // thread alone may be served before it takes the frame).
    std::promise<void> markerRan;
    // The marker holds the promise by reference, so the promise must stay alive until the render
    // thread has run it; the wait below sees to that.
    std::future<void> ran = markerRan.get_future();
    context->Submit(
        render::RenderCommand::FromCallable([&markerRan](render::RenderContext&) { markerRan.set_value(); }));
    // Called directly, without the view update, so this frame carries the recorded commands and
    // adds no preload work.
    app.Frame(0.016f);
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The expired time lies far before the fixed clock's 500, and every program in the map must
    // have it.
    for (const auto& [key, program] : manager.GetPrograms())
        EXPECT_FLOAT_EQ(program->gl.GetLastUsedTime(), -43200.0f);
    // Empties the manager's map while the device still exists.
    effects.ShutdownPrograms();
    EXPECT_TRUE(manager.GetPrograms().empty());
}

}  // namespace
}  // namespace kor::shelltest
