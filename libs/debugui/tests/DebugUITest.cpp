// The debug UI manager: the menu tree its entries build, its settings section through the
// library's own reader and writer, the input bridge, and headless frames (fonts built, no backend).
#include "debugui/DebugUI.h"

#include "debugui/TweakablesWindow.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace kor {
namespace {

// The smallest concrete panel: one line of text, so that a frame has something to draw for it.
class TestPanel final : public DebugUIPanel {
public:
    explicit TestPanel(const char* label) : DebugUIPanel(label) {}
    void DrawContents() override { ImGui::TextUnformatted("panel body"); }
};

// Gives each test its own manager: SetUp gets it and TearDown destroys it, so menus, settings and
// input state do not leak from test to test.
class DebugUITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ui = DebugUI::Get();
        ASSERT_NE(m_ui, nullptr);
        // The tests also call the library directly, and those calls work on the current context.
        ImGui::SetCurrentContext(m_ui->GetContext());
    }
    void TearDown() override { DebugUI::Destroy(); }

    // Puts the lines under the section header that the manager's settings use and runs them
    // through the library's own reader, as if they came from a settings file.
    void LoadSettings(const std::string& lines)
    {
        const std::string text = "[UserConfig][UserConfig]\n" + lines + "\n";
        ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
    }
    // Frames of a 800 x 600 display; the last frame's draw data.
    ImDrawData* Frames(int count)
    {
        // Stays null when BuildFrame returns null, as it does while the UI is hidden.
        ImDrawData* data = nullptr;
        for (int i = 0; i < count; ++i)
            data = m_ui->BuildFrame(1.0f / 60.0f, 800.0f, 600.0f);
        return data;
    }
    hal::InputHandler& Input() { return m_ui->GetInputHandler(); }

    DebugUI* m_ui = nullptr;
};

// A new manager already holds the tweakables window and owns it. The name's part before the dot
// becomes the menu, the rest the display name.
TEST_F(DebugUITest, OneManagerListsTheTweakablesWindowUnderMisc)
{
    EXPECT_EQ(DebugUI::Get(), m_ui);
    const DebugUIMenuNode* misc = m_ui->GetMenuRoot().FindChild("Misc");
    ASSERT_NE(misc, nullptr);
    ASSERT_EQ(misc->GetChildren().size(), 1u);
    const auto* window = dynamic_cast<const DebugUIWindow*>(misc->GetChildren()[0].entry);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetName(), TweakablesWindow::kName);
    // The library shows only the text before "##" but uses the whole string as the window's
    // identity, so windows of the same name in different menus stay apart.
    EXPECT_EQ(window->GetTitle(), "Tweakables##Misc");
    EXPECT_EQ(window->GetDisplayName(), "Tweakables");
    EXPECT_EQ(window->GetMenuId(), 1);
    EXPECT_EQ(window->GetMenuNode(), misc);
    EXPECT_TRUE(m_ui->HasMenuChanged());
    EXPECT_EQ(m_ui->GetOwnedEntryCount(), 1u);
}

// The constructor registers an entry and creates the menus it needs; the destructor takes out the
// entry and the menus left empty.
TEST_F(DebugUITest, WindowNamesMakeMenusThatGoWhenTheirLastEntryGoes)
{
    const DebugUIMenuNode& root = m_ui->GetMenuRoot();
    {
        // Makes the menus A and B; the last part, C, is the entry itself and not a menu.
        DebugUIWindow deep("A.B.C", {});
        const DebugUIMenuNode* a = root.FindChild("A");
        ASSERT_NE(a, nullptr);
        const DebugUIMenuNode* b = a->FindChild("B");
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->GetChildren().size(), 1u);
        EXPECT_EQ(b->GetChildren()[0].entry, &deep);
        EXPECT_EQ(deep.GetTitle(), "C##A.B");
        EXPECT_EQ(deep.GetMenuId(), 0);
    }
    // Removing the last entry of B empties A as well, so both levels are gone.
    EXPECT_EQ(root.FindChild("A"), nullptr);
    EXPECT_EQ(root.GetChildren().size(), 1u);  // Misc

    {
        // Asks for menu id 7 but gets 2 below, the next one after the tweakables window.
        auto x = std::make_unique<DebugUIWindow>("Misc.X", std::function<void()>{}, 7);
        DebugUIWindow y("Misc.Y", {});
        const DebugUIMenuNode* misc = root.FindChild("Misc");
        ASSERT_NE(misc, nullptr);
        EXPECT_EQ(misc->GetChildren().size(), 3u);
        EXPECT_EQ(x->GetMenuNode(), misc);
        EXPECT_EQ(y.GetMenuNode(), misc);
        EXPECT_EQ(x->GetMenuId(), 2);  // the tweakables window took 1
        x.reset();
        // Two entries are left under Misc, so the same node stays and pointers to it remain valid.
        EXPECT_EQ(root.FindChild("Misc"), misc);
        EXPECT_EQ(misc->GetChildren().size(), 2u);
    }

    // A panel is registered with the manager but belongs to no menu, so the root still has just
    // Misc.
    TestPanel panel("Filter");
    EXPECT_TRUE(panel.IsRegistered());
    EXPECT_EQ(panel.GetMenuNode(), nullptr);
    EXPECT_EQ(root.GetChildren().size(), 1u);
    // A search from the end limited to position 0 is a test for a prefix; what follows the "##" is
    // left open.
    EXPECT_EQ(panel.GetTitle().rfind("Filter##", 0), 0u);
    const auto entries = m_ui->GetRegisteredEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), &panel), entries.end());
}

