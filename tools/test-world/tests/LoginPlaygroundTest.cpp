#include "content/kx5/Kx5Buffer.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/CursorType.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/WorldMapState.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/social/PlayerGroup.h"
#include "game/forgeline5/script/DbIndexCache.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "audio/testing/ManagerRig.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/ItemWorld.h"
#include "test-world/LoginScripts.h"
#include "test-world/LoginServer.h"
#include "test-world/ModelWorld.h"
#include "test-world/RegionWorld.h"
#include "test-world/SoundWorld.h"
#include "test-world/SpriteWorld.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Arrangers.h"
#include "ui/components/Combo.h"
#include "ui/components/Graphic.h"
#include "ui/components/GroupBox.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Input.h"
#include "ui/components/InterfaceAnimation.h"
#include "ui/components/ItemViews.h"
#include "ui/components/Interface.h"
#include "ui/components/LayerBase.h"
#include "ui/components/List.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/PagedLayer.h"
#include "ui/components/RadialProgressOverlay.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Shapes.h"
#include "ui/components/Slider.h"
#include "ui/components/TextWidgets.h"
#include "ui/components/Widgets.h"
#include "ui/components/testing/WidgetTesting.h"
#include "ui/testing/InputScript.h"
#include "ui/testing/InterfaceFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kor::testworld {
namespace {

using ui::testing::RecordingHookRunner;

constexpr std::int32_t kEnumConfigType = 8;

// The client's interface manager over the world's login records (the component classes the
// program registers, less the cutscene layer, which comes with the cutscene player), with its hooks
// run by a script runner that holds the program's commands and the world's scripts; input comes from
// the scenario script over the recording client, in a 1280 x 720 window.
class LoginPlaygroundTest : public ::testing::Test {
protected:
    LoginPlaygroundTest()
    {
        ui::RegisterShapeClasses();
        ui::RegisterArrangerClasses();
        ui::RegisterGroupBoxClass();
        ui::RegisterWidgetClasses(nullptr);
        ui::RegisterGraphicClass();
        ui::RegisterTextWidgetClasses();
        ui::RegisterRadialProgressOverlayClass();
        ui::RegisterRadioGroupClass();
        ui::RegisterSliderClass();
        ui::RegisterPagedLayerClasses();
        ui::RegisterPagedCarouselClass();
        ui::RegisterItemViewClasses(&m_mouseOver, nullptr);
        m_client.m_mainState = ui::kStateLoginScreen;
        m_records.m_interfaces[kLoginInterface] = MakeLoginInterfaceRecords();
        m_records.m_interfaces[kWorldMapInterface] = MakeWorldMapInterfaceRecords();
        m_records.m_interfaces[kWorldPanelInterface] = MakeWorldPanelInterfaceRecords();
        m_manager = std::make_unique<ui::InterfaceManager>(m_client, m_hooks, m_records, &m_resources,
                                                           [this] { return m_now; });
        m_manager->SetMiniMenu(&m_menu);
        m_manager->SetInputState(&m_input);
        m_script = std::make_unique<ui::testing::InputScript>(*m_manager, m_client, m_hooks);

        for (const auto& [id, bytes] : MakeLoginScripts()) {
            if (m_scripts.size() <= id)
                m_scripts.resize(id + 1);
            m_scripts[id] = MakeKx5Buffer(bytes);
        }
        m_sides.interfaces = m_manager.get();
        m_sides.scriptQueue = &m_manager->GetScriptQueue();
        m_sides.tickNumber = [] { return 0u; };
        m_sides.fontMetrics = [this](std::int32_t fontId) { return fontId == 0 ? m_font.Get() : nullptr; };
        // The world's database, enumerations, items and quests, which the load script reads, through
        // the loaded definitions as the client reads them (no player variables: their defaults).
        config::testing::DefinitionWorldOptions definitions;
        AddLoginDatabase(definitions);
        AddItemDefinitions(definitions);
        AddNpcModels(definitions);
        m_definitions.Load({}, definitions);
        m_sides.definitions = m_definitions.manager.get();
        m_sides.enumeration = [this](std::int32_t id) {
            const LoadResult* status = nullptr;
            return config::FindDefinition<config::EnumType>(m_definitions.manager.get(), kEnumConfigType, id, status);
        };
        m_sides.dbIndexes = &m_dbIndexes;
        opcode::InstallProgramCommands();
        m_runner = std::make_unique<ScriptRunner>(m_gameClient, &m_cache, nullptr);
        m_runner->m_commandSides = &m_sides;
        m_runner->SetErrorSink([this](std::string_view text, const core::CallStackBlock*, std::uint32_t) {
            m_errors.emplace_back(text);
        });
        m_hooks.m_onRun = [this](const ui::HookRequest& request) {
            m_runner->RunHookRequest(request, ScriptRunner::kTriggerBudget);
        };

        m_manager->SetRootInterface(kLoginInterface);
        m_manager->Update(true);
        // The load hooks, as the program's hook runner runs them when the interface opens.
        if (!m_hooks.m_loads.empty() && m_manager->GetRootInterface())
            m_runner->RunInterfaceLoadHooks(*m_manager->GetRootInterface());
    }
    ~LoginPlaygroundTest() override
    {
        m_hooks.m_onRun = nullptr;
        m_script.reset();
        m_manager.reset();
        m_runner.reset();
        opcode::SetCommandInstaller(nullptr);
        ui::RegisterItemViewClasses(nullptr, nullptr);
    }

    kor::shared_ptr<ui::Component> Login(std::uint16_t index) const
    {
        const kor::shared_ptr<ui::Interface>& root = m_manager->GetRootInterface();
        return root ? root->GetComponent(index) : kor::shared_ptr<ui::Component>();
    }
    // The hooks of one tick, by number.
    static std::vector<std::uint8_t> Numbers(const std::vector<RecordingHookRunner::Run>& runs)
    {
        std::vector<std::uint8_t> hooks;
        for (const RecordingHookRunner::Run& run : runs)
            hooks.push_back(run.hook);
        return hooks;
    }

