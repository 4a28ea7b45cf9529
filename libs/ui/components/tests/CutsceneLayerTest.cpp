/*
 * Drives a cutscene layer against a scripted player that stands in for the real one. A layer made
 * through the component factory installs itself as the player's finished handler; when a cutscene
 * ends, the player calls that handler, and the layer passes the event on to its script hook if it
 * has one. The player has room for one handler, so the tests also cover which layer owns it when
 * several exist and what happens when a layer dies during playback.
 */
#include "ui/components/CutsceneLayer.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/HookProperties.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::ui {
namespace {

// A player that calls its handler when a playing cutscene stops, as the client's does.
class ScriptedCutsceneSide final : public CutsceneLayerSide {
public:
    struct Draw {
        std::int32_t x, y, w, h;
        std::size_t childDrawsBefore;
    };
    struct Hook {
        std::int32_t scriptId;
        std::uint64_t key;
        const Component* handle;
        std::uint32_t reason;
    };

    bool DrawPlaying(DrawContext&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override
    {
        if (!playing)
            return false;
        // Notes how many layer draws the host has seen so far, which lets a test tell whether the
        // cutscene came before or after the children.
        draws.push_back({x, y, w, h, host ? host->m_mounted.size() : 0});
        return true;
    }
    void Stop(std::uint32_t reason) override
    {
        stops.push_back(reason);
        if (!playing)
            return;
        // Cleared before the handler runs, so a handler that asks for another stop finds nothing
        // playing and can't recurse.
        playing = false;
        if (handler)
            handler(reason);
    }
    void SetFinishedHandler(const void* newOwner, FinishedHandler newHandler) override
    {
        owner = newOwner;
        handler = std::move(newHandler);
    }
    const void* GetFinishedHandlerOwner() const override { return owner; }
    void RunFinishedHook(const ScriptHook& hook, std::uint64_t key, kor::shared_ptr<Component> handle,
                         std::uint32_t reason) override
    {
        hooks.push_back(Hook{hook.scriptId, key, handle.Get(), reason});
    }

    // The end of a cutscene as the player reports it.
    void Finish(std::uint32_t reason)
    {
        playing = false;
        if (handler)
            handler(reason);
    }

    testing::FakeInterfaceHost* host = nullptr;
    bool playing = false;
    const void* owner = nullptr;
    FinishedHandler handler;
    std::vector<Draw> draws;
    std::vector<std::uint32_t> stops;
    std::vector<Hook> hooks;
};

class CutsceneLayerTest : public ::testing::Test {
protected:
    // Takes class 27 out of the registry to learn its former creator, then registers the cutscene
    // layer with this fixture's player. The registry outlives the test, so the destructor has to
    // put the former creator back.
    CutsceneLayerTest() : previous(RegisterComponentClass(27, nullptr)) { RegisterCutsceneLayerClass(&side); }
    ~CutsceneLayerTest() override
    {
        RegisterCutsceneLayerClass(nullptr);
        RegisterComponentClass(27, previous);
    }

    ComponentCreator previous;

    kor::shared_ptr<CutsceneLayer> Make(std::int32_t hookScript, std::uint16_t index = 3,
                                        std::uint16_t subIndex = 0xffff)
    {
        // The layer is made through the factory by class number, the same route the registration
        // above serves.
        const ComponentEnvironment environment{&host, nullptr};
        auto component = CreateComponent(environment, 27, -1);
        // Shares ownership with the component handle while pointing at the derived type, so both
        // count references to one object.
        kor::shared_ptr<CutsceneLayer> layer(component, static_cast<CutsceneLayer*>(component.Get()));
        layer->m_interfaceId = 12;
        layer->m_componentIndex = index;
        layer->m_subIndex = subIndex;
        // A negative script id means a layer without any hooks.
        if (hookScript >= 0) {
            layer->m_hooks = std::make_unique<game::HookProperties>();
            layer->m_hooks->m_table.Set(CutsceneLayerSide::kFinishedHook, ScriptHook{hookScript, {}});
        }
        return layer;
    }

