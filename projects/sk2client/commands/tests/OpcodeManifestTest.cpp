#include "game/forgeline5/script/CommandTable.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/testing/WidgetWorld.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"
#include "sk2client/commands/tests/WidgetCommandWorld.h"
#include "ui/components/Arrangers.h"
#include "ui/components/Combo.h"
#include "ui/components/GroupBox.h"
#include "ui/components/Input.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/RadialProgressOverlay.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/StylesheetRegistry.h"
#include "ui/components/Widgets.h"
#include "ui/components/models/ModelComponent.h"
#include "ui/components/models/ModelGroup.h"
#include "ui/components/testing/MessageCardFakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

// Runs row's opcode once on in: it continues and changes each stack by its pushes less its pops.
void ExpectStackEffect(CommandFixture& fixture, const ManifestRow& row, const StackImage& in)
{
    fixture.Load(in);
    EXPECT_EQ(fixture.Run(static_cast<std::uint16_t>(row.opcode)).code, game::ScriptError::kContinue);
    const StackImage out = fixture.Stacks();
    const auto change = [](std::size_t after, std::size_t before) {
        return static_cast<std::int32_t>(after) - static_cast<std::int32_t>(before);
    };
    EXPECT_EQ(change(out.ints.size(), in.ints.size()), row.pushes[0] - row.pops[0]);
    EXPECT_EQ(change(out.strings.size(), in.strings.size()), row.pushes[1] - row.pops[1]);
    EXPECT_EQ(change(out.longs.size(), in.longs.size()), row.pushes[2] - row.pops[2]);
}

class OpcodeManifestTest : public CommandFixture {};

TEST_F(OpcodeManifestTest, TableMatchesTheManifest)
{
    const std::vector<ManifestRow> rows = ReadManifest();
    ASSERT_EQ(rows.size(), kOpcodeCount);
    std::size_t wide = 0;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const ManifestRow& row = rows[n];
        const CommandEntry& entry = g_commandTable.entries[n];
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.opcode, static_cast<std::int32_t>(n));
        EXPECT_EQ(entry.opcode, n);
        EXPECT_EQ(entry.wideOperand, row.wide);
        EXPECT_EQ(IsPlaceholder(entry), row.pending) << "pending marks stand exactly where placeholders remain";
        EXPECT_FALSE(row.name.empty() || row.family.empty() || row.form.empty());
        wide += row.wide;
    }
    EXPECT_EQ(wide, 37u);
    EXPECT_TRUE(rows[2229].wide && rows[2229].form == "core");
}

// Families whose commands refuse neutral arguments (typed to a real class, option numbers from 1, a
// key record or an active component needed): their own tests sweep their counts with arguments
// each command takes.
const std::set<std::string> kSweptWithOwnArguments = {
    "component/ComponentOptionCommands", "component/OptionKeyBindings",
    "component/ComponentParametersShownObjectsFocusCommands", "component/ListCommandsEnumDataSource"};
// Families whose own tests sweep every row's counts (the arguments need definitions, players or a
// real widget in a given state).
const std::set<std::string> kSweptInOwnTest = {
    "component/InterfaceAnimationCommands", "component/SlidersRadioGroups",
    "component/GroupBoxesComboBoxesRadialProgressOverlays", "component/CRMViews", "component/ModelGroups",
    "component/CustomNPCModelsRecoloursRetextures",
    "game/ChatHistoryFiltersSending", "game/QuickChatPhrasesEmoji", "game/ClanChannelClanSettingsCommands",
    "game/ChatChannelCommands", "game/FriendsIgnoreListCommands", "game/GraphicsPresetWindowDisplayCommands",
    "game/2DCutsceneCommands", "game/QuestDefinitionCommands", "game/AchievementDefinitionsLists",
    "game/AchievementPrerequisites", "game/AchievementRequirements", "game/GameCameraCommands",
    "game/ScriptedCameraCommands", "game/CameraOrientationLookAtCameraEffects", "game/WorldMapViewAreaCommands",
    "game/WorldMapElementFlagBlinkCommands", "game/NPCPlayerGroupCommands", "game/PlayerAppearanceCommands",
    "game/ScriptSubjectCommands", "game/ScreenPositionScriptedMovementCommands", "game/MiniMenuEntryCommands", "game/HighlightCommands"};

// The real class a typed command needs, by the start of its name; the list toy serves the rest.
shared_ptr<ui::Component> SweepTarget(const std::string& name, const std::vector<std::pair<std::string,
                                      shared_ptr<ui::Component>>>& typed, const shared_ptr<ui::Component>& fallback)
{
    for (const auto& [prefix, component] : typed)
        if (name.rfind(prefix, 0) == 0)
            return component;
    return fallback;
}