    // The menu's side of the mouse-over text: always the same line.
    struct FixedMouseOver final : ui::MouseOverSource {
        bool IsOpenNormally() const override { return false; }
        void GetMouseOverText(std::string& out) const override { out = "Use Lantern oil"; }
    };

    FixedMouseOver m_mouseOver;
    kor::testing::FakeClientServices m_services;
    Client m_gameClient{m_services.Services()};
    ui::testing::FakeInterfaceClient m_client;
    RecordingHookRunner m_hooks;
    ui::testing::FakeRecordSource m_records;
    ui::testing::RecordingResourceSink m_resources;
    ui::testing::RecordingMiniMenu m_menu;
    ui::testing::FakeInputState m_input;
    std::int64_t m_now = 1000;
    std::unique_ptr<ui::InterfaceManager> m_manager;
    std::vector<Kx5BufferRef> m_scripts;
    game::ScriptCache m_cache{&m_scripts, nullptr, nullptr, nullptr};
    game::testing::LoadedDefinitionWorld m_definitions;
    game::ManagerDbIndexFiles m_dbIndexFiles{[this] { return m_definitions.manager.get(); }};
    game::DbIndexCache m_dbIndexes{m_dbIndexFiles};
    opcode::CommandSides m_sides;
    std::unique_ptr<ScriptRunner> m_runner;
    std::vector<std::string> m_errors;
    std::unique_ptr<ui::testing::InputScript> m_script;
    // The world's font as the scripts measure it: 8 px a character.
    kor::shared_ptr<graphics::FontMetrics> m_font = ui::testing::MakeWidgetFont(8, 12);
};

// The playground's records decode into what its behaviour needs: the pad's pointing cursor and its
// enter, leave and press hooks (the paint script with colour and pad), the draggable's window-bound
// drag with its dead zone drawn on top, the scroller's content taller than itself, which the load
// script's vertical drag-scroll hook moves, and the paint button's option key and option hook; the
// pointing cursor's definition names its own picture.
TEST_F(LoginPlaygroundTest, RecordsDecodeAsTheLoginInterfaceBuildsThem)
{
    ASSERT_TRUE(m_manager->GetRootInterface());
    ASSERT_EQ(m_manager->GetRootInterface()->m_components.size(), kMapFrameComponent + 1u);
    const auto packed = [](std::uint16_t index) { return static_cast<std::int32_t>(kLoginInterface << 16 | index); };
    const auto hookArguments = [](const ui::Component& component, std::uint8_t hook) {
        std::vector<std::int32_t> values;
        const ui::ScriptHook* script = component.m_hooks ? component.m_hooks->m_table.Find(hook) : nullptr;
        if (!script)
            return values;
        values.push_back(script->scriptId);
        for (const Variant& argument : script->arguments)
            values.push_back(argument.GetInt32());
        return values;
    };

    const kor::shared_ptr<ui::Component> pad = Login(kPadComponent);
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->m_cursor, kPointerCursorId);
    EXPECT_EQ(pad->m_colour, kPadColour);
    EXPECT_EQ(pad->m_layoutX, kPadX);
    EXPECT_EQ(pad->m_layoutY, kPadY);
    const std::pair<std::uint8_t, std::uint32_t> padHooks[] = {
        {0, kPadPressedColour}, {4, kPadHoverColour}, {6, kPadColour}};
    for (const auto& [hook, colour] : padHooks)
        EXPECT_EQ(hookArguments(*pad, hook),
                  (std::vector<std::int32_t>{kPaintScript, static_cast<std::int32_t>(colour), packed(kPadComponent)}))
            << int{hook};

    const kor::shared_ptr<ui::Component> draggable = Login(kDraggableComponent);
    ASSERT_TRUE(draggable);
    EXPECT_EQ(draggable->m_events, 1u << 23);
    EXPECT_EQ(draggable->m_dragDeadZone, kDragDeadZone);
    EXPECT_EQ(draggable->m_dragDeadTime, 0);
    EXPECT_EQ(draggable->m_dragRenderMode, 2);

    const kor::shared_ptr<ui::Component> scroller = Login(kScrollerComponent);
    const kor::shared_ptr<ui::Component> content = Login(kScrollContentComponent);
    ASSERT_TRUE(scroller && content);
    EXPECT_TRUE(scroller->IsContainer());
    EXPECT_EQ(scroller->m_height, kScrollerHeight);
    EXPECT_EQ(content->m_parentIndex, kScrollerComponent);
    EXPECT_EQ(content->m_width, kScrollerWidth);
    EXPECT_EQ(content->m_height, kScrollContentHeight);
    for (std::uint16_t band = 0; band < 3; ++band) {
        const kor::shared_ptr<ui::Component> rectangle = Login(static_cast<std::uint16_t>(kScrollContentComponent + 1 + band));
        ASSERT_TRUE(rectangle);
        EXPECT_EQ(rectangle->m_parentIndex, kScrollContentComponent);
        EXPECT_EQ(rectangle->m_colour, kScrollBandColours[band]);
        EXPECT_EQ(rectangle->m_layoutY, band * kScrollerHeight);
    }
    EXPECT_EQ(hookArguments(*scroller, 44),
              (std::vector<std::int32_t>{kScrollScript, static_cast<std::int32_t>(0x80000002u), packed(kScrollContentComponent)}));
    EXPECT_TRUE(scroller->HasHookGroupA());

