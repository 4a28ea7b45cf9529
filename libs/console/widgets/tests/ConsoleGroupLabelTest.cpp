/*
 * Checks how groups and labels measure, place and draw themselves, and how a group passes clicks,
 * hover and saved state to its children. The fixture's panel draws into a recording canvas, so
 * rects and text lines are compared as numbers. Drawing is what fills in the rects, so the pointer
 * tests draw before they click or hover. Callbacks go through a queue and are seen only once it
 * has run.
 */
#include "console/widgets/tests/ConsoleWidgetFixture.h"

#include <array>

namespace kor::ui {
namespace {

using Kind = RecordingConsoleCanvas::Kind;

class ConsoleGroupLabelTest : public ConsoleWidgetFixture {
protected:
    // A group inside the root, drawn at (4, 4); it gets its panel before its children.
    kor::shared_ptr<ConsoleGroup> AddGroup(std::string name = {})
    {
        auto group = kor::MakeShared<ConsoleGroup>(std::move(name));
        panel->AddWidget(group);
        panel->SetFixedSize(-1, 400);
        return group;
    }

    static std::array<std::int32_t, 4> Corners(const ConsoleRect& r) { return {r.left, r.top, r.right, r.bottom}; }
};

TEST_F(ConsoleGroupLabelTest, AnEmptyUnnamedGroupIsEightSquare)
{
    // Neither group is in a panel, and there a name adds nothing to the size.
    for (const char* name : {"", "Named without a panel"}) {
        auto group = kor::MakeShared<ConsoleGroup>(name);
        std::int32_t w = 0, h = 0;
        EXPECT_TRUE(group->Measure(w, h));
        EXPECT_EQ(w, 8) << name;
        EXPECT_EQ(h, 8) << name;
    }
}

TEST_F(ConsoleGroupLabelTest, ChildrenStackInAColumnOrARow)
{
    struct Case {
        const char* name;
        std::int32_t orientation;
        std::int32_t width, height;
        std::array<std::int32_t, 4> first, second;
    };
    // Text is 8 wide per character and 15 high. Children start 4 inside the group, and a gap of 2
    // follows each, the last one too: the column is 4 + 15 + 2 + 15 + 2 + 4 = 42 high, the row 4 +
    // 24 + 2 + 48 + 2 + 4 = 84 wide. The title moves the children down by 6 and adds 9 to the
    // height and 8 to the width.
    const Case cases[] = {
        {"", 0, 56, 42, {8, 8, 32, 23}, {8, 25, 56, 40}},
        {"", ConsoleGroup::kRow, 84, 23, {8, 8, 32, 23}, {34, 8, 82, 23}},
        {"Group", 0, 64, 51, {8, 14, 32, 29}, {8, 31, 56, 46}},
    };
    for (const Case& c : cases) {
        // A new panel puts each case's group back at (4, 4), with no earlier group before it.
        panel = MakeConsolePanel(canvas, Env());
        canvas.calls.clear();
        auto group = AddGroup(c.name);
        group->SetOrientation(c.orientation);
        auto first = kor::MakeShared<ConsoleLabel>("abc");
        auto second = kor::MakeShared<ConsoleLabel>("abcdef");
        group->AddChild(first);
        group->AddChild(second);
        panel->Draw(0, 0, 0, 0);
        EXPECT_EQ(Corners(group->GetRect()), (std::array<std::int32_t, 4>{4, 4, 4 + c.width, 4 + c.height})) << c.name;
        EXPECT_EQ(Corners(first->GetRect()), c.first) << c.name << c.orientation;
        EXPECT_EQ(Corners(second->GetRect()), c.second) << c.name << c.orientation;
        if (*c.name) {
            const auto lines = canvas.Of(Kind::Line);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0].text, c.name);
            EXPECT_EQ(lines[0].x0, 10);
            EXPECT_EQ(lines[0].colour, 0xE0E0E0FFu);
        }
    }
}