// Neutral arguments: zeros and empty texts (-1 where a zero names something, the drag layer; 1
// where zero is refused, the grid's cells), the
// id of a list toy (margin sets 0 and 1) or of the real class a typed command needs for the id
// form, the same component in the primary slot for the active form; stylesheet 0 sets what the
// estimates ask of one. Every landed opcode with counts changes each stack by exactly its pushes
// less its pops and continues.
TEST_F(OpcodeManifestTest, StackEffectsOfEveryLandedOpcode)
{
    const shared_ptr<ui::Component> list = ToyOfType(10);
    const shared_ptr<ui::Component> input = Install(ui::MakeInput(nullptr));
    const shared_ptr<ui::Component> panel = Install(MakeShared<ui::Panel>(nullptr));
    const shared_ptr<ui::Component> grid = Install(MakeShared<ui::Grid>(nullptr));
    const std::vector<std::pair<std::string, shared_ptr<ui::Component>>> typed = {
        {"cc_if_button_", Install(MakeShared<ui::Button>(nullptr))},
        {"cc_if_check_", Install(MakeShared<ui::CheckBox>())},
        {"cc_if_input_", input},
        {"cc_if_focus", input},
        {"cc_if_scrollbar_", input},
        {"cc_if_panel_", panel},
        {"cc_if_setchildspacing", panel},
        {"cc_if_getchildspacing", panel},
        {"cc_if_grid_", grid},
        {"cc_if_model_", Install(MakeShared<ui::Model>(nullptr, nullptr))},
    };
    const std::map<std::string, std::int32_t> neutral = {{"cc_if_setdraggable", -1}, {"cc_if_grid_setlayoutparams", 1}};
    // The widget families' rows name real classes, enumerations and dynamic components.
    WidgetWorld widgets(*this);
    ui::GetStylesheets().Insert(MakeShared<ui::Stylesheet>(
        0, -1,
        std::vector<ui::StyleProperty>{{ui::HashStyleKey("list.entryheight"), 20},
                                       {ui::HashStyleKey("radiogroup.spacing"), 2},
                                       {ui::HashStyleKey("radiogroup.numcolumns"), 3}}));
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (!row.hasCounts || row.pending || row.form == "core" || kSweptWithOwnArguments.count(row.family) ||
            kSweptInOwnTest.count(row.family))
            continue;
        SCOPED_TRACE(std::to_string(row.opcode) + " " + row.name + " " + row.form);
        const shared_ptr<ui::Component> target = SweepTarget(row.name, typed, list);
        const auto value = neutral.find(row.name);
        StackImage in;
        in.ints.assign(static_cast<std::size_t>(row.pops[0]) + 5, value == neutral.end() ? 0 : value->second);
        in.strings.assign(static_cast<std::size_t>(row.pops[1]) + 2, "");
        in.longs.assign(static_cast<std::size_t>(row.pops[2]) + 1, 0);
        if (row.form == "if")
            in.ints.back() = IdOf(*target);
        SetActive(0, row.form == "cc" ? target : nullptr);
        widgets.PrepareSweep(row.family, row.name, static_cast<std::uint16_t>(row.opcode), row.form, in);
        ExpectStackEffect(*this, row, in);
        ++swept;
    }
    EXPECT_GT(swept, 0u);
    SetActive(0, {});
    ui::GetStylesheets().Clear();
}

// Every landed component command: its two forms are both landed; with no component (id -1, an
// index outside the table, an interface that is not there, an empty slot) each ends with status 5
// and leaves the component untouched; the same counts by id and on the active component.
TEST_F(OpcodeManifestTest, FormsOfEveryLandedComponentCommand)
{
    const std::vector<ManifestRow> rows = ReadManifest();
    std::map<std::string, std::pair<const ManifestRow*, const ManifestRow*>> pairs;
    for (const ManifestRow& row : rows) {
        if (row.form == "if")
            pairs[row.name].first = &row;
        else if (row.form == "cc")
            pairs[row.name].second = &row;
    }
    const std::int32_t absentIds[] = {-1, ui::PackComponentId(kMounted, 999), ui::PackComponentId(999, 0)};
    for (const auto& [name, pair] : pairs) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pair.first && pair.second);
        EXPECT_EQ(pair.first->pending, pair.second->pending);
        if (pair.first->pending)
            continue;
        for (std::int32_t id : absentIds) {
            Load({{0, 0, 0, 0, 0, 0, id}, {"", "", "s"}, {0}});
            EXPECT_EQ(Run(static_cast<std::uint16_t>(pair.first->opcode)).code, game::ScriptError::kError) << id;
        }
        for (std::int32_t operand : {0, 1}) {
            Load({{0, 0, 0}, {""}, {0}});
            EXPECT_EQ(Run(static_cast<std::uint16_t>(pair.second->opcode), operand).code, game::ScriptError::kError);
        }
    }
}