    const kor::shared_ptr<ui::Component> button = Login(kPaintButtonComponent);
    ASSERT_TRUE(button && button->m_opKeys);
    EXPECT_EQ(button->m_opKeys->m_keys[0], (std::vector<std::int32_t>{kPaintKey}));
    EXPECT_EQ(button->m_opKeys->m_modifiers[0], (std::vector<std::int32_t>{0}));
    EXPECT_EQ(button->m_opKeys->m_rate[0], 0);
    EXPECT_EQ(hookArguments(*button, 38),
              (std::vector<std::int32_t>{kPaintScript, static_cast<std::int32_t>(kPaintedColour), packed(kSwatchComponent)}));
    EXPECT_EQ(button->m_events, 1u << 1);
    EXPECT_EQ(Login(kSwatchComponent)->m_colour, kSwatchColour);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();

    const std::vector<std::vector<std::uint8_t>> cursors = MakeCursorDefinitions();
    ASSERT_EQ(cursors.size(), static_cast<std::size_t>(kPointerCursorId + 1));
    io::ByteReader reader(cursors[kPointerCursorId].data(), cursors[kPointerCursorId].size());
    config::CursorType cursor(nullptr, kPointerCursorId);
    for (std::uint8_t opcode = reader.ReadUInt8(); opcode != 0 && !reader.HasFailed(); opcode = reader.ReadUInt8())
        cursor.Decode(reader, opcode);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(cursor.GetSpriteId(), kPointerCursorSet);
    EXPECT_EQ(cursor.GetHotSpotX(), kPointerCursorHot);
    EXPECT_EQ(cursor.GetHotSpotY(), kPointerCursorHot);
}