// The last dot splits menu path and name, so "A.B.C" becomes "C##A.B". A trailing dot is dropped
// and leaves no menu part.
TEST_F(DebugUITest, WindowTitles)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Plain", "Plain"}, {"Misc.Tweakables", "Tweakables##Misc"}, {"A.B.C", "C##A.B"}, {"Trailing.", "Trailing"}};
    for (const auto& [name, title] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DebugUIWindow::MakeTitle(name), title);
    }
}

// For a menu owner the whole name is a menu path: "Tools.Render" makes Render a menu under Tools,
// and the owners become children of Render itself.
TEST_F(DebugUITest, MenuOwnersJoinTheirInnermostMenu)
{
    class Owner final : public DebugUIEntry {
    public:
        explicit Owner(const char* name) : DebugUIEntry(name, 0, Kind::MenuOwner) {}
        void Draw() override {}
    };
    Owner first("Tools.Render");
    auto second = std::make_unique<Owner>("Tools.Render");
    const DebugUIMenuNode* render = m_ui->GetMenuRoot().FindChild("Tools")->FindChild("Render");
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->GetChildren().size(), 2u);
    // The owner registered last is the current one.
    EXPECT_EQ(render->GetOwnerEntry(), second.get());
    // The first owner left takes over.
    second.reset();
    EXPECT_EQ(render->GetOwnerEntry(), &first);
}

// Checks what is written, which scales are refused, and that a new scale replaces the old one
// instead of multiplying it.
TEST_F(DebugUITest, SettingsWriteTheScaleAndReadOnlySaneScales)
{
    std::size_t size = 0;
    const std::string written = ImGui::SaveIniSettingsToMemory(&size);
    // A scale of 0 means that none has been set; it is written like any other value.
    EXPECT_NE(written.find("[UserConfig][UserConfig]\nScale=0.00\n\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("Tweakables="), std::string::npos);

    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    // None of these lines may change anything: no value, text, an empty value, not a number, zero,
    // negative, infinite and far too large.
    for (const char* line : {"Scale", "Scale=abc", "Scale=", "Scale=nan", "Scale=0", "Scale=-1", "Scale=inf", "Scale=1e9"}) {
        SCOPED_TRACE(line);
        LoadSettings(line);
        EXPECT_EQ(m_ui->GetScale(), 0.0f);
        // Style and font are checked as well, since a refused value could still have been applied
        // to them.
        EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, padding.x);
        EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);
    }

    LoadSettings("Scale=2");
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, padding.x * 2);
    // Taken while the scale is 2, so the next change is measured from 2 and not from 1.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    // The unknown line before the scale must not keep the scale from being read.
    LoadSettings("Other=3\nScale=1.5");
    EXPECT_EQ(m_ui->GetScale(), 1.5f);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.5f);
    // The scale counts from the unscaled style: 1.5 times the original padding, not 1.5 * 2 = 3
    // times.
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, padding.x * 1.5f);
    // Seen from the spacing at scale 2 this is a factor of 1.5 / 2 = 0.75.
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, spacing.y * 0.75f);
    // A refused value also keeps a scale that was set earlier.
    LoadSettings("Scale=0");
    EXPECT_EQ(m_ui->GetScale(), 1.5f);

    const std::string rewritten = ImGui::SaveIniSettingsToMemory(&size);
    EXPECT_NE(rewritten.find("Scale=1.50\n"), std::string::npos);
}

