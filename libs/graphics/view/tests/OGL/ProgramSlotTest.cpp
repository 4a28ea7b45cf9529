/*
 * Checks when a program slot goes to the shader manager for a program and when it only polls the
 * one it holds, and that the renderer's update works through a preload list one program at a time.
 * The fixture's hooks generate the shader sources and count every build, while a counting binder
 * records how often a program is handed over for binding, so the first test reads fetches and
 * set-ups off two counters. The hooks point back into the fixture, and both tests shut the manager
 * down before they end.
 */
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/PreloadListCodec.h"
#include "graphics/view/ProgramSlot.h"
#include "graphics/view/Renderer.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

class CountingSlotBinder final : public ProgramBinder {
public:
    void BindProgram(render::ShaderProgram_OGL&) override { ++runs; }
    int runs = 0;
};

class ProgramSlotTest : public render::ProgramTestFixture {
protected:
    ShaderManagerHooks Hooks()
    {
        ShaderManagerHooks hooks;
        hooks.buildTime = 1;
        // The lambda captures the fixture itself, so a manager that holds these hooks must not be
        // used after the fixture is gone.
        hooks.buildSources = [this](std::uint32_t type, const FeatureMask& mask, std::uint8_t, std::string& vertex,
                                    std::string& fragment) {
            ++sourceBuilds;
            vertex = ColourVertexText();
            // The number depends on type and mask: type 17 with mask words 4 and 1 gives 17005,
            // with 4 and 3 it gives 17007, so the two masks in the first test ask for different
            // fragment text.
            fragment = ColourFragmentText(static_cast<int>(type * 1000 + (mask.words[0] + mask.words[1]) % 1000));
            return true;
        };
        return hooks;
    }
    static render::VertexLayout Layout()
    {
        const VertexAttribute attributes[] = {{"aPosition", 0, 1}};
        return render::VertexLayout(attributes, 1);
    }

    int sourceBuilds = 0;
};

TEST_F(ProgramSlotTest, FetchesOnlyWhenTheMaskChangesAndPollsEveryCall)
{
    ASSERT_TRUE(CreateContext(false));
    EffectRegistry registry([](std::uint32_t) { return std::unique_ptr<Effect>(); }, true);
    ShaderManager manager({}, Hooks());
    const render::VertexLayout layout = Layout();
    CountingSlotBinder binder;
    ProgramSlot slot;
    // With every bit allowed, the AND below leaves the requested mask at (4, 1).
    slot.m_allowed = FeatureMask(~0ull, ~0ull);
    slot.m_requested = FeatureMask(4, 1) & slot.m_allowed;

    slot.Update(&registry, &binder, manager, 17, layout, 255, 3);
    ASSERT_TRUE(slot.m_program);
    EXPECT_EQ(sourceBuilds, 1);
    // The same mask keeps the held program: a stand-in program of that mask is not replaced.
    auto standIn = MakeShared<ShaderProgram>(17, slot.m_requested, 255, 3);
    slot.m_program = standIn;
    slot.Update(&registry, &binder, manager, 17, layout, 255, 3);
    EXPECT_EQ(slot.m_program.Get(), standIn.Get());

    // A change in the second word fetches again.
    const int runsBefore = binder.runs;
    slot.m_requested = FeatureMask(4, 3);
    slot.Update(&registry, &binder, manager, 17, layout, 255, 3);
    EXPECT_NE(slot.m_program.Get(), standIn.Get());
    EXPECT_EQ(slot.m_program->mask, FeatureMask(4, 3));
    EXPECT_EQ(sourceBuilds, 2);

    // A program still building is kept and polled on each call until it is finished, once.
    ShaderProgram* building = slot.m_program.Get();
    // The loop ends on the first bind, and the limit of 2000 calls makes a program that never
    // finishes a failed check and not a hang.
    for (int i = 0; i < 2000 && binder.runs == runsBefore; ++i)
        slot.Update(&registry, &binder, manager, 17, layout, 255, 3);
    EXPECT_EQ(slot.m_program.Get(), building);
    EXPECT_EQ(binder.runs, runsBefore + 1);
    EXPECT_TRUE(building->setupDone);
    slot.Update(&registry, &binder, manager, 17, layout, 255, 3);
    EXPECT_EQ(binder.runs, runsBefore + 1);
    manager.Shutdown();
}

// The renderer's per-frame update builds one program of the preload list per call.
TEST_F(ProgramSlotTest, RendererUpdateBuildsOnePreloadPerCall)
{
    ASSERT_TRUE(CreateContext(false));
    ShaderManager manager({}, Hooks());
    std::vector<PreloadEntry> entries;
    for (std::uint64_t word : {1u, 2u, 3u}) {
        PreloadEntry entry;
        entry.mask = FeatureMask(word, 0);
        entry.key = ShaderManager::ProgramKey(0, entry.mask, Layout());
        entry.names = {"aPosition"};
        entry.locations = {0};
        entries.push_back(entry);
    }
    std::vector<std::uint8_t> bytes;
    // The leading 1 equals the buildTime that Hooks() sets.
    EncodePreloadList(1, entries, bytes);
    ASSERT_TRUE(manager.ReadPreloadList(bytes));
    manager.SetPreloadEnabled(true);

    Renderer renderer;
    renderer.shaders = &manager;
    for (std::size_t built = 1; built <= 3; ++built) {
        renderer.Update();
        EXPECT_EQ(manager.GetPrograms().size(), built);
    }
    manager.Shutdown();
}

}  // namespace
}  // namespace kor::graphics