// The playground in one scenario of pointer and keys:
// - the pad shows its cursor while hovered, and its enter, press and leave scripts paint it;
// - the draggable follows the pointer once past its dead zone and is back in its place on release;
// - a drag up on the scroller moves its content up by the drag, no further than its end;
// - the paint key runs the paint button's option once while held: it paints the swatch.
TEST_F(LoginPlaygroundTest, HoverPressDragScrollAndOptionKey)
{
    const kor::shared_ptr<ui::Component> pad = Login(kPadComponent);
    ASSERT_TRUE(pad);
    const auto has = [](const std::vector<std::uint8_t>& hooks, std::uint8_t hook) {
        return std::find(hooks.begin(), hooks.end(), hook) != hooks.end();
    };

    // Hover and press.
    m_script->Move(kPadX + 60, kPadY + 20);
    std::vector<std::uint8_t> hooks = Numbers(m_script->Tick());
    EXPECT_TRUE(has(hooks, 4));
    EXPECT_EQ(pad->m_colour, kPadHoverColour);
    EXPECT_EQ(m_manager->m_cursor, kPointerCursorId);
    m_script->Press();
    hooks = Numbers(m_script->Tick());
    EXPECT_TRUE(has(hooks, 0));
    EXPECT_EQ(pad->m_colour, kPadPressedColour);
    m_script->Release();
    m_script->Tick();
    EXPECT_EQ(pad->m_colour, kPadPressedColour);
    m_script->Move(160, 450);
    hooks = Numbers(m_script->Tick());
    EXPECT_TRUE(has(hooks, 6));
    EXPECT_EQ(pad->m_colour, kPadColour);
    EXPECT_EQ(m_manager->m_cursor, kCursorId);

    // Drag: pressed 30, 20 inside; 3 pixels is inside the dead zone, 10 beyond it.
    const kor::shared_ptr<ui::Component> draggable = Login(kDraggableComponent);
    m_script->Move(kDraggableX + 30, kDraggableY + 20).Press();
    m_script->Tick();
    EXPECT_EQ(m_manager->m_dragComponent.Lock(), draggable);
    m_script->Move(kDraggableX + 33, kDraggableY + 20);
    m_script->Tick();
    EXPECT_FALSE(m_manager->m_dragging);
    m_script->Move(kDraggableX + 40, kDraggableY + 5);
    m_script->Tick();
    EXPECT_TRUE(m_manager->m_dragging);
    EXPECT_EQ(m_manager->GetDragPosition(), (std::array<float, 2>{kDraggableX + 10.0f, kDraggableY - 15.0f}));
    m_script->Release();
    m_script->Tick();
    EXPECT_FALSE(m_manager->m_dragComponent.Lock());
    EXPECT_FALSE(m_manager->m_dragging);
    EXPECT_EQ(draggable->m_layoutX, kDraggableX);
    EXPECT_EQ(draggable->m_layoutY, kDraggableY);

    // Drag-scroll: the load script allows up and down, without a fling. Three steps of 10 up, then
    // 50 down, which stops at the top.
    const kor::shared_ptr<ui::Component> scroller = Login(kScrollerComponent);
    const kor::shared_ptr<ui::Component> content = Login(kScrollContentComponent);
    EXPECT_EQ(scroller->m_scrollDragAxes, 0b1100);
    EXPECT_EQ(scroller->m_scrollDragFriction, 100);
    const float x = kScrollerX + 100;
    float y = kScrollerY + 60;
    m_script->Move(x, y).Press();
    m_script->Tick();
    std::vector<std::int32_t> steps;
    for (int i = 0; i < 3; ++i) {
        y -= 10;
        for (const RecordingHookRunner::Run& run : m_script->Move(x, y).Tick())
            if (run.hook == 44)
                steps.push_back(run.eventInts[2]);
    }
    EXPECT_EQ(steps, (std::vector<std::int32_t>{-10, -10, -10}));
    EXPECT_EQ(content->m_layoutY, -30);
    m_script->Move(x, y + 50);
    m_script->Tick();
    EXPECT_EQ(content->m_layoutY, 0);
    m_script->Release();
    m_script->Tick();
    EXPECT_FALSE(m_manager->m_scrollDrag.component.Lock());

    // The option key, held for two ticks: one choice of option 1.
    const kor::shared_ptr<ui::Component> swatch = Login(kSwatchComponent);
    m_input.m_held = {kPaintKey};
    std::size_t choices = 0;
    for (int tick = 0; tick < 2; ++tick)
        for (const RecordingHookRunner::Run& run : m_script->Tick())
            if (run.hook == 38) {
                ++choices;
                EXPECT_EQ(run.eventInts[4], 1);
            }
    EXPECT_EQ(choices, 1u);
    EXPECT_EQ(swatch->m_colour, kPaintedColour);
    m_input.m_held.clear();
    m_script->Tick();

    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The widgets take the pointer themselves (without that their records would pass it on to the panel
// below): the walk finds the name field under the pointer, and a click on the paint button paints
// the swatch through the button's click hook.
TEST_F(LoginPlaygroundTest, WidgetsTakeThePointerAndThePaintButtonPaintsOnAClick)
{
    // The panel's children start at (336, 189) in the 1280 x 720 window; the name field is 170 down.
    m_script->Move(336 + 100, 189 + 170 + 12);
    m_script->Tick();
    EXPECT_EQ(m_manager->m_mouseOver.Lock(), Login(13));

    const kor::shared_ptr<ui::Component> swatch = Login(kSwatchComponent);
    m_script->Move(kPaintButtonX + 80, kPaintButtonY + 16).Press();
    m_script->Tick();
    m_script->Release();
    m_script->Tick();
    EXPECT_EQ(swatch->m_colour, kPaintedColour);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The two sound buttons play the world's sound and jingle through the audio manager: the jingle
// holds the login music while it plays.
TEST_F(LoginPlaygroundTest, TheSoundButtonsPlayAnEffectAndAJingleOverTheMusic)
{
    audio::testing::ManagerRig rig;
    for (WorldSoundGroup& group : MakeSoundGroups())
        rig.content.Set(group.archive, group.group, std::move(group.bytes));
    m_sides.audio = [&rig] { return rig.manager.get(); };
    rig.manager->PlayMusic(kLoginMusicTrack, 255, true);
    rig.Run(0.3f);
    auto click = [this](std::int32_t x, std::int32_t y) {
        m_script->Move(x + 40, y + 16).Press();
        m_script->Tick();
        m_script->Release();
        m_script->Tick();
    };
    click(kSoundButtonX, kSoundButtonY);
    ASSERT_EQ(rig.manager->GetInstances().Count(), 2);
    const audio::SoundInstance& effect = rig.manager->GetInstances().At(1);
    EXPECT_EQ(effect.GetData()->GetId(), kButtonSoundId);
    EXPECT_FALSE(effect.GetData()->IsStreamed());
    click(kJingleButtonX, kJingleButtonY);
    EXPECT_TRUE(rig.manager->IsJinglePlaying());
    EXPECT_EQ(rig.manager->GetJingleId(), kButtonJingleId);
    EXPECT_TRUE(rig.manager->GetMusic()->heldByJingle);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
    m_sides.audio = nullptr;
}

// Pressing the marker runs the account script: the login screen moves to the lobby-session state.
TEST_F(LoginPlaygroundTest, PressingTheMarkerStartsAccountCreation)
{
    m_gameClient.SetMainState(10);
    m_script->Move(kMarkerX + 20, kMarkerY + 20).Press();
    m_script->Tick();
    m_script->Release();
    m_script->Tick();
    EXPECT_EQ(m_gameClient.GetMainState(), 23);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The load script's look: the title's text and colour, the play button's tinted and mirrored sprite
// and shadowed label, and the rule under the title as wide as the title's text, centred.
TEST_F(LoginPlaygroundTest, TheLoadScriptSetsTitlePlayButtonAndRule)
{
    const auto* title = dynamic_cast<const ui::Text*>(Login(kTitleComponent).Get());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->m_textStyle.text, kTitleText);
    EXPECT_EQ(title->m_colour, kTitleColour);
    const auto* play = dynamic_cast<const ui::ButtonBase*>(Login(kPlayButtonComponent).Get());
    ASSERT_TRUE(play);
    EXPECT_EQ(play->m_sprite.tint, kPlayTint);
    EXPECT_EQ(play->m_sprite.flags & (ui::SlicedSprite::kMirror | ui::SlicedSprite::kFlipVertical),
              ui::SlicedSprite::kMirror);
    EXPECT_TRUE(play->m_label.flags & ui::TextStyle::kShadow);
    const kor::shared_ptr<ui::Component> rule = Login(kTitleRuleComponent);
    const kor::shared_ptr<ui::Component> panel = Login(kPanelComponent);
    const std::int32_t width = static_cast<std::int32_t>(std::string_view(kTitleText).size()) * 8;
    EXPECT_EQ(rule->m_width, width);
    // Centred in the panel's content box, between its left and right margins.
    const std::uint32_t margins = panel->GetContentMargins(0);
    const std::int32_t contentWidth =
        panel->m_width - static_cast<std::int32_t>((margins & 0xff) + (margins >> 16 & 0xff));
    EXPECT_EQ(rule->m_layoutX, (contentWidth - width) / 2);
    EXPECT_EQ(rule->m_layoutY, kTitleRuleY);
    // No scene loading and no language entry here: both read 0.
    const auto* status = dynamic_cast<const ui::Text*>(Login(kStatusLabelComponent).Get());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->m_textStyle.text, "Loading 0%, language 0");
    // The definitions' labels: the item search and the quest started on its varbit's default.
    const auto* search = dynamic_cast<const ui::Text*>(Login(kSearchLabelComponent).Get());
    const auto* quest = dynamic_cast<const ui::Text*>(Login(kQuestLabelComponent).Get());
    ASSERT_TRUE(search && quest);
    EXPECT_EQ(search->m_textStyle.text, "Search lantern: 4 found, first Empty lantern");
    EXPECT_EQ(quest->m_textStyle.text, "Oil run: started 1, finished 0");
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The load script gives the fields their placeholders, and the panel a wheel hook that scrolls its
// content (its lower widgets lie beyond its height) a step towards the user at a time, down to its
// end.
TEST_F(LoginPlaygroundTest, FieldsShowPlaceholdersAndTheWheelScrollsThePanel)
{
    for (std::size_t i = 0; i < std::size(kFieldComponents); ++i) {
        const auto* field = dynamic_cast<const ui::Input*>(Login(kFieldComponents[i]).Get());
        ASSERT_TRUE(field);
        EXPECT_EQ(field->m_emptyText, kFieldPlaceholders[i]);
    }
    const auto* panel = dynamic_cast<const ui::LayerBase*>(Login(kPanelComponent).Get());
    ASSERT_TRUE(panel);
    // Over the panel's own background, right of the fields.
    m_script->Move(336 + 300, 189 + 250).Wheel(-1);
    m_script->Tick();
    EXPECT_EQ(panel->GetScrollY(), kPanelWheelStep);
    for (int i = 0; i < 30; ++i)
        m_script->Wheel(-1).Tick();
    EXPECT_EQ(panel->GetScrollY(), panel->GetScrollHeight() - panel->m_height);
    m_script->Wheel(1).Tick();
    EXPECT_EQ(panel->GetScrollY(), panel->GetScrollHeight() - panel->m_height - kPanelWheelStep);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The load script's options on the badge (the deferral filter on its second, a key on its first,
// the option hook painting the swatch) and the region drop-down refilled from the world's
// enumerations with their icons, five rows high; the key runs option 1 once per press.
TEST_F(LoginPlaygroundTest, BadgeOptionsAndTheRegionListFromEnumerations)
{
    const kor::shared_ptr<ui::Component> badge = Login(kBadgeComponent);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->m_data.m_options,
              (std::vector<std::string>{kBadgeScriptOptions[0], kBadgeScriptOptions[1], kBadgeScriptOptions[2]}));
    ASSERT_TRUE(badge->m_data.m_filters);
    EXPECT_EQ(badge->m_data.m_filters->secondText, kBadgeScriptOptions[1]);
    EXPECT_TRUE(badge->m_data.m_filters->secondExact);
    ASSERT_TRUE(badge->m_opKeys);
    EXPECT_EQ(badge->m_opKeys->m_keys[0], (std::vector<std::int32_t>{kInspectKey}));

    const auto* regions = dynamic_cast<const ui::List*>(Login(kRegionListComponent).Get());
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->GetEntries().size(), std::size(kRegionNames));
    for (std::size_t key = 0; key < std::size(kRegionNames); ++key) {
        EXPECT_EQ(regions->GetEntries()[key].text, kRegionNames[key]);
        EXPECT_EQ(regions->m_icons[key].spriteId, static_cast<std::int32_t>(1 + key % 3));
    }
    EXPECT_EQ(regions->m_dropDownRows, kRegionRows);

    m_input.m_held = {kInspectKey};
    std::size_t choices = 0;
    for (int tick = 0; tick < 3; ++tick)
        for (const RecordingHookRunner::Run& run : m_script->Tick())
            choices += run.hook == 38 && run.eventInts[4] == 1;
    EXPECT_EQ(choices, 1u);
    EXPECT_EQ(Login(kSwatchComponent)->m_colour, kInspectedColour);
    m_input.m_held.clear();
    m_script->Tick();
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The load script puts the world's item on its graphic, the amount always written; the graphic's id
// becomes the item's, which the menu's item lines look up, and it keeps its name and its option. The
// text beside it is the menu's mouse-over text, updated every tick.
TEST_F(LoginPlaygroundTest, TheItemGraphicShowsTheWorldsItemBesideTheMouseOverText)
{
    const auto* graphic = dynamic_cast<const ui::Graphic*>(Login(kItemGraphicComponent).Get());
    ASSERT_TRUE(graphic);
    EXPECT_EQ(graphic->m_item.itemId, kWorldItem);
    EXPECT_EQ(graphic->m_item.amount, kItemGraphicAmount);
    EXPECT_EQ(graphic->m_item.amountMode, 1);
    EXPECT_EQ(graphic->GetGraphicId(), kWorldItem);
    EXPECT_STREQ(graphic->m_data.GetOptionName(), kWorldItemName);
    EXPECT_EQ(graphic->m_data.m_options, std::vector<std::string>{kItemOption});

    auto* mouseOver = dynamic_cast<ui::MouseOverText*>(Login(kMouseOverComponent).Get());
    ASSERT_TRUE(mouseOver);
    m_script->Tick();
    EXPECT_EQ(mouseOver->m_textStyle.text, "Use Lantern oil");
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The load script's made animation slides the panel in from the left: it starts kPanelSlideDistance
// left of its place, slows down and ends in place.
TEST_F(LoginPlaygroundTest, ThePanelSlidesIn)
{
    const kor::shared_ptr<ui::Component> panel = Login(kPanelComponent);
    ASSERT_TRUE(panel);
    ui::AnimationManager* animations = m_manager->GetAnimationManager();
    ASSERT_TRUE(animations);
    ASSERT_EQ(animations->GetPlayers(panel.Get()).size(), 1u);
    const std::int32_t place = panel->m_layoutX;
    animations->Update(0.001f);
    EXPECT_LT(panel->m_layoutX, place - kPanelSlideDistance + 10);
    animations->Update(kPanelSlideMs / 2000.0f - 0.001f);
    // Cubic, slowing down: past the middle at half time.
    EXPECT_GT(panel->m_layoutX, place - kPanelSlideDistance / 2);
    EXPECT_LT(panel->m_layoutX, place);
    animations->Update(kPanelSlideMs / 1000.0f);
    EXPECT_EQ(panel->m_layoutX, place);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The marker's option key mounts the lobby interface in the cutscene layer as a script mount, without
// the lobby's load hooks.
TEST_F(LoginPlaygroundTest, TheMarkersOptionKeyMountsTheLobby)
{
    const kor::shared_ptr<ui::Component> marker = Login(kMarkerComponent);
    ASSERT_TRUE(marker && marker->m_opKeys);
    EXPECT_EQ(marker->m_opKeys->m_keys[0], (std::vector<std::int32_t>{kMountKey}));
    const std::int32_t parent = static_cast<std::int32_t>(kLoginInterface << 16 | kCutsceneLayerComponent);
    EXPECT_FALSE(m_manager->FindMount(parent));
    const std::size_t loads = m_hooks.m_loads.size();
    m_input.m_held = {kMountKey};
    for (int tick = 0; tick < 3; ++tick)
        m_script->Tick();
    m_input.m_held.clear();
    const kor::shared_ptr<ui::SubInterfaceMount>& mount = m_manager->FindMount(parent);
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->m_interfaceId, static_cast<std::int32_t>(kLobbyInterface));
    EXPECT_EQ(mount->m_mountType, ui::SubInterfaceMount::kTypeScript);
    EXPECT_EQ(m_hooks.m_loads.size(), loads);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The load script's made components: the strip of twelve overlapping rectangles in two categories,
// the sixth drawn first; the paged layer's labels from the enumeration and its made header in place
// of the hidden static one; the carousel's entries, the second selected.
TEST_F(LoginPlaygroundTest, TheLoadScriptMakesComponents)
{
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    const auto& window = static_cast<const ui::LayerBase&>(*Login(kStripParent));
    ASSERT_EQ(window.m_dynamicChildren.size(), static_cast<std::size_t>(kStripCount));
    std::vector<std::int32_t> drawn;
    for (const ui::ChildEntry& entry : window.GetEffectiveDynamicOrder())
        drawn.push_back(entry.component->m_subIndex);
    // Category 0 holds sub ids 0 to 5 as themselves, category 1 from 4096. Sending the sixth back
    // laid the draw order out from the id order of the six then made; the later ones follow in turn.
    EXPECT_EQ(drawn, (std::vector<std::int32_t>{4098, 0, 1, 2, 4096, 4097, 3, 4099, 4, 4100, 5, 4101}));
    const ui::Component& back = *window.GetEffectiveDynamicOrder().front().component;
    EXPECT_EQ(back.m_x, kStripX + kStripBackIndex * kStripStep);
    EXPECT_EQ(back.m_colour, kStripColours[1]);
    EXPECT_EQ(back.m_widthValue, kStripSize);

    const auto& paged = static_cast<const ui::PagedLayer&>(*Login(kPagedLayerComponent));
    for (std::size_t page = 0; page < std::size(kPageLabels); ++page)
        EXPECT_EQ(paged.m_pages[page].m_label, kPageLabels[page]);
    const auto& panel = static_cast<const ui::LayerBase&>(*Login(2));
    ASSERT_EQ(panel.m_dynamicChildren.size(), 1u);
    const auto& header = static_cast<const ui::PagedLayerHeader&>(*panel.m_dynamicChildren[0].component);
    EXPECT_EQ(header.m_linkedLayer.Lock().Get(), &paged);
    EXPECT_EQ(header.m_y, 522);
    EXPECT_TRUE(m_manager->GetRootInterface()->IsComponentHidden(*Login(kStaticHeaderComponent)));

    const auto& carousel = static_cast<const ui::Carousel&>(*Login(kCarouselComponent));
    ASSERT_EQ(carousel.m_entries.size(), std::size(kCarouselEntries));
    EXPECT_EQ(carousel.m_entries[3].text, kCarouselEntries[3]);
    EXPECT_EQ(carousel.m_entries[carousel.m_selected].id, 20);
}

// The load script's slider and radio group from enumerations at their default texts, the combo box's
// entries in text order with its default selected, and the overlay running as a mirrored timer.
TEST_F(LoginPlaygroundTest, TheLoadScriptFillsSliderRadioGroupComboAndOverlay)
{
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    const auto& slider = static_cast<const ui::Slider&>(*Login(kSliderComponent));
    EXPECT_EQ(slider.m_maximum, static_cast<std::int32_t>(std::size(kVolumeSteps)) - 1);
    EXPECT_EQ(slider.GetValueLabel(), kVolumeDefault);
    const auto& radio = static_cast<const ui::RadioGroup&>(*Login(kRadioGroupComponent));
    ASSERT_EQ(radio.m_options.size(), std::size(kDetailLevels));
    EXPECT_TRUE(radio.m_options[2].button.checked);
    EXPECT_EQ(radio.m_selectedCount, 1);
    const auto& combo = static_cast<const ui::Combo&>(*Login(kComboComponent));
    ASSERT_EQ(combo.m_entries.size(), std::size(kCities));
    EXPECT_EQ(combo.m_entries.front().text, "Ashford");
    EXPECT_EQ(combo.GetSelectedEntry().text, kCityDefault);
    const auto& overlay = static_cast<const ui::RadialProgressOverlay&>(*Login(kOverlayComponent));
    EXPECT_FLOAT_EQ(overlay.m_endTime, kOverlayTimerMs / 1000.0f);
    EXPECT_EQ(overlay.m_overlayFlags, ui::RadialProgressOverlay::kAutoTimer | ui::RadialProgressOverlay::kMirrorHorizontal);
}

// The rest of the load script: the name field stops at 12 characters, the notice drags within the
// window layer and its drag hook recolours it, the panel scrolls within its scripted range and the
// options grid spaces its cells as the script says.
TEST_F(LoginPlaygroundTest, NameLimitNoticeDragPanelRangeAndGridSpacing)
{
    const auto* name = dynamic_cast<const ui::Input*>(Login(kFieldComponents[0]).Get());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->m_maxLength, static_cast<std::uint32_t>(kNameMaxLength));

    const kor::shared_ptr<ui::Component> notice = Login(kNoticeComponent);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->m_dragLayer.Lock(), Login(1));
    m_script->Move(kMarkerX + 20, kMarkerY + 120).Press();
    m_script->Tick();
    EXPECT_EQ(m_manager->m_dragComponent.Lock(), notice);
    std::vector<std::uint8_t> hooks = Numbers(m_script->Move(kMarkerX + 60, kMarkerY + 140).Tick());
    EXPECT_TRUE(m_manager->m_dragging);
    EXPECT_NE(std::find(hooks.begin(), hooks.end(), 7), hooks.end());
    EXPECT_EQ(notice->m_colour, kNoticeDraggedColour);
    m_script->Release();
    m_script->Tick();
    EXPECT_FALSE(m_manager->m_dragComponent.Lock());

    const auto* panel = dynamic_cast<const ui::LayerBase*>(Login(kPanelComponent).Get());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->GetScrollHeight(), kPanelScrollHeight);
    const auto* grid = dynamic_cast<const ui::Grid*>(Login(kOptionsGridComponent).Get());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->m_spacing, kScriptedGridSpacing);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The lobby's website button opens the world's page through the link command (a plain http
// address, handed on whole).
TEST_F(LoginPlaygroundTest, TheLobbyWebsiteButtonOpensTheWorldsPage)
{
    std::vector<std::string> opened;
    m_sides.openUrl = [&opened](const std::string& address) {
        opened.push_back(address);
        return true;
    };
    ui::HookRequest request;
    ui::SetHookScript(request, ui::ScriptHook{kLobbyLinkScript, {}});
    m_runner->RunHookRequest(request, ScriptRunner::kTriggerBudget);
    EXPECT_EQ(opened, (std::vector<std::string>{kLobbyWebsiteAddress}));
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// A login side that records the game-world logins a script starts (code and trust flag) and
// answers every other call as an idle login does.
class PlayRecordingLogin final : public opcode::LoginSide {
public:
    void LoginToLobby(const std::string&, const std::string&, const std::string&, bool) override {}
    void LoginToGameWithCredentials(const std::string&, const std::string&, const std::string&, bool) override {}
    void LoginToGame(const std::string& code, bool flag) override { gameLogins.emplace_back(code, flag); }
    void LoginToWorld(std::int32_t, const std::string&, bool) override {}
    void SwitchWorld(const std::string&, bool) override {}
    void ChangeWorld(std::int32_t, const std::string&, bool) override {}
    void Continue() override {}
    void Cancel() override {}
    void StopLogin() override {}
    opcode::LoginResults GetResults() const override { return {}; }
    std::array<std::int32_t, 3> TakeDroppedResult() override { return {-2, -1, -1}; }
    void ForgetStoredLogin() override {}
    std::string GetStoredDisplayName() const override { return {}; }
    bool HasWebToken() const override { return true; }
    std::int32_t GetLaunchMode() const override { return 0; }
    bool HasAlternativeSignOn() const override { return false; }
    bool HasLauncherSignOn() const override { return true; }
    opcode::StoreSignOnStep* GetStoreStep() override { return nullptr; }
    void CancelStoreRequest() override {}
    std::string GetStoreBaseAddress() const override { return {}; }
    void OpenStoreUrl(const std::string&) override {}
    void StopAllSound() override {}
    void CloseCardSession() override {}
    void SetFullscreenMenu(bool) override {}
    std::int32_t GetLogoutReason() const override { return 0; }
    std::int32_t GetPendingTransactions() const override { return 0; }
    void SetPendingTransactions(std::int32_t) override {}
    std::int32_t GetAffiliateId() const override { return 0; }
    void SendLobbyMessage(std::int32_t, std::span<const std::uint8_t>) override {}

    std::vector<std::pair<std::string, bool>> gameLogins;
};

// The lobby's play button runs the play script, which starts a game-world login with no
// authenticator code and without trusting the machine.
TEST_F(LoginPlaygroundTest, TheLobbyPlayButtonStartsTheGameWorldLogin)
{
    PlayRecordingLogin login;
    m_sides.login = &login;
    ui::HookRequest request;
    ui::SetHookScript(request, ui::ScriptHook{kLobbyPlayScript, {}});
    m_runner->RunHookRequest(request, ScriptRunner::kTriggerBudget);
    m_sides.login = nullptr;
    EXPECT_EQ(login.gameLogins, (std::vector<std::pair<std::string, bool>>{{"", false}}));
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());
}

// The world map in its frame: a tick after the load script the map script has opened the region's
// area, zoomed to 50 %, jumped to the region's middle, switched category 1 on and started element
// 1 blinking, and the label under the map names the area and the zoom; the zoom slider changes the
// zoom.
TEST_F(LoginPlaygroundTest, TheMapScriptOpensTheRegionsAreaInTheFrame)
{
    config::testing::FakeKx5Client content;
    content.AddArchive(MakeZoneArchive());
    game::WorldMapAreaList areas(&content);
    ASSERT_TRUE(areas.Load().IsReady());
    game::WorldMapDefaults defaults;
    game::WorldMapState map(areas, [&defaults] { return &defaults; });
    // The view as loading sets it up: the region's 192 x 192 tiles from its first tile on.
    map.originX = map.originY = 3200;
    map.viewWidth = map.viewHeight = 192;
    m_sides.worldMap = [&map] { return &map; };
    m_sides.worldMapAreas = [&areas] { return &areas; };
    for (int tick = 0; tick < 3; ++tick)
        m_script->Tick();
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());
    const kor::shared_ptr<ui::Interface> mounted = m_manager->GetInterfaceList().GetInterface(kWorldMapInterface, false);
    ASSERT_TRUE(mounted);
    const auto* label = dynamic_cast<const ui::Text*>(mounted->GetComponent(kWorldMapLabelComponent).Get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->m_textStyle.text, "Test Region at 50%");

    ASSERT_TRUE(map.GetSelectedArea());
    EXPECT_EQ(map.GetSelectedAreaId(), kWorldMapArea);
    EXPECT_EQ(map.GetZoomPercent(), kWorldMapZoom);
    EXPECT_EQ(std::pair(map.centreX, map.centreY), std::pair(kWorldMapJumpTile - 3200, kWorldMapJumpTile - 3200));
    EXPECT_TRUE(map.IsCategoryDisabled(kWorldMapCategory));
    ASSERT_EQ(map.GetFlashing(game::WorldMapState::FlashList::Elements).size(), 1u);
    EXPECT_EQ(map.GetFlashing(game::WorldMapState::FlashList::Elements)[0].key, kWorldMapBlinkElement);

    // The zoom slider starts at the script's zoom; a committed value zooms the map to it.
    auto* slider = dynamic_cast<ui::Slider*>(mounted->GetComponent(kWorldMapZoomSliderComponent).Get());
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->GetValue(), kWorldMapZoom);
    ASSERT_TRUE(slider->SetValue(kWorldMapZoom + 2 * kWorldMapZoomStep, true));
    for (int tick = 0; tick < 2; ++tick)
        m_script->Tick();
    m_sides.worldMap = {};
    m_sides.worldMapAreas = {};
    EXPECT_EQ(map.GetZoomPercent(), kWorldMapZoom + 2 * kWorldMapZoomStep);
    EXPECT_EQ(label->m_textStyle.text, "Test Region at 100%");
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());
}