// Checks both ends of the longer runs, such as 48 and 57 or 112 and 123, where a wrong length
// would show. The keys that give 0 include 108 in a gap and 124 just past a run.
TEST_F(DebugUITest, KeyTable)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {192, 596}, {7331, 606}, {8, 523}, {9, 512}, {16, 8192}, {17, 4096}, {18, 16384}, {48, 536}, {57, 545},
        {65, 546}, {90, 571}, {96, 612}, {105, 621}, {111, 623}, {112, 572}, {123, 583}, {186, 601}, {221, 605},
        {255, 0}, {0, 0}, {124, 0}, {108, 0}, {-1, 0}};
    for (const auto& [key, libraryKey] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(DebugUI::TranslateKey(key), libraryKey);
    }
}

// Raising an event only queues it; the library's state changes when ApplyQueuedInput runs.
TEST_F(DebugUITest, KeysAndCharactersReachTheLibraryOnTheMainThreadOnly)
{
    ImGuiIO& io = ImGui::GetIO();
    // Hidden: nothing is queued and nothing is consumed.
    EXPECT_FALSE(Input().Raise<hal::InputEvent::KeyDown>(std::int32_t{65}));
    m_ui->ApplyQueuedInput();
    // Key 65 becomes library key 546, and the slot is counted from 512.
    EXPECT_FALSE(io.KeysDown[546 - 512]);

    m_ui->SetVisible(true);
    Input().Raise<hal::InputEvent::KeyDown>(std::int32_t{65});
    Input().Raise<hal::InputEvent::KeyDown>(std::int32_t{17});
    // This key has no entry in the table, so it arrives as 0 and must not mark any slot.
    Input().Raise<hal::InputEvent::KeyDown>(std::int32_t{255});
    Input().Raise<hal::InputEvent::Character>(std::int32_t{'q'});
    // Queued until the main thread applies them.
    EXPECT_FALSE(io.KeysDown[546 - 512]);
    m_ui->ApplyQueuedInput();
    EXPECT_TRUE(io.KeysDown[546 - 512]);
    // The modifier sets its own flag and no slot, which is why only one slot is held at the end.
    EXPECT_TRUE(io.KeyCtrl);
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], 'q');
    int held = 0;
    for (bool down : io.KeysDown)
        held += down ? 1 : 0;
    EXPECT_EQ(held, 1);  // the unlisted key made no event
}

// The press is applied in the first pass and the release in the second, so the library can see the
// button down for one frame.
TEST_F(DebugUITest, APressAndReleaseInOneFrameAreSeenInTwoFrames)
{
    m_ui->SetVisible(true);
    ImGuiIO& io = ImGui::GetIO();
    Input().Raise<hal::InputEvent::LeftDown>(5.0f, 6.0f);
    Input().Raise<hal::InputEvent::LeftUp>(5.0f, 6.0f);
    Input().Raise<hal::InputEvent::KeyDown>(std::int32_t{13});
    m_ui->ApplyQueuedInput();
    EXPECT_TRUE(io.MouseDown[0]);
    // Key 13 was not changed before, but it came after the release that has to wait, and events do
    // not overtake each other.
    EXPECT_FALSE(io.KeysDown[525 - 512]);  // behind the waiting release
    m_ui->ApplyQueuedInput();
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_TRUE(io.KeysDown[525 - 512]);
    EXPECT_EQ(io.MousePos.x, 5.0f);
}

// Starts a drag on the window's empty area, checks the scroll targets, and then checks that the
// release and a press outside start or keep no drag.
TEST_F(DebugUITest, DraggingInsideAWindowScrollsItTwiceThePointersWayAgainstIt)
{
    m_ui->SetVisible(true);
    DebugUIWindow pane("Test.Pane", [] {
        for (int i = 0; i < 40; ++i)
            ImGui::Text("line %d", i);
    });
    pane.SetOpen(true);
    // The window has to have been built before it can be found by name and has a clip rectangle to
    // aim at.
    Frames(3);
    ImGuiWindow* window = ImGui::FindWindowByName("Pane##Test");
    ASSERT_NE(window, nullptr);
    const ImVec2 centre = window->InnerClipRect.GetCenter();
    Input().Raise<hal::InputEvent::PointerMove>(centre.x, centre.y);
    // A frame must run between the move and the press, because the press uses the hovered window
    // that the library worked out in its last frame.
    Frames(1);
    ASSERT_EQ(m_ui->GetContext()->HoveredWindow, window);

    Input().Raise<hal::InputEvent::LeftDown>(centre.x, centre.y);
    m_ui->ApplyQueuedInput();
    EXPECT_EQ(m_ui->GetScrollDragWindow(), window);
    // Set by hand to known numbers, so that the targets below do not depend on the layout.
    window->Scroll = ImVec2(3.0f, 50.0f);
    Input().Raise<hal::InputEvent::PointerMove>(centre.x + 10.0f, centre.y - 4.0f);
    m_ui->ApplyQueuedInput();
    // The pointer went 10 right and 4 up, so the targets are 3 - 20 = -17 and 50 + 8 = 58. The
    // target may be negative here, as no frame has limited it yet.
    EXPECT_EQ(window->ScrollTarget.x, 3.0f - 20.0f);
    EXPECT_EQ(window->ScrollTarget.y, 50.0f + 8.0f);

    Input().Raise<hal::InputEvent::LeftUp>(centre.x + 10.0f, centre.y - 4.0f);
    // FLT_MAX is the library's mark for no scroll target. If it is still there after the move, the
    // release ended the drag before the move was applied.
    window->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
    Input().Raise<hal::InputEvent::PointerMove>(centre.x + 30.0f, centre.y);
    m_ui->ApplyQueuedInput();
    EXPECT_EQ(m_ui->GetScrollDragWindow(), nullptr);
    EXPECT_EQ(window->ScrollTarget.x, FLT_MAX);

    // Outside every window: no drag.
    Input().Raise<hal::InputEvent::PointerMove>(790.0f, 590.0f);
    Frames(1);
    Input().Raise<hal::InputEvent::LeftDown>(790.0f, 590.0f);
    m_ui->ApplyQueuedInput();
    EXPECT_EQ(m_ui->GetScrollDragWindow(), nullptr);
}