    // As fixture members, both outlive the layers made in the test bodies, whose destructors still
    // call the player.
    testing::FakeInterfaceHost host;
    ScriptedCutsceneSide side;
};

TEST_F(CutsceneLayerTest, TheEndOfACutsceneRaisesHook54OnlyWhenTheLayerHasIt)
{
    auto without = Make(-1);
    // The class number given to the factory is 27, but the component reports type 7.
    EXPECT_EQ(without->GetType(), 7);
    side.Finish(0);
    EXPECT_TRUE(side.hooks.empty());

    // The first layer is still alive here; the newer one takes over the handler, so the next
    // finish reaches it.
    auto with = Make(77, 3, 4);
    side.Finish(1);
    ASSERT_EQ(side.hooks.size(), 1u);
    EXPECT_EQ(side.hooks[0].scriptId, 77);
    // The key is built from interface 12, component 3 and sub-index 4, so the hook can name the
    // exact dynamic child.
    EXPECT_EQ(side.hooks[0].key, PackComponentKey(PackComponentId(12, 3), 4));
    EXPECT_EQ(side.hooks[0].handle, with.Get());
    EXPECT_EQ(side.hooks[0].reason, 1u);
}

TEST_F(CutsceneLayerTest, ANewerLayerKeepsTheHandlerAndItsCutsceneWhenTheOlderDies)
{
    auto older = Make(1);
    auto newer = Make(2);
    side.playing = true;
    // The older layer no longer owns the handler, so its destructor must neither stop the cutscene
    // nor clear the handler.
    older.Reset();
    EXPECT_TRUE(side.stops.empty());
    EXPECT_EQ(side.owner, newer.Get());
    side.Finish(0);
    ASSERT_EQ(side.hooks.size(), 1u);
    EXPECT_EQ(side.hooks[0].scriptId, 2);
}

TEST_F(CutsceneLayerTest, DestroyingTheCurrentLayerMidCutsceneRaisesHook54OnceWithoutAHandle)
{
    auto layer = Make(5);
    side.playing = true;
    // The destructor stops the player with reason 3, and the player calls the handler back from
    // within that stop. The handle is null because the layer is already being destroyed and can't
    // be shared any more. The handler is removed afterwards, which is why the hook runs exactly
    // once.
    layer.Reset();
    EXPECT_EQ(side.stops, std::vector<std::uint32_t>{3});
    ASSERT_EQ(side.hooks.size(), 1u);
    EXPECT_EQ(side.hooks[0].reason, 3u);
    EXPECT_EQ(side.hooks[0].handle, nullptr);
    EXPECT_EQ(side.owner, nullptr);
    EXPECT_FALSE(side.handler);
}

TEST_F(CutsceneLayerTest, TheCutsceneIsDrawnUnderTheChildrenAndOnlyWhilePlaying)
{
    side.host = &host;
    auto layer = Make(-1);
    layer->m_width = 640;
    layer->m_height = 360;
    DrawContext context;
    layer->Draw(&context, 10, 20, 0.0f);
    EXPECT_TRUE(side.draws.empty());
    EXPECT_EQ(host.m_mounted.size(), 1u);

    side.playing = true;
    layer->Draw(&context, 10, 20, 0.0f);
    ASSERT_EQ(side.draws.size(), 1u);
    EXPECT_EQ(side.draws[0].x, 10);
    EXPECT_EQ(side.draws[0].y, 20);
    EXPECT_EQ(side.draws[0].w, 640);
    EXPECT_EQ(side.draws[0].h, 360);
    // The 1 comes from the first Draw. Had the children been drawn before the cutscene, the second
    // Draw would have raised it to 2.
    EXPECT_EQ(side.draws[0].childDrawsBefore, 1u);
    EXPECT_EQ(host.m_mounted.size(), 2u);
}

}  // namespace
}  // namespace kor::ui
