#include "sk2client/services/MiniMenuSide.h"

#include "core/testing/CapturedLog.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "graphics/ui/text/FontMetrics.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/services/ClickCrossSprites.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameViewWorldSide.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/KeyCondition.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/services/WorldMarkerSide.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ItemWorldFixture.h"
#include "ui/InterfaceDrawing.h"
#include "ui/InterfaceManager.h"
#include "ui/components/LabelDrawing.h"
#include "ui/components/Widgets.h"
#include "ui/minimenu/MiniMenu.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor {
namespace {

using ui::MenuBinding;

// The program's menu reads its font, shortcut sprite and key conditions from the definitions' menu
// records, and evaluates a condition over the controller's pending press.
TEST(MiniMenuSideTest, RecordsSetTheFontSpriteAndBindings)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto* menuHost = dynamic_cast<ui::MiniMenuHost*>(part.get());
    ASSERT_NE(menuHost, nullptr);

    auto controller = std::make_unique<ClientController>(host);
    controller->GetMouseState().RecordPress(12.0f, 7.0f, 0, host.GetInterfaceScaler());
    host.AdoptPart(ClientPart::Controller, std::move(controller));

    // No records: no font, no sprite, nothing fires.
    EXPECT_EQ(menuHost->GetSettings().menuFont, -1);
    EXPECT_FALSE(menuHost->BindingFires(MenuBinding::ChoosePrimary, true));

    MiniMenuRecords& records = definitions.GetMiniMenuRecords();
    records.menuFont = 495;
    records.shortcutSprite = 1386;
    records.keyConditions[static_cast<std::size_t>(MenuBinding::ChoosePrimary)] =
        std::make_shared<MouseButtonCondition>(0, 1, std::vector<std::int32_t>{});
    records.keyConditions[static_cast<std::size_t>(MenuBinding::Open)] =
        std::make_shared<MouseButtonCondition>(2, 1, std::vector<std::int32_t>{});
    EXPECT_EQ(menuHost->GetSettings().menuFont, 495);
    EXPECT_EQ(menuHost->GetSettings().shortcutSprite, 1386);
    EXPECT_TRUE(menuHost->BindingFires(MenuBinding::ChoosePrimary, true));   // the left press is pending
    EXPECT_FALSE(menuHost->BindingFires(MenuBinding::ChoosePrimary, false)); // asked without the event
    EXPECT_FALSE(menuHost->BindingFires(MenuBinding::Open, true));           // right button: no press
    EXPECT_FALSE(menuHost->BindingFires(MenuBinding::ChooseSecond, true));   // no condition

    part.reset();
    host.parts.erase(ClientPart::Controller);  // its destructor looks at the other parts
}

// Once attached, the menu hands its share of the drawing's overlays: its click cross, open menu and
// cursor.
TEST(MiniMenuSideTest, MenuHandsItsShareOfTheOverlaysOnceAttached)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menu = dynamic_cast<MiniMenuPart&>(*part);
    EXPECT_EQ(menu.GetMenuOverlays(), nullptr);
    menu.Update();
    ui::InterfaceOverlaySide* overlays = menu.GetMenuOverlays();
    ASSERT_NE(overlays, nullptr);
    EXPECT_FALSE(overlays->IsMenuOpen());
    EXPECT_EQ(overlays->GetMenuCursor(), -1);
    overlays->DrawClickCross();
    overlays->DrawMenu();
}

// The cross's default set is the records' (the second slot when set, else the first); the scripts'
// choice of that set selects the default.
TEST(MiniMenuSideTest, ClickCrossDefaultSetFromTheRecords)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menuHost = dynamic_cast<ui::MiniMenuHost&>(*part);
    EXPECT_EQ(menuHost.GetDefaultClickCrossSet(), -1);
    definitions.GetMiniMenuRecords().clickCrossSprites = {4, -1};
    EXPECT_EQ(menuHost.GetDefaultClickCrossSet(), 4);
    definitions.GetMiniMenuRecords().clickCrossSprites = {4, 9};
    EXPECT_EQ(menuHost.GetDefaultClickCrossSet(), 9);
    auto& menu = dynamic_cast<MiniMenuPart&>(*part);
    menu.Update();
    ASSERT_NE(menu.GetMenu(), nullptr);
    menu.GetMenu()->ConfigureClickCross(9, 2, true);
    EXPECT_EQ(menu.GetMenu()->GetClickCrossLook().selectedSet, -1);
    EXPECT_EQ(menu.GetMenu()->GetClickCrossSet(), 9);
}