// Goes from hidden to shown and back, and checks the draw data, the height of the menu bar and how
// many entries the manager owns.
TEST_F(DebugUITest, AHeadlessFrameDrawsTheMenuBarAndTheOpenWindows)
{
    EXPECT_EQ(Frames(1), nullptr);  // hidden
    m_ui->SetVisible(true);
    auto* tweakables = dynamic_cast<DebugUIWindow*>(m_ui->GetMenuRoot().FindChild("Misc")->GetChildren()[0].entry);
    ASSERT_NE(tweakables, nullptr);
    tweakables->SetOpen(true);
    auto owned = std::make_unique<TestPanel>("Closing");
    // A plain pointer is kept because ownership goes to the manager; it must not be used once the
    // closed panel has been removed.
    TestPanel* panel = owned.get();
    m_ui->AddEntry(std::move(owned));
    ImDrawData* data = Frames(3);
    ASSERT_NE(data, nullptr);
    EXPECT_GT(m_ui->GetMenuBarHeight(), 0);
    ImGuiWindow* window = ImGui::FindWindowByName("Tweakables##Misc");
    ImGuiWindow* panelWindow = ImGui::FindWindowByName(panel->GetTitle().c_str());
    ImGuiWindow* menuBar = ImGui::FindWindowByName("##MainMenuBar");
    ASSERT_TRUE(window && panelWindow && menuBar);
    // A window counts as drawn when its own draw list is in the frame's data and holds at least
    // one command.
    auto drawn = [data](ImGuiWindow* w) {
        for (int i = 0; i < data->CmdListsCount; ++i) {
            if (data->CmdLists[i] == w->DrawList && w->DrawList->CmdBuffer.Size > 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(drawn(window));
    EXPECT_TRUE(drawn(panelWindow));
    EXPECT_TRUE(drawn(menuBar));
    // The tweakables window and the panel just handed over.
    EXPECT_EQ(m_ui->GetOwnedEntryCount(), 2u);

    // A closed panel that the manager owns goes at the end of the next frame.
    panel->Close();
    Frames(1);
    EXPECT_EQ(m_ui->GetOwnedEntryCount(), 1u);

    m_ui->SetVisible(false);
    EXPECT_EQ(Frames(1), nullptr);
    // Hiding sets the height back to 0, so that no space stays reserved for a bar that is not
    // drawn.
    EXPECT_EQ(m_ui->GetMenuBarHeight(), 0);
}

// Destroying the manager first must unregister the entries it does not own, so that their
// destructors have nothing to reach for.
TEST_F(DebugUITest, EntriesOutlivingTheManagerLetGoOfIt)
{
    auto window = std::make_unique<DebugUIWindow>("Late.Window", std::function<void()>{});
    DebugUI::Destroy();
    EXPECT_FALSE(window->IsRegistered());
    EXPECT_EQ(window->GetMenuNode(), nullptr);
    window.reset();  // must not reach the freed manager (ASan)
    // Makes a new manager and selects its context, since the old context went with the old
    // manager; TearDown then destroys this one as usual.
    m_ui = DebugUI::Get();
    ImGui::SetCurrentContext(m_ui->GetContext());
}

}  // namespace
}  // namespace kor