TEST_F(ConsoleGroupLabelTest, AGroupWithAnUnmeasurableChildIsNotDrawn)
{
    // One child that fails to measure fails the whole group, even with a measurable label beside
    // it: nothing is drawn and the group's rect stays zero. The panel still takes the 50 by 50
    // given to Draw.
    auto group = AddGroup();
    auto broken = kor::MakeShared<UnmeasurableWidget>();
    group->AddChild(kor::MakeShared<ConsoleLabel>("abc"));
    group->AddChild(broken);
    panel->Draw(0, 0, 50, 50);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_EQ(broken->draws, 0);
    EXPECT_EQ(Corners(group->GetRect()), (std::array<std::int32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Corners(panel->GetRect()), (std::array<std::int32_t, 4>{0, 0, 50, 50}));
    // Scrolling over content that cannot be measured stays at the origin.
    EXPECT_TRUE(panel->OnWheel(5, 5, -3));
    EXPECT_EQ(panel->GetScrollY(), 0);
}

// The list "Matches" (3 rows) sits at (8, 8) in the group: its rows start at y 18, x 12 to 82.
TEST_F(ConsoleGroupLabelTest, ClicksReachTheChildAndTheGroup)
{
    auto group = AddGroup();
    auto list = MakeConsoleList(Items(3));
    group->AddChild(list);
    Record(*group);
    Record(*list);
    panel->Draw(0, 0, 0, 0);
    // Events raised so far are delivered and dropped, so that only those of the clicks are
    // compared below.
    RunQueue();
    seen.clear();

    // Row 1 covers y 37 to 56, so 42 falls in it. The click gives the list's selection change and
    // activation, then an activation pairing the list with the group, then the group's own.
    EXPECT_TRUE(group->OnMouseButton(20, 42, true));
    EXPECT_TRUE(group->OnMouseButton(20, 42, false));
    EXPECT_EQ(list->GetSelectedIndex(), 1);
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{list.Get(), list.Get(), kWidgetSelectionChanged},
                                             {list.Get(), list.Get(), kWidgetActivated},
                                             {list.Get(), group.Get(), kWidgetActivated},
                                             {group.Get(), group.Get(), kWidgetActivated}}));

    panel->SetFocus(list);
    // (5, 5) is inside the group but outside the list at (8, 8): the group reports its own
    // activation, yet returns false, and the list loses the focus. At x 300 below, the group is
    // missed too, so the focus goes without an event.
    EXPECT_FALSE(group->OnMouseButton(5, 5, true));
    EXPECT_FALSE(panel->GetFocus());
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{group.Get(), group.Get(), kWidgetActivated}}));

    panel->SetFocus(list);
    EXPECT_FALSE(group->OnMouseButton(300, 5, true));
    EXPECT_FALSE(panel->GetFocus());
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(ConsoleGroupLabelTest, HoverFollowsThePointerAcrossChildren)
{
    auto group = AddGroup();
    auto first = kor::MakeShared<ConsoleLabel>("abc");
    auto second = kor::MakeShared<ConsoleLabel>("abcdef");
    group->AddChild(first);
    group->AddChild(second);
    panel->Draw(0, 0, 0, 0);
    struct Case {
        float x, y;
        bool first, second;
    };
    // The labels cover (8, 8) to (32, 23) and (8, 25) to (56, 40), so (50, 10) is in the group but
    // over neither. The last case goes back to the first label to leave a hover for
    // SetHovered(false) to clear.
    const Case cases[] = {{10, 10, true, false}, {10, 30, false, true}, {50, 10, false, false}, {10, 10, true, false}};
    for (const Case& c : cases) {
        group->OnHover(c.x, c.y);
        EXPECT_EQ(first->IsHovered(), c.first) << c.x << "," << c.y;
        EXPECT_EQ(second->IsHovered(), c.second) << c.x << "," << c.y;
    }
    group->SetHovered(false);
    EXPECT_FALSE(first->IsHovered());
}