// Only an http or https address reaches the opener, unchanged; anything else is refused before it.
TEST(MiniMenuSideTest, OnlyWebAddressesReachTheOpener)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    std::vector<std::string> opened;
    SubsystemHandle part = MakeMiniMenuPart(
        host, [](std::int32_t) { return nullptr; },
        [&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    auto& menu = dynamic_cast<ui::MiniMenuHost&>(*part);
    EXPECT_TRUE(menu.OpenUrl("https://wiki.example/w?search=Iron+dagger%28p%29"));
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "https://a b", "-https://x.example",
                                "http://x.example/\n", ""})
        EXPECT_FALSE(menu.OpenUrl(refused)) << refused;
    EXPECT_EQ(opened, std::vector<std::string>{"https://wiki.example/w?search=Iron+dagger%28p%29"});
}

// A label font that records the lines drawn with it.
class RecordingLabelFont final : public ui::LabelFont {
public:
    struct Line {
        std::string text;
        std::int32_t x, y;
        std::uint32_t colour;
        bool shadow;
        std::uint32_t shadowColour;
    };
    std::int32_t GetLineHeight() const override { return 15; }
    std::int32_t GetVerticalMargins() const override { return 13; }
    void BreakLines(std::string_view, std::int32_t, std::vector<std::string>&) const override {}
    std::int32_t GetLineWidth(std::string_view) const override { return 0; }
    std::string TruncateWithEllipsis(std::string_view, std::int32_t, bool) const override { return {}; }
    std::int32_t CountBreakSpaces(std::string_view) const override { return 0; }
    std::int32_t GetFirstBaseline(std::int32_t, std::int32_t&, std::int32_t, std::int32_t, std::int32_t) const override
    {
        return 0;
    }
    void DrawLine(std::string_view line, std::int32_t x, std::int32_t y, const ui::TextStyle::LayoutLook& look,
                  std::int32_t) override
    {
        lines.push_back({std::string(line), x, y, look.colour, look.shadow, look.shadowColour});
    }
    std::vector<Line> lines;
};

class OneLabelFont final : public ui::LabelFontSource {
public:
    ui::LabelFont* GetFont(std::int32_t fontId) override { return fontId == 3 ? &font : nullptr; }
    RecordingLabelFont font;
};

// The menu measures with the loaded font's metrics (markup takes no room) and draws its texts through
// the interface drawing's fonts, with the shadow on; a font that is not loaded measures and draws
// nothing, so the menu does not open with it.
TEST(MiniMenuSideTest, TextsGoToTheProgramsFonts)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    ui::InterfaceManager* manager = host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).GetManager();
    ASSERT_NE(manager, nullptr);
    graphics::FontMetrics metrics;
    metrics.kind = static_cast<std::int32_t>(graphics::FontKind::Vector);
    metrics.ascent = 10;
    metrics.descent = 3;
    metrics.lineHeight = 15;
    for (auto& glyph : metrics.glyphs)
        glyph.advance = 6;
    SubsystemHandle part = MakeMiniMenuPart(
        host, [&](std::int32_t fontId) { return fontId == 3 ? &metrics : nullptr; });
    dynamic_cast<MiniMenuPart&>(*part).Update();
    auto& menuHost = dynamic_cast<ui::MiniMenuHost&>(*part);
    OneLabelFont labels;
    manager->GetDrawing().context.fonts = &labels;

    const std::optional<ui::MenuFontMetrics> font = menuHost.GetFont(3);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->kind, 2);
    EXPECT_EQ(font->ascent, 10);
    EXPECT_EQ(font->descent, 3);
    EXPECT_EQ(font->baseline, 15);
    EXPECT_EQ(font->TextOffset(), 7);
    EXPECT_EQ(menuHost.GetTextWidth(3, "Cancel"), 36);
    EXPECT_EQ(menuHost.GetTextWidth(3, "<col=ffffff>Cancel"), 36);
    menuHost.DrawText(3, "<col=ffff00>Cancel", 20, 30, 0xFFFFFFFFu);
    ASSERT_EQ(labels.font.lines.size(), 1u);
    const RecordingLabelFont::Line& line = labels.font.lines[0];
    EXPECT_EQ(line.text, "<col=ffff00>Cancel");
    EXPECT_EQ(line.x, 20);
    EXPECT_EQ(line.y, 30);
    EXPECT_EQ(line.colour, 0xFFFFFFFFu);
    EXPECT_TRUE(line.shadow);
    EXPECT_EQ(line.shadowColour, 0x000000FFu);

    EXPECT_FALSE(menuHost.GetFont(4).has_value());
    EXPECT_EQ(menuHost.GetTextWidth(4, "Cancel"), 0);
    menuHost.DrawText(4, "Cancel", 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(labels.font.lines.size(), 1u);
    manager->GetDrawing().context.fonts = nullptr;
}