// The local player's look for the design script: twelve slots, no models to build.
class WorldPanelLookSources final : public game::AppearanceSources {
public:
    WorldPanelLookSources() { layout.slotKinds.assign(12, 0); }
    const config::AppearanceLayout& GetLayout() override { return layout; }
    const config::GameplayDefaults* GetPalettes() override { return nullptr; }
    shared_ptr<config::BodyKitType> GetKit(std::int32_t, const LoadResult*&) override { return {}; }
    shared_ptr<config::NpcType> GetNpc(std::int32_t, const LoadResult*&) override { return {}; }
    config::WornItemModels* GetItemModels() override { return nullptr; }
    const config::VariableProvider* GetVariables() override { return nullptr; }
    config::DefinitionSource* GetDefinitionSource() override { return nullptr; }
    std::int64_t NowMs() override { return 0; }

    config::AppearanceLayout layout;
};

// The world panel as the root: its load hook writes the group line from the test world's group
// record at once and the NPC line once the world's NPC is in view, a refresh later; the design
// button's click gives the local player's look its kit, colour and gender.
TEST_F(LoginPlaygroundTest, TheWorldPanelListsTheGroupNamesTheNpcAndChangesTheLook)
{
    net::Buffer record(256);
    record.Assign(MakeWorldPlayerGroupBody());
    const std::unique_ptr<game::PlayerGroup> group = game::PlayerGroup::Decode(record, {});
    ASSERT_FALSE(record.HasFailed());
    const kor::shared_ptr<game::Entity> npc = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{1}, 0);
    bool npcInView = false;
    m_sides.playerGroup = [&group] { return group.get(); };
    m_sides.npcAtIndex = [&](std::int32_t index) {
        return npcInView && index == kWorldPanelNpc ? npc : kor::shared_ptr<game::Entity>();
    };
    m_sides.npcView = [](const game::Entity&) -> std::optional<opcode::NpcCommandView> {
        return opcode::NpcCommandView{kWorldNpcDefinition, 12, {}, {}};
    };
    WorldPanelLookSources sources;
    game::PlayerAppearance look(sources);
    look.Set(std::vector<game::AppearanceSlot>(12), {}, {0, 0}, {}, 0, -1);
    m_sides.localPlayerLook = [&look] { return opcode::LocalPlayerLook{true, true, &look, 0.0f}; };

    m_manager->SetRootInterface(kWorldPanelInterface);
    m_manager->Update(true);
    ASSERT_TRUE(m_manager->GetRootInterface());
    m_runner->RunInterfaceLoadHooks(*m_manager->GetRootInterface());
    auto text = [this](std::uint16_t component) {
        const auto* line = dynamic_cast<const ui::Text*>(Login(component).Get());
        return line ? line->m_textStyle.text : std::string("(none)");
    };
    EXPECT_EQ(text(kWorldGroupComponent), "Group (3): Tester, Visitor, Scout");
    EXPECT_EQ(text(kWorldNpcComponent), "");
    npcInView = true;
    for (std::int32_t tick = 0; tick <= kWorldPanelRefreshTicks; ++tick)
        m_script->Tick();
    EXPECT_EQ(text(kWorldNpcComponent), std::string(kWorldNpcName) + ", level 12");
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());

    // The panel lies at the window's top left; its button 52 down.
    m_script->Move(20, 52 + 12).Press();
    m_script->Tick();
    m_script->Release();
    m_script->Tick();
    // The body part's slot (by the layout's table) wears the kit.
    EXPECT_TRUE(std::any_of(look.GetSlots().begin(), look.GetSlots().end(),
                            [](const game::AppearanceSlot& slot) { return slot.kit == kDesignKit; }));
    EXPECT_EQ(look.GetColourChoices()[kDesignColourIndex], kDesignColour);
    EXPECT_EQ(look.GetGender(), kDesignGender);
    const kor::shared_ptr<ui::Component> button = Login(kWorldDesignComponent);
    ASSERT_TRUE(button && button->GetTextPart(0));
    EXPECT_EQ(button->GetTextPart(0)->text, "Look changed");
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());
}

}  // namespace
}  // namespace kor::testworld