TEST_F(ConsoleGroupLabelTest, StateIsSavedAndRestoredByName)
{
    auto group = AddGroup();
    auto matches = kor::MakeShared<ConsoleList>("Matches", Items(5));
    auto other = kor::MakeShared<ConsoleList>("Other", Items(5));
    group->AddChild(matches);
    group->AddChild(other);
    panel->Draw(0, 0, 0, 0);
    matches->OnKeyDown(35);

    ConsoleWidgetState saved;
    group->SaveState(saved);
    ASSERT_EQ(saved.children.size(), 2u);
    EXPECT_EQ(saved.children["Matches"].text, "4");
    EXPECT_EQ(saved.children["Other"].text, "0");

    // "Other" moves to row 2, "Missing" matches no child and is skipped, and "Matches", absent
    // from this state, keeps row 4. The result is true while some child is restored, so it turns
    // false once "Other" is erased.
    ConsoleWidgetState restore;
    restore.children["Other"].text = "2";
    restore.children["Missing"].text = "1";
    EXPECT_TRUE(group->RestoreState(restore));
    EXPECT_EQ(other->GetSelectedIndex(), 2);
    EXPECT_EQ(matches->GetSelectedIndex(), 4);
    restore.children.erase("Other");
    EXPECT_FALSE(group->RestoreState(restore));

    Record(*matches);
    group->Clear();
    EXPECT_TRUE(group->GetChildren().empty());
    // The local pointer keeps the list alive after Clear. Moving from row 4 to row 0 would post a
    // selection change if the callback were still set.
    matches->OnKeyDown(36);
    EXPECT_TRUE(queue.empty()) << "Clear empties the callbacks";
}

TEST_F(ConsoleGroupLabelTest, ALongLabelIsCutAtItsWrapWidth)
{
    // 60 characters need 480 pixels, and at most 43 fit in 350, dots included. The text is cut on
    // a single line instead of wrapping.
    auto label = kor::MakeShared<ConsoleLabel>(std::string(60, 'x'));
    label->SetWrapWidth(350);
    label->SetGrowOnly(true);
    panel->AddWidget(label);
    panel->Draw(0, 0, 0, 0);
    EXPECT_EQ(label->GetWidth(), 350);
    EXPECT_EQ(label->GetHeight(), 15);
    const auto lines = canvas.Of(Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - 3), "...");
    EXPECT_LE(static_cast<std::int32_t>(lines[0].text.size()) * RecordingConsoleCanvas::kAdvance, 350);
    EXPECT_EQ(lines[0].y0, 4 + 15 / 2 - 5 + 2);
}

TEST_F(ConsoleGroupLabelTest, ALabelBrightensUnderThePointer)
{
    auto label = kor::MakeShared<ConsoleLabel>("abc");
    panel->AddWidget(label);
    panel->Draw(0, 0, 0, 0);
    for (bool hovered : {true, false}) {
        canvas.calls.clear();
        label->SetHovered(hovered);
        label->Draw(4, 4);
        const auto lines = canvas.Of(Kind::Line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].colour, hovered ? 0xFFFFFFFFu : 0xE0E0E0FFu);
    }
}

TEST_F(ConsoleGroupLabelTest, AGrowOnlyLabelKeepsItsLargestSize)
{
    for (bool growOnly : {true, false}) {
        auto label = kor::MakeShared<ConsoleLabel>("abcdef");
        label->SetGrowOnly(growOnly);
        panel->AddWidget(label);
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(label->Measure(w, h));
        EXPECT_EQ(w, 48);
        // Two characters need only 16, but a grow-only label holds on to the 48 it had before.
        label->SetName("ab");
        ASSERT_TRUE(label->Measure(w, h));
        EXPECT_EQ(w, growOnly ? 48 : 16);
        EXPECT_EQ(h, 15);
    }
}

}  // namespace
}  // namespace kor::ui