// The click cross of a set of ten frames at five ticks each: kind 1 shows frames 0 to 4 and kind 2
// frames 5 to 9, over at tick 25; with fade the alpha falls over the half; a set without two frames
// is over at once, and fewer than one tick per frame counts as one.
TEST(MiniMenuSideTest, ClickCrossFramesByAge)
{
    struct Case {
        std::int32_t kind, age, frames, ticksPerFrame;
        bool fade;
        ClickCrossStep expected;
    };
    const Case cases[] = {
        {1, 0, 10, 5, false, {false, 0, 255}},  {1, 4, 10, 5, false, {false, 0, 255}},
        {1, 5, 10, 5, false, {false, 1, 255}},  {1, 24, 10, 5, false, {false, 4, 255}},
        {1, 25, 10, 5, false, {true, 0, 0}},    {2, 0, 10, 5, false, {false, 5, 255}},
        {2, 24, 10, 5, false, {false, 9, 255}}, {2, 25, 10, 5, false, {true, 0, 0}},
        {1, 5, 10, 5, true, {false, 1, 204}},   {2, 20, 10, 5, true, {false, 9, 51}},
        {1, 0, 1, 5, false, {true, 0, 0}},      {1, 0, 0, 5, false, {true, 0, 0}},
        {1, 3, 10, 0, false, {false, 3, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " age " << c.age << " frames " << c.frames);
        const ClickCrossStep step = StepClickCross(c.kind, c.age, c.frames, c.ticksPerFrame, c.fade);
        EXPECT_EQ(step.over, c.expected.over);
        if (!c.expected.over) {
            EXPECT_EQ(step.frame, c.expected.frame);
            EXPECT_EQ(step.alpha, c.expected.alpha);
        }
    }
}

// The destination step's markers are the program's marker list: enabled as the list says; without
// the list part nothing is enabled, moved or made.
TEST(MiniMenuSideTest, WorldMarkersAreTheMarkerListPart)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menuHost = dynamic_cast<ui::MiniMenuHost&>(*part);
    ProgramWorldMarkers queueSide(host);
    EXPECT_FALSE(menuHost.AreWorldMarkersEnabled());
    EXPECT_FALSE(queueSide.IsEnabled());
    menuHost.FadeOutWorldMarkers();
    menuHost.CreateWorldMarker(0, 256, 256, {}, -1);
    EXPECT_FALSE(queueSide.Retarget({0, 256.0f, 0.0f, 256.0f}, Variant(), 0));

    auto markers = std::make_unique<WorldMarkersPart>(host);
    game::WorldMarkerList& list = markers->GetList();
    host.AdoptPart(ClientPart::FadingObjects, std::move(markers));
    EXPECT_TRUE(menuHost.AreWorldMarkersEnabled());
    EXPECT_TRUE(queueSide.IsEnabled());
    list.SetEnabled(false);
    EXPECT_FALSE(menuHost.AreWorldMarkersEnabled());
    EXPECT_FALSE(queueSide.IsEnabled());
    // No world: the list makes no marker for either caller.
    list.SetEnabled(true);
    menuHost.CreateWorldMarker(0, 256, 256, {}, -1);
    queueSide.Create({0, 256.0f, 0.0f, 256.0f}, Variant(), -1);
    EXPECT_EQ(list.Size(), 0u);
}