// The counts of the slider, radio group, group box, combo box, overlay, card view and model group
// commands, both forms, swept with arguments each takes (by name, bottom first; zeros otherwise) on
// the real class, made afresh for every row: a slider on (0, 100, 50, 1, 10), options and entries 1
// to 3, an overlay on 0 to 1 s, a card with metadata on show, a model group with camera 0.
TEST_F(OpcodeManifestTest, StackEffectsOfTheWidgetViewCommands)
{
    static const std::set<std::string> kFamilies = {
        "component/SlidersRadioGroups", "component/GroupBoxesComboBoxesRadialProgressOverlays",
        "component/CRMViews", "component/ModelGroups"};
    FixtureEnumerations enums(*this);
    enums.Add(20, 'i', 's', {{0, "a"}, {1, "b"}}, true);
    enums.Add(40, 'i', 'f', {{0, "", 495}}, true);
    ui::testing::FakeMessageCardSide side;
    const auto slider = Install(MakeShared<ui::Slider>());
    const auto radio = Install(MakeShared<ui::RadioGroup>());
    const auto combo = Install(ui::MakeCombo(nullptr));
    const auto overlay = Install(MakeShared<ui::RadialProgressOverlay>());
    const auto box = Install(MakeShared<ui::GroupBox>(nullptr));
    const auto view = Install(MakeShared<ui::CRMView>(&side), 18);
    const auto group = Install(MakeShared<ui::ModelGroup>(nullptr));
    const auto fresh = [&] {
        ASSERT_TRUE(slider->Setup(0, 100, 50, 1, 10));
        radio->ClearOptions();
        combo->ClearEntries();
        for (std::int32_t v : {1, 2, 3}) {
            radio->AddOption(v, "o");
            combo->AddEntry("e" + std::to_string(v), v);
        }
        overlay->Set(0, 1000, 0);
        side.lastView->state = 2;
        side.lastView->card.action.meta = {{"title", crm::CardMeta::Kind::Text, 0, "t"},
                                          {"count", crm::CardMeta::Kind::Integer, 3, ""}};
        group->m_cameras.clear();
        group->InsertCamera(0, ui::ModelGroupCamera{});
    };
    const std::vector<std::pair<std::string, shared_ptr<ui::Component>>> targets = {
        {"cc_if_slider_", slider}, {"cc_if_radiogroup_", radio}, {"cc_if_combo_", combo},
        {"cc_if_radialprogressoverlay_", overlay}, {"cc_if_groupbox_", box}, {"cc_if_crmview_", view},
        {"cc_if_modelgroup_", group}};
    const std::map<std::string, StackImage> arguments = {
        {"cc_if_slider_setvalue", {{60, 1}}}, {"cc_if_slider_setup", {{0, 100, 50, 1, 10}}},
        {"cc_if_slider_setupenum", {{20}}}, {"cc_if_radiogroup_setvisualparams", {{3, 1, 1, 1}}},
        {"cc_if_radiogroup_setoptionselected", {{2, 1, 1}}}, {"cc_if_radiogroup_addoption", {{9}, {"n"}}},
        {"cc_if_radiogroup_removeoption", {{2}}}, {"cc_if_radiogroup_setoptions", {{20}}},
        {"cc_if_combo_addentry", {{9}, {"n"}}}, {"cc_if_combo_setentries", {{20}}},
        {"cc_if_radialprogressoverlay_setvalue", {{500}}}, {"cc_if_crmview_getstring", {{}, {"title"}}},
        {"cc_if_crmview_getint", {{}, {"count"}}}, {"cc_if_crmview_setavailablefonts", {{40}}},
        {"cc_if_crmview_setservertargets", {{20}}},
    };
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (!kFamilies.count(row.family))
            continue;
        SCOPED_TRACE(std::to_string(row.opcode) + " " + row.name + " " + row.form);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        const shared_ptr<ui::Component> target = SweepTarget(row.name, targets, nullptr);
        ASSERT_TRUE(target);
        fresh();
        StackImage in;
        if (const auto named = arguments.find(row.name); named != arguments.end()) {
            in = named->second;
        } else {
            in.ints.assign(static_cast<std::size_t>(row.pops[0] - (row.form == "if")), 0);
            in.strings.assign(static_cast<std::size_t>(row.pops[1]), "");
        }
        if (row.form == "if")
            in.ints.push_back(IdOf(*target));
        SetActive(0, row.form == "cc" ? target : nullptr);
        ExpectStackEffect(*this, row, in);
        ++swept;
    }
    EXPECT_EQ(swept, 152u);
    SetActive(0, {});
}

class WidgetCommandCountsTest : public WidgetCommandWorld {};