// A destination the menu sets holds the server's destination back for 500 ms: the menu marks its
// key in the pending-update part's queue (nothing without the part).
// A walk on a world entity the game view's menu line names puts the marker on that entity; a line
// on anything else puts it on the ground.
TEST(MiniMenuSideTest, AWalkToAWorldEntityPutsTheMarkerOnIt)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    holder.CreateWorld({}, 0, 0, 2, 2);
    auto markers = std::make_unique<WorldMarkersPart>(host);
    game::WorldMarkerList& list = markers->GetList();
    host.AdoptPart(ClientPart::FadingObjects, std::move(markers));
    list.SetAppearance(7, -1);
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menuHost = dynamic_cast<ui::MiniMenuHost&>(*part);

    const shared_ptr<game::Entity> npc = MakeShared<game::Entity>(
        graphics::SceneNode::Create(0), nullptr, static_cast<std::int8_t>(game::EntityKind::Npc), 0);
    npc->SetPosition({700.0f, 0.0f, 300.0f});
    auto line = MakeShared<HighlightedMenuEntity>(host);
    line->target = npc;
    core::testing::CapturedLog& captured = core::testing::CapturedLog::Start();
    menuHost.CreateWorldMarker(0, 700, 300, line, 2);
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.At(0).GetTarget(), npc);
    EXPECT_FLOAT_EQ(list.At(0).GetTint().y, 200.0f / 255.0f) << "the NPCs' colour";
    EXPECT_TRUE(core::testing::Mentions(captured.Take(), "world markers: a walk marker follows npc 0"));

    core::testing::CapturedLog::Start();
    menuHost.CreateWorldMarker(0, 900, 300, MakeShared<HighlightedMenuEntity>(host), 2);
    menuHost.CreateWorldMarker(0, 900, 300, MakeShared<ui::MiniMenuTarget>(), 2);
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_FALSE(list.At(1).GetTarget());
    EXPECT_FALSE(list.At(2).GetTarget());
    EXPECT_FALSE(core::testing::Mentions(captured.Take(), "a walk marker follows")) << "markers on the ground";
    list.Reset();
    part.reset();
    host.ClearParts();
}

TEST(MiniMenuSideTest, TheDestinationIsALocalChangeOfThePendingUpdates)
{
    struct QueuePart final : PendingUpdateQueuePart {
        void Apply() override {}
        game::PendingUpdateQueue* GetQueue() override { return &queue; }
        game::PendingUpdateQueue queue{[] { return std::uint64_t{7000}; }};
    };
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menuHost = dynamic_cast<ui::MiniMenuHost&>(*part);
    menuHost.MarkPendingUpdate(14, 0);

    auto updates = std::make_unique<QueuePart>();
    game::PendingUpdateQueue& queue = updates->queue;
    host.AdoptPart(ClientPart::PendingUpdateQueue, std::move(updates));
    menuHost.MarkPendingUpdate(14, 0);
    bool created = false;
    const game::PendingUpdate& record = queue.Find(14, 0, &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(record.holdUntil, 7500u);
    EXPECT_FALSE(record.fromServer);
}

class MiniMenuLookupsTest : public testing::ItemWorldFixture {};

// Items, quest icons and parameter defaults come from the definition lists, and only once the
// definitions are ready.
TEST_F(MiniMenuLookupsTest, AnsweredFromTheListsOnceReady)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menuHost = dynamic_cast<ui::MiniMenuHost&>(*part);
    definitions.manager = manager.get();
    const auto nothing = [&](const char* when) {
        EXPECT_FALSE(menuHost.FindItem(1).has_value()) << when;
        EXPECT_EQ(menuHost.GetQuestIcon(0), -1) << when;
        EXPECT_FALSE(menuHost.GetParamDefault(0).has_value()) << when;
    };
    nothing("the manager still loading");
    Load();
    definitions.ready = false;
    nothing("the definitions part not ready");
    definitions.ready = true;

    const std::optional<ui::MenuItemInfo> sword = menuHost.FindItem(1);
    ASSERT_TRUE(sword.has_value());
    EXPECT_EQ(sword->name, "Sword");
    EXPECT_EQ(sword->quests, (std::vector<std::int32_t>{0, 1}));
    EXPECT_FALSE(menuHost.FindItem(404).has_value());
    EXPECT_EQ(menuHost.GetQuestIcon(0), kQuestIcon);
    EXPECT_EQ(menuHost.GetQuestIcon(1), -1) << "a quest without an icon";
    EXPECT_EQ(menuHost.GetQuestIcon(404), -1);
    EXPECT_EQ(menuHost.GetParamDefault(0), 5);
    EXPECT_FALSE(menuHost.GetParamDefault(404).has_value());
}

// A button showing a quest item: the "Wiki" entry names the item and the component's other entries
// carry the quest's icon. Targeting with a parameter offers the component only when its value
// differs from the parameter's default.
TEST_F(MiniMenuLookupsTest, ComponentEntriesOfAQuestItem)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    ui::InterfaceManager* interfaces = host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).GetManager();
    SubsystemHandle part = MakeMiniMenuPart(host);
    dynamic_cast<MiniMenuPart&>(*part).Update();
    auto* menu = dynamic_cast<ui::MiniMenu*>(interfaces->GetMiniMenu());
    ASSERT_NE(menu, nullptr);
    Load();
    definitions.manager = manager.get();

    auto button = kor::MakeShared<ui::Button>(nullptr);
    button->m_interfaceId = 5;
    button->m_componentIndex = 3;
    button->SetGraphicId(1);
    button->m_data.SetOptionName("Rack");
    button->m_data.m_options.push_back("Inspect");
    const auto entries = [&] {
        menu->Clear(true);
        menu->AddComponentEntries(button);
        std::vector<const ui::MiniMenuEntry*> added;
        for (std::size_t i = 1; i < menu->m_entries.size(); ++i)
            added.push_back(menu->m_entries[i].Get());
        return added;
    };
    std::vector<const ui::MiniMenuEntry*> added = entries();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]->m_optionText, "Wiki");
    EXPECT_EQ(added[0]->m_targetText, "Sword");
    EXPECT_EQ(added[0]->m_cursor, kWikiCursor);
    EXPECT_EQ(added[0]->m_icons, (std::vector<std::int32_t>{kWikiSprite}));
    EXPECT_EQ(added[1]->m_optionText, "Inspect");
    EXPECT_EQ(added[1]->m_icons, (std::vector<std::int32_t>{kQuestIcon})) << "quest 1 has no icon";

    // Targeting with parameter 0 (default 5).
    interfaces->SetComponentEvents(button->GetPackedId(), -1, -1, 1 << 22, -1, false);
    interfaces->m_targeting = true;
    interfaces->m_targetMask = 0x20;
    interfaces->m_targetText = "Use";
    interfaces->m_targetParam = 0;
    const auto targeted = [&] {
        std::size_t count = 0;
        for (const ui::MiniMenuEntry* entry : entries())
            count += entry->m_action == &ui::menu_actions::TargetComponent;
        return count;
    };
    EXPECT_EQ(targeted(), 0u) << "no value: the default";
    ui::ComponentData::EnsureParams(button->m_params).SetInt(0, 5);
    EXPECT_EQ(targeted(), 0u) << "the default itself";
    ui::ComponentData::EnsureParams(button->m_params).SetInt(0, 6);
    EXPECT_EQ(targeted(), 1u);

    // Before the definitions are ready nothing is looked up: no item, and no default to compare with.
    definitions.ready = false;
    added = entries();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]->m_action, &ui::menu_actions::TargetComponent);
    EXPECT_EQ(added[1]->m_optionText, "Inspect");
    EXPECT_TRUE(added[1]->m_icons.empty());
    interfaces->m_targeting = false;
}

}  // namespace
}  // namespace kor