// The counts of the option, key binding, parameter, object and list commands, swept with arguments
// each takes (by name, bottom first; the if form's id pushed last) on a real list, a graphic for
// the high-resolution object, with a key record, an enumeration and a selected entry in place.
TEST_F(WidgetCommandCountsTest, StackEffectsWithArguments)
{
    AddEnum(1, 'i', 's', {{0, "zero"}}, true);
    AddEnum(2, 'i', 'd', {{0, "", 5}}, true);
    const std::map<std::string, StackImage> arguments = {
        {"cc_if_setop", {{1}, {"x"}}}, {"cc_if_getop", {{1}}}, {"cc_if_setopcursor", {{1, 5}}},
        {"cc_if_setoptionname", {{}, {"x"}}}, {"cc_if_setopexcluded", {{1, 1}}}, {"cc_if_getopexcluded", {{1}}},
        {"cc_if_setopexclusiontext", {{0, 0}, {"x"}}}, {"cc_if_setopdeferred", {{1, 1}}},
        {"cc_if_getopdeferred", {{1}}}, {"cc_if_setopdeferraltext", {{0, 0}, {"x"}}},
        {"cc_if_setclickoptext", {{}, {"x"}}}, {"settargetkey", {{65, 0}}}, {"setopchar", {{1, 97}}},
        {"settargetchar", {{97}}}, {"setopkeyrate", {{1, 5, 20}}}, {"stub_1831", {{5, 20}}},
        {"setopkeyignoreheld", {{1}}}, {"cc_if_setparam_int", {{1, 5}}}, {"cc_if_setparam_string", {{1}, {"v"}}},
        {"cc_if_setobject_highres", {{10}}}, {"cc_if_list_setenabled", {{0, 1}}}, {"cc_if_list_setvisible", {{0, 1}}},
        {"cc_if_list_getenabled", {{0}}}, {"cc_if_list_getvisible", {{0}}}, {"cc_if_list_setselectionlimit", {{1}}},
        {"cc_if_list_getselected", {{0}}}, {"cc_if_list_setisselected", {{0, 1, 1}}},
        {"cc_if_list_isselected", {{0}}}, {"cc_if_list_exists", {{0}}}, {"cc_if_list_setentries", {{1}}},
        {"cc_if_list_setentryicons", {{2}}}, {"cc_if_list_setentryicon", {{0, 7}}},
        {"cc_if_list_setentryiconscale", {{50}}}, {"cc_if_list_setdropdownnumentries", {{5}}},
        {"cc_if_list_setentryheight", {{12}}}, {"cc_if_list_setdropdownbuttonparams", {{1, 2}}},
        {"cc_if_list_setinteractioncolours", {{1, 2, 3, 4, 5, 6}}},
    };
    const std::map<std::int32_t, StackImage> plain = {
        {1331, {{0, -1, 1}}}, {376, {{1}}}, {238, {{1, 65, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}, {937, {{1, 65, 0, 0}}},
        {163, {{1}}}, {876, {{5, -1}, {"e"}}}, {1798, {{6, 0}, {"e"}}},
    };
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (!kSweptWithOwnArguments.count(row.family))
            continue;
        SCOPED_TRACE(std::to_string(row.opcode) + " " + row.name + " " + row.form);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        const bool highRes = row.name == "cc_if_setobject_highres";
        const shared_ptr<ui::Component> target =
            highRes ? shared_ptr<ui::Component>(m_graphic) : shared_ptr<ui::Component>(m_list);
        m_list->ClearEntries();
        m_list->m_selectionLimit = 1;
        m_list->AddEntry("zero", 0);
        ui::OpKeyBindings::SetKeys(m_list->m_opKeys, 0, {30}, {0});
        ui::OpKeyBindings::SetKeys(m_list->m_opKeys, 10, {31}, {0});
        StackImage in;
        const auto found = plain.find(row.opcode);
        if (found != plain.end()) {
            in = found->second;
            // The trigger's id lies below its sub-index and option; the others' on top.
            if (row.opcode == 1331)
                in.ints.front() = IdOf(*target);
            else if (row.opcode == 937 || row.opcode == 1798)
                in.ints.back() = IdOf(*target);
        } else if (const auto named = arguments.find(row.name); named != arguments.end()) {
            in = named->second;
        } else if (row.pops[0] - (row.form == "if") > 0 || row.pops[2] > 0) {
            in.ints = {10, 1};  // the object commands: object, count (or a long count)
            if (row.pops[2] > 0)
                in = {{10}, {}, {1}};
        }
        if (row.form == "if" && found == plain.end())
            in.ints.push_back(IdOf(*target));
        SetActive(0, target);
        ExpectStackEffect(*this, row, in);
        ++swept;
    }
    EXPECT_EQ(swept, 139u);
    SetActive(0, {});
}

}  // namespace
}  // namespace kor::opcode::testing
