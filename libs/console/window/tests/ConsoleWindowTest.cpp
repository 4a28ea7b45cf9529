/*
 * Drives a console window through keys, characters, pointer events and swipes, and checks the
 * input line, the console behind it and the recorded drawing calls. The fixture supplies clock,
 * held keys, clipboard and main-thread queue as plain members, so a test changes a member and the
 * window sees it at its next query. Work the window posts stays in the queue until the test runs
 * it, which lets a test look at the state before and after. Expected pixels follow from the canvas
 * size of 800 by 600 and its fixed font. The save and touch tests build windows of their own.
 */
#include "console/window/ConsoleWindow.h"

#include "console/CommandUsage.h"
#include "console/DevConsole.h"
#include "console/testing/StringEchoSink.h"
#include "console/window/testing/RecordingConsoleCanvas.h"
#include "hal/platform/Clipboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace kor::ui {
namespace {

using Kind = RecordingConsoleCanvas::Kind;

constexpr std::int32_t kTab = 9, kEnter = 13, kEscape = 27, kCtrl = 17, kUp = 38, kBackspace = 8;

// Makes a new sink on each call, so two consoles never share one.
ConsoleSetup QuietSetup()
{
    ConsoleSetup setup;
    setup.echoSink = std::make_shared<testing::StringEchoSink>();
    return setup;
}

class ConsoleWindowTest : public ::testing::Test {
protected:
    // The functions capture the fixture and read its members when called, not now, so held and now
    // can change after the window is built.
    ConsoleWindowEnv Env()
    {
        ConsoleWindowEnv env;
        env.isKeyHeld = [this](std::int32_t key) { return held.count(key) != 0; };
        env.nowMs = [this] { return now; };
        env.clipboard = [this] { return &clipboard; };
        // Only stores the task. Nothing runs until RunTasks, just as input code must wait for the
        // main thread.
        env.postToMainThread = [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
        // Every query reports a new frame, beginning with 2.
        env.frameNumber = [this] { return ++frame; };
        env.isButtonHeld = [] { return false; };
        return env;
    }
    // Runs what input posted for the main thread, in order.
    void RunTasks()
    {
        // The queue is swapped out first because a task may post another one; that one waits for
        // the next RunTasks instead of changing the vector being walked.
        std::vector<std::function<void()>> run;
        run.swap(tasks);
        for (auto& task : run)
            task();
    }
    // "fps" and Tab in the open console: the pop-up of the two fps commands, the first selected.
    void CompleteFps()
    {
        // The two names share "fps_" and nothing longer, so completion extends the line to that
        // and lists both. One has a parameter and the other an example, which gives them different
        // descriptions.
        ConsoleCommand& info = console.RegisterCommand("fps_info");
        info.handler = [](ConsoleArgs&) {};
        info.params = {{"int", true}};
        info.paramNames = {"seconds"};
        ConsoleCommand& reset = console.RegisterCommand("fps_reset");
        reset.handler = [](ConsoleArgs&) {};
        reset.example = "fps_reset";
        Open();
        Type("fps");
        // The key only leaves a request; RunCompletion below carries it out.
        window.OnKey(kTab);
        window.OnKeyUp(kTab);
        window.RunCompletion();
    }
    // The drawn line whose text is text.
    std::optional<RecordingConsoleCanvas::Call> DrawnLine(const std::vector<RecordingConsoleCanvas::Call>& calls,
                                                         std::string_view text) const
    {
        // Compares the text as it was passed to the canvas, tags included, and returns a copy of
        // the first hit.
        for (const auto& call : calls)
            if (call.kind == Kind::Line && call.text == text)
                return call;
        return std::nullopt;
    }
    // Opens the console and releases the key that opened it, so the next character is typed.
    void Open()
    {
        // Toggle leaves the window set to drop one character. Without the key release below,
        // Type("fps") would arrive as "ps".
        window.Toggle();
        window.OnKeyUp(7331);
    }
    void Type(std::string_view text)
    {
        // The cast keeps bytes above 127 from turning negative where char is signed.
        for (char c : text)
            window.OnChar(static_cast<unsigned char>(c));
    }
    void Ctrl(std::int32_t key)
    {
        // The window asks for Ctrl through isKeyHeld, so it must be in the set while OnKey runs
        // and out of it before the next key.
        held.insert(kCtrl);
        window.OnKey(key);
        held.erase(kCtrl);
    }
    std::vector<std::string> Output() const
    {
        std::vector<std::string> out;
        for (const ConsoleLine& line : console.CopyLines())
            out.push_back(line.text);
        return out;
    }
    std::vector<RecordingConsoleCanvas::Call> Frame()
    {
        // Old calls are removed first, so both the returned copy and canvas.Of show this frame
        // alone.
        canvas.calls.clear();
        window.Draw(0);
        return canvas.calls;
    }

    DevConsole console{QuietSetup()};
    RecordingConsoleCanvas canvas;
    hal::MemoryClipboard clipboard;
    std::set<std::int32_t> held;
    // Milliseconds. The clock stands still until a test adds to it, so timed effects can be
    // checked at exact moments.
    std::uint64_t now = 10000;
    std::vector<std::function<void()>> tasks;
    std::uint64_t frame = 1;
    // Declared last: its constructor is handed the console, the canvas and functions that use the
    // members above, so those must be built before it and destroyed after it.
    ConsoleWindow window{console, canvas, nullptr, Env()};
};

// ---- Drawing ----------------------------------------------------------------------------------

TEST_F(ConsoleWindowTest, DrawsBandPromptTitleAndLevelColours)
{
    window.SetTitle("<col=ffffff>World 1");
    // The index is the print level. Levels 1 and 2 carry the same tag, but only level 1 is
    // expected to be drawn with markup, so the tag of level 2 must come out as literal text.
    const char* texts[] = {"zero", "<col=ffff80>one", "<col=ffff80>two", "three", "four", "five", "six", "seven"};
    for (std::int32_t level = 0; level < 8; ++level)
        console.Print(level, texts[level]);
    EXPECT_TRUE(Frame().empty()) << "a closed console draws nothing";
    Open();
    Frame();

    const auto quads = canvas.Of(Kind::Quad);
    ASSERT_GE(quads.size(), 3u);
    // Band 30 % of 600 = 180; separator at 180 - 12 - 6.
    EXPECT_EQ(quads[0].x1, 800);
    EXPECT_EQ(quads[0].y1, 180);
    EXPECT_EQ(quads[0].colour, 0x332277C4u);
    EXPECT_EQ(quads[1].y0, 162);
    EXPECT_EQ(quads[1].colour, 0xBBBBBBFFu);
    EXPECT_EQ(quads[2].y0, 180);
    EXPECT_EQ(quads[2].colour, 0x999999FFu);

    const auto lines = canvas.Of(Kind::Line);
    ASSERT_GE(lines.size(), 2u);
    // The title is drawn right-aligned, so x0 798 is its right edge, 2 pixels inside the 800-pixel
    // screen. Its top, 165, is 3 below the separator.
    EXPECT_EQ(lines[0].text, "<col=ffffff>World 1");
    EXPECT_EQ(lines[0].align, ConsoleCanvas::Align::Right);
    EXPECT_EQ(lines[0].x0, 798);
    EXPECT_EQ(lines[0].y0, 165);
    EXPECT_TRUE(lines[0].markup);
    EXPECT_EQ(lines[1].text, "->");
    EXPECT_EQ(lines[1].x0, 4);
    EXPECT_EQ(lines[1].colour, 0x808080FFu);

    // Newest first; every line is 10 high, the newest ends at the separator.
    const auto boxes = canvas.Of(Kind::Box);
    ASSERT_EQ(boxes.size(), 8u);
    for (std::int32_t level = 0; level < 8; ++level) {
        SCOPED_TRACE(level);
        // Level 7 was printed last and is drawn first, so level 0 sits at index 7.
        const auto& box = boxes[static_cast<std::size_t>(7 - level)];
        EXPECT_EQ(box.text, texts[level]);
        EXPECT_EQ(box.colour, ConsoleWindow::kLevelColours[level]);
        EXPECT_EQ(box.markup, level == 1 || level == 3 || level == 6);
        EXPECT_EQ(box.x0, 4);
        // The newest line starts at 162 - 10 = 152 and each older one 10 higher, which puts level
        // 0 at 82.
        EXPECT_EQ(box.y0, 152 - (7 - level) * 10);
        EXPECT_EQ(box.clip.right, 780) << "the output is clipped left of the scroll bar";
    }
    // The loop above compares drawn colours with the window's own table, so a changed table would
    // pass there. These written-out values pin the table itself.
    const std::uint32_t expectedColours[] = {0x808080FF, 0xE0E0E0FF, 0xA0FFA0FF, 0xA0FFA0FF,
                                             0xC0C040FF, 0xFF6060FF, 0xFF6060FF, 0xC0C0A0FF};
    EXPECT_TRUE(std::equal(std::begin(expectedColours), std::end(expectedColours),
                           std::begin(ConsoleWindow::kLevelColours)));
    EXPECT_FALSE(canvas.clip.IsSet()) << "the clip is put back";
}

TEST_F(ConsoleWindowTest, ScrollLimitsPagesAndOnlyVisibleLinesAreDrawn)
{
    Open();
    Frame();
    console.Print(0, "one");
    // One line of 10 pixels gives 10 + 12 - 180 + 6, which is negative, so the limit is held at 0.
    EXPECT_EQ(window.MaxScroll(), 0);
    window.ScrollPage(false);
    EXPECT_EQ(window.GetScroll(), 0);
    for (int i = 1; i < 30; ++i)
        console.Print(0, "line " + std::to_string(i));
    // Content 300; max = 300 + 12 - 180 + 6; page = 180 - 12 - 6.
    EXPECT_EQ(window.MaxScroll(), 138);
    // A page is 162, more than the 138 there is to scroll, so a single page reaches the limit and
    // a single page back is held at 0.
    window.ScrollPage(false);
    EXPECT_EQ(window.GetScroll(), 138);
    window.ScrollPage(true);
    EXPECT_EQ(window.GetScroll(), 0);

    const auto calls = Frame();
    EXPECT_EQ(canvas.Of(Kind::Box).size(), 17u) << "lines 13 to 29 reach into the area";
    // Scroll bar: thumb length 162 * 162 / 299, offset (300 - 162) * (162 - 87) / (300 - 162).
    const auto quads = canvas.Of(Kind::Quad);
    // The length 26244 / 299 is cut to 87. With scroll 0 the thumb rests at the bottom of its
    // track, from 162 - 87 = 75 to 162.
    auto thumb = std::find_if(quads.begin(), quads.end(), [](const auto& q) { return q.colour == 0x404080C4u; });
    ASSERT_NE(thumb, quads.end());
    EXPECT_EQ(thumb->x0, 784);
    EXPECT_EQ(thumb->y0, 75);
    EXPECT_EQ(thumb->y1, 162);

    // At the largest scroll the oldest line's top sits at the area's top.
    window.ScrollPage(false);
    Frame();
    const auto boxes = canvas.Of(Kind::Box);
    ASSERT_FALSE(boxes.empty());
    // Boxes come newest first, so the last one is the oldest line.
    EXPECT_EQ(boxes.back().text, "one");
    EXPECT_EQ(boxes.back().y0, 0);

    // The scroll still stands at 138 here, so the 0 below shows that clearing resets it.
    console.Clear();
    EXPECT_EQ(window.GetScroll(), 0);
    Frame();
    EXPECT_TRUE(canvas.Of(Kind::Box).empty());
}

TEST_F(ConsoleWindowTest, FullRingLowersEveryTopAndWidthChangeRebuilds)
{
    Open();
    Frame();
    // 98 bytes of 8 pixels overflow the 780-pixel wrap width: two lines, 22 high.
    console.Print(0, std::string(98, 'w'));
    // Together with the long line this makes 1024 lines, the most that are kept.
    for (int i = 1; i < 1024; ++i)
        console.Print(0, "x");
    EXPECT_EQ(window.GetContentHeight(), 22 + 1023 * 10);
    EXPECT_EQ(window.GetLayoutTop(1), 22);
    // The 1025th line pushes out the oldest, which was 22 high. Every remaining top must drop by
    // 22, or the first would not start at 0.
    console.Print(0, "newest");
    EXPECT_EQ(window.GetLayoutCount(), 1024u);
    EXPECT_EQ(window.GetLayoutTop(0), 0);
    EXPECT_EQ(window.GetLayoutTop(1023), 1023 * 10);
    EXPECT_EQ(window.GetContentHeight(), 1024 * 10);

    console.Clear();
    console.Print(0, std::string(98, 'w'));
    EXPECT_EQ(window.GetContentHeight(), 22);
    // The text is 784 pixels wide and fits on one line at this width, so its height falls from 22
    // to 10 once a frame has been drawn.
    canvas.width = 1000;
    EXPECT_EQ(window.GetContentHeight(), 22) << "measured again only when a frame sees the new width";
    Frame();
    EXPECT_EQ(window.GetContentHeight(), 10);
}

TEST_F(ConsoleWindowTest, ColumnsAndMissingFont)
{
    Open();
    // Byte 8 separates columns. The empty piece between two separators takes no column, so "b"
    // starts at the second half, 4 + 390 = 394, rather than at a third.
    console.Print(0, "a\b\bb");
    console.Print(0, "\b\b");
    Frame();
    const auto lines = canvas.Of(Kind::Line);
    std::vector<std::pair<std::string, std::int32_t>> columns;
    // The prompt is recorded as a Line too, so the columns are picked out by their text.
    for (const auto& line : lines)
        if (line.text == "a" || line.text == "b")
            columns.emplace_back(line.text, line.x0);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].second, 4);
    EXPECT_EQ(columns[1].second, 4 + 780 / 2);
    EXPECT_TRUE(canvas.Of(Kind::Box).empty()) << "a line of only byte 8 draws nothing";

    // Opened before the font arrived: the state is saved, nothing is drawn, the next key is typed.
    window.Toggle();
    canvas.hasFont = false;
    window.Toggle();
    EXPECT_TRUE(window.IsOpen());
    EXPECT_TRUE(Frame().empty());
}

// ---- Input ------------------------------------------------------------------------------------

TEST_F(ConsoleWindowTest, FirstCharacterAfterOpeningIsDropped)
{
    // No key release follows, so the "x" is swallowed and only "y" is typed.
    window.Toggle();
    Type("xy");
    EXPECT_EQ(window.GetInputLine(), "y");
    // Closing keeps the typed line: the "y" is still there after the window opens again.
    window.Toggle();
    EXPECT_FALSE(window.OnChar('q')) << "a closed console leaves characters to the game";
    window.Toggle();
    // Releasing any key, not just the one that opened the console, ends the wait, so the "z" below
    // is kept.
    window.OnKeyUp(65);
    Type("z");
    EXPECT_EQ(window.GetInputLine(), "yz");
    // Characters 129-191 are kept as UTF-8; others outside the typable ranges are dropped.
    window.OnChar(0xB0);
    window.OnChar(0x2603);
    window.OnChar(7);
    // 0xB0 is 176, inside the accepted range, and becomes the two bytes C2 B0. 0x2603 and 7 leave
    // no trace.
    EXPECT_EQ(window.GetInputLine(), "yz\xC2\xB0");
}

TEST_F(ConsoleWindowTest, SubmitSplitsAtSemicolonsAndRecordsTheLineOnce)
{
    std::vector<std::string> ran;
    console.RegisterCommand("a").handler = [&](ConsoleArgs&) { ran.push_back("a"); };
    console.RegisterCommand("b").handler = [&](ConsoleArgs&) { ran.push_back("b"); };
    Open();
    // The empty part between the semicolons queues nothing, so two commands wait rather than
    // three.
    Type("a;;b");
    EXPECT_TRUE(window.OnKey(kEnter));
    EXPECT_EQ(window.GetInputLine(), "");
    EXPECT_EQ(console.GetQueuedCount(), 2u);
    // Enter only queues; the handlers run in this update.
    console.Update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{"a;;b"}));
    window.OnKey(kEnter);
    EXPECT_EQ(console.GetQueuedCount(), 0u) << "an empty line does nothing";
}

TEST_F(ConsoleWindowTest, MultiLinePasteWaitsForEnter)
{
    Open();
    Type("kept");
    // Windows line ends, a blank line and a final line end: only the three lines with text are to
    // be counted.
    clipboard.SetText("one\r\ntwo\r\n\r\nthree\r\n");
    Ctrl(86);
    EXPECT_EQ(window.GetPendingPasteCount(), 3u);
    EXPECT_EQ(console.GetQueuedCount(), 0u) << "nothing runs before the user confirms";
    EXPECT_EQ(window.GetInputLine(), "kept");
    Frame();
    bool noticeShown = false;
    // rfind with position 0 tests whether the text starts with the phrase, so the rest of the
    // notice may change freely.
    for (const auto& line : canvas.Of(Kind::Line))
        noticeShown |= line.text.rfind("3 pasted lines", 0) == 0;
    EXPECT_TRUE(noticeShown);

    // While a paste waits, Enter confirms it and does not submit "kept".
    window.OnKey(kEnter);
    EXPECT_EQ(console.GetQueuedCount(), 3u);
    console.Update(0.0f);
    // Each pasted line is echoed and then reports its own error, numbered by its place in the
    // paste from 1.
    EXPECT_EQ(Output(), (std::vector<std::string>{"one", "Clipboard(1): Unknown developer command: one", "two",
                                                  "Clipboard(2): Unknown developer command: two", "three",
                                                  "Clipboard(3): Unknown developer command: three"}));
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(window.GetInputLine(), "kept");

    // Escape drops a waiting paste; a single line is inserted at the cursor.
    Ctrl(86);
    // Escape drops the paste but not the typed line, so the next Enter submits "kept".
    window.OnKey(kEscape);
    EXPECT_EQ(window.GetPendingPasteCount(), 0u);
    window.OnKey(kEnter);
    console.Update(0.0f);
    EXPECT_EQ(console.CopyHistory().back(), "kept");
    // One final line end does not make a paste multi-line: the text goes straight into the input
    // line without it.
    clipboard.SetText("single\n");
    Ctrl(86);
    EXPECT_EQ(window.GetInputLine(), "single");
}

TEST_F(ConsoleWindowTest, HistoryHighlightsTheTypedPrefixAndEscapeRestores)
{
    console.RecordHistory("status");
    console.RecordHistory("stop");
    // The newest entry does not begin with "st", so the first Up must pass over it to "stop".
    console.RecordHistory("other");
    Open();
    Type("st");
    window.OnKey(kUp);
    EXPECT_EQ(window.GetInputLine(), "stop");
    // The highlight covers the 2 bytes that were typed, not the part the history filled in.
    EXPECT_EQ(window.GetHighlightLength(), 2);
    window.OnKey(kUp);
    EXPECT_EQ(window.GetInputLine(), "status");
    window.OnKey(kEscape);
    EXPECT_EQ(window.GetInputLine(), "st");
    EXPECT_EQ(window.GetHighlightLength(), 0);
}

TEST_F(ConsoleWindowTest, TabRequestsCompletionWithoutTyping)
{
    console.RegisterCommand("alpha").handler = [](ConsoleArgs&) {};
    console.RegisterCommand("beta1").handler = [](ConsoleArgs&) {};
    console.RegisterCommand("beta2").handler = [](ConsoleArgs&) {};
    Open();
    Type("alp");
    window.OnKey(kTab);
    // Tab reaches the window as a key and again as a character. The second must not end up in the
    // line.
    window.OnChar('\t');
    EXPECT_TRUE(window.IsCompletionRequested());
    EXPECT_EQ(window.GetInputLine(), "alp");
    EXPECT_TRUE(window.RunCompletion());
    // The first run used up the request, so there is nothing left to do.
    EXPECT_FALSE(window.RunCompletion());
    EXPECT_EQ(window.GetInputLine(), "alpha");

    // Empties the line, so "be" is completed on its own and not as "alphabe".
    window.OnKey(kEscape);
    Type("be");
    window.OnKey(kTab);
    window.OnKeyUp(kTab);
    // Compared with the count after completion, so lines printed earlier do not matter.
    const std::size_t printed = Output().size();
    window.RunCompletion();
    EXPECT_EQ(window.GetMatches(), (std::vector<std::string>{"beta1", "beta2"}));
    EXPECT_EQ(Output().size(), printed) << "matches go to the pop-up, not the output";
}

// ---- Completion pop-up ------------------------------------------------------------------------

TEST_F(ConsoleWindowTest, TabShowsThePopUpWithDescriptionsAndEnterTakesTheMatch)
{
    CompleteFps();
    ASSERT_TRUE(window.HasMatches());
    EXPECT_EQ(window.GetInputLine(), "fps_");
    EXPECT_EQ(window.GetMatches(), (std::vector<std::string>{"fps_info", "fps_reset"}));
    // Checked against the shared describing function, so its wording can change without breaking
    // this test; the next check makes sure the parameter name is in it.
    EXPECT_EQ(window.GetMatchDescription(), DescribeConsoleCommand(console, "fps_info"));
    EXPECT_NE(window.GetMatchDescription().find("seconds"), std::string::npos);

    // Directly above the separator (y 162 in a 180-pixel band), its left edge under the input text.
    const auto calls = Frame();
    const auto info = DrawnLine(calls, "fps_info");
    ASSERT_TRUE(info);
    ASSERT_TRUE(DrawnLine(calls, "fps_reset"));
    ASSERT_TRUE(DrawnLine(calls, "Matches"));
    EXPECT_LT(info->y0, 162);
    const auto background = std::find_if(calls.begin(), calls.end(), [](const auto& c) {
        return c.kind == Kind::Quad && c.colour == 0x303030FFu;
    });
    ASSERT_NE(background, calls.end());
    // 24 is where the input text begins, right of the prompt; the background ends 2 pixels above
    // the separator.
    EXPECT_EQ(background->x0, 24);
    EXPECT_EQ(background->y1, 162 - 2);

    EXPECT_TRUE(window.OnKey(40));
    EXPECT_EQ(window.GetSelectedMatch(), 1);
    EXPECT_EQ(window.GetInputLine(), "fps_") << "Down moves the list, not the history";
    // The selection moves at once, but the description of the new match is worked out in a posted
    // task and is only right after this call.
    RunTasks();
    EXPECT_EQ(window.GetMatchDescription(), DescribeConsoleCommand(console, "fps_reset"));

    // With the pop-up open, Enter puts the selected name and a space into the line and closes the
    // list.
    EXPECT_TRUE(window.OnKey(kEnter));
    EXPECT_EQ(window.GetInputLine(), "fps_reset ");
    EXPECT_FALSE(window.HasMatches());
    EXPECT_TRUE(console.CopyHistory().empty()) << "Enter took the match and ran nothing";
}

TEST_F(ConsoleWindowTest, EscapeClosesThePopUpAndItsPendingClickIsDropped)
{
    CompleteFps();
    const auto calls = Frame();
    const auto reset = DrawnLine(calls, "fps_reset");
    ASSERT_TRUE(reset);
    // Four pixels in from the left and top of the text lands inside the row, not on its edge.
    const float x = static_cast<float>(reset->x0 + 4);
    const float y = static_cast<float>(reset->y0 + 4);
    // Press and release select the row at once, but taking the match is posted. That leaves room
    // for Escape to close the pop-up before the task runs.
    EXPECT_TRUE(window.OnMouseDown(x, y));
    EXPECT_TRUE(window.OnMouseUp(x, y));
    EXPECT_EQ(window.GetSelectedMatch(), 1);
    EXPECT_TRUE(window.OnKey(kEscape));
    EXPECT_FALSE(window.HasMatches());
    RunTasks();
    EXPECT_EQ(window.GetInputLine(), "fps_") << "the click came after the pop-up had closed";

    // The same click with the pop-up still open takes the match.
    window.OnKey(kTab);
    // The line is still "fps_", so the same two rows come back and the earlier x and y hit
    // fps_reset again.
    window.RunCompletion();
    Frame();
    window.OnMouseDown(x, y);
    window.OnMouseUp(x, y);
    RunTasks();
    EXPECT_EQ(window.GetInputLine(), "fps_reset ");
    EXPECT_FALSE(window.HasMatches());
}

TEST_F(ConsoleWindowTest, ThePopUpTakesTheWheelAndHoverOverItsRows)
{
    CompleteFps();
    const auto calls = Frame();
    const auto reset = DrawnLine(calls, "fps_reset");
    ASSERT_TRUE(reset);
    EXPECT_TRUE(window.OnHover(static_cast<float>(reset->x0 + 4), static_cast<float>(reset->y0 + 4)));
    EXPECT_EQ(window.GetSelectedMatch(), 1);
    EXPECT_TRUE(window.OnWheel(static_cast<float>(reset->x0 + 4), static_cast<float>(reset->y0 + 4), 0, 1));
    EXPECT_EQ(window.GetScroll(), 0) << "the pop-up took the turn";
    Type("x");
    EXPECT_EQ(window.GetInputLine(), "fps_x") << "characters still reach the line";
    window.Toggle();
    EXPECT_FALSE(window.HasMatches()) << "closing the console drops the pop-up";
}

TEST_F(ConsoleWindowTest, ServerMatchesFillTheLineOrThePopUp)
{
    console.RegisterCommand("local_cmd").handler = [](ConsoleArgs&) {};
    Open();
    Type("rem");
    // An entry is a name, a colon and a description. A single match goes into the line with a
    // space after it and opens no pop-up.
    window.ShowServerMatches(nullptr, false, 1, {"remote_cmd: does remote things"});
    EXPECT_EQ(window.GetInputLine(), "remote_cmd ");
    EXPECT_FALSE(window.HasMatches());

    window.SetLine("re", false);
    // The server found 12 but sent 2, so with a label the description gives both numbers. An entry
    // without a colon is a name alone.
    window.ShowServerMatches("label", false, 12, {"remote_one: first", "remote_two"});
    ASSERT_TRUE(window.HasMatches());
    EXPECT_EQ(window.GetInputLine(), "remote_") << "the common beginning";
    EXPECT_EQ(window.GetMatches(), (std::vector<std::string>{"remote_one", "remote_two"}));
    EXPECT_EQ(window.GetMatchDescription(), "<col=ffff80>12</col> matches, <col=ff8080>2 sent");

    window.SetLine("zz", false);
    window.ShowServerMatches(nullptr, false, 0, {});
    EXPECT_FALSE(window.HasMatches());
    EXPECT_EQ(window.GetInputLine(), "zz");

    // Without a label the descriptions the server sent follow the selection.
    window.SetLine("o", false);
    // The server's list is taken as sent: "two" stays although it does not begin with the typed
    // "o".
    window.ShowServerMatches(nullptr, false, 2, {"one: the first", "two: the second"});
    ASSERT_TRUE(window.HasMatches());
    EXPECT_EQ(window.GetMatches(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(window.GetMatchDescription(), "the first");
    window.OnKey(40);
    RunTasks();
    EXPECT_EQ(window.GetMatchDescription(), "the second");

    // An empty query adds every local name.
    window.SetLine("", false);
    // Even a single server match opens the list here, since the local names join it. The names are
    // searched for one by one because the console may know others.
    window.ShowServerMatches(nullptr, false, 1, {"one: the first"});
    const auto all = window.GetMatches();
    EXPECT_NE(std::find(all.begin(), all.end(), "local_cmd"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "one"), all.end());
}

TEST_F(ConsoleWindowTest, CtrlCOnEmptyLineCopiesOutputAndFlashes)
{
    console.Print(3, "<col=ff0000>red");
    console.Print(0, "plain");
    Open();
    Ctrl(67);
    // The copy runs from newest to oldest, ends each line with a line feed and leaves out the
    // colour tag.
    EXPECT_EQ(clipboard.m_text, "plain\nred\n");
    Frame();
    EXPECT_EQ(canvas.Of(Kind::Quad)[0].colour, 0xFFFFFFC4u);
    // The flash is white at the copy, a blend after 200 ms and gone after 400 ms.
    now += 200;
    Frame();
    const std::uint32_t mid = canvas.Of(Kind::Quad)[0].colour;
    EXPECT_NE(mid, 0xFFFFFFC4u);
    EXPECT_NE(mid, 0x332277C4u);
    now += 200;
    Frame();
    EXPECT_EQ(canvas.Of(Kind::Quad)[0].colour, 0x332277C4u);

    // With text and no selection, Ctrl+C leaves the clipboard alone.
    Type("abc");
    // The number of writes is compared rather than the text, so that writing the same text again
    // would be noticed too.
    const int sets = clipboard.m_setCount;
    Ctrl(67);
    EXPECT_EQ(clipboard.m_setCount, sets);
}

TEST_F(ConsoleWindowTest, WheelAndMouseOverTheBand)
{
    Open();
    Frame();
    for (int i = 0; i < 30; ++i)
        console.Print(0, "line");
    EXPECT_FALSE(window.OnWheel(10, 181, 0, 1)) << "a notch below the band is the game's";
    // One notch scrolls 25 pixels. Three notches back would lead to -50 and are held at 0.
    EXPECT_TRUE(window.OnWheel(10, 100, 0, 1));
    EXPECT_EQ(window.GetScroll(), 25);
    EXPECT_TRUE(window.OnWheel(10, 100, 0, -3));
    EXPECT_EQ(window.GetScroll(), 0);

    // Dragging in the output area resizes the band; releasing below it is not consumed.
    EXPECT_TRUE(window.OnMouseDown(10, 50));
    // The pointer moved down 30 pixels, so the band grows from 180 to 210.
    EXPECT_TRUE(window.OnMouseMove(10, 80));
    EXPECT_EQ(window.GetHeight(), 210);
    // Far above the screen the height stops at its minimum of 36.
    EXPECT_TRUE(window.OnMouseMove(10, -500));
    EXPECT_EQ(window.GetHeight(), 2 * 12 + 12);
    // The release is not consumed this far down, yet it ends the drag: the next move, well inside
    // the screen, is refused.
    EXPECT_FALSE(window.OnMouseUp(10, 300));
    EXPECT_FALSE(window.OnMouseMove(10, 90));
    EXPECT_FALSE(window.OnMouseDown(10, 500));

    // A click in the input line moves the cursor to the byte under the pointer.
    Type("abcdef");
    Frame();
    // The band is now 36 high with its separator at 36 - 12 - 6 = 18, so y 30 is in the input
    // line. The pointer is 17 pixels into the text, (17 + 4) / 8 = 2, and Backspace then removes
    // the "b".
    EXPECT_TRUE(window.OnMouseDown(24 + 2 * 8 + 1, 30));
    window.WithEditor([](LineEditor& editor) { EXPECT_EQ(editor.GetCursor(), 2); });
    window.OnKey(kBackspace);
    EXPECT_EQ(window.GetInputLine(), "acdef");
}

}  // namespace
}  // namespace kor::ui

namespace kor::ui {
namespace {

// Notes which thread asked for a save and writes nothing. The list has no lock, so a test must
// join its other threads before reading it.
class SaveCountingConsole final : public DevConsole {
public:
    SaveCountingConsole() : DevConsole(QuietSetup()) {}
    bool SaveState() override
    {
        savedOn.push_back(std::this_thread::get_id());
        return true;
    }
    std::vector<std::thread::id> savedOn;
};

TEST(ConsoleWindowSaveTest, ClosingSavesOnTheCallingMainThreadAndTheKeyCodeNeverSaves)
{
    SaveCountingConsole console;
    RecordingConsoleCanvas canvas;
    ConsoleWindow window(console, canvas, nullptr);
    window.Toggle();
    std::thread input([&] { EXPECT_TRUE(window.OnKey(7331)); });
    // The join comes before the checks, so reading the list cannot race with the input thread.
    input.join();
    EXPECT_TRUE(window.IsOpen()) << "the router toggles on the main thread, not the handler";
    EXPECT_TRUE(console.savedOn.empty());
    // This toggle closes the window and brings the one expected save; opening it had brought none.
    window.Toggle();
    ASSERT_EQ(console.savedOn.size(), 1u);
    EXPECT_EQ(console.savedOn[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace kor::ui

namespace kor::ui {
namespace {

// Sets only the fields these tests vary; the rest of the record keeps its defaults.
hal::SwipeRecord Swipe(float y, std::int32_t direction, std::int32_t fingers)
{
    hal::SwipeRecord swipe;
    swipe.start.y = y;
    swipe.direction = direction;
    swipe.fingerCount = fingers;
    return swipe;
}

TEST_F(ConsoleWindowTest, TouchAndSwipes)
{
    std::vector<std::function<void()>> posted;
    ConsoleWindowEnv env = Env();
    // Replaces the fixture's queue with a local one, so the posted tasks can be counted and run
    // one at a time.
    env.postToMainThread = [&](std::function<void()> task) { posted.push_back(std::move(task)); };
    console.RecordHistory("older");
    console.RecordHistory("newer");
    {
        ConsoleWindow touched(console, canvas, nullptr, env);
        EXPECT_FALSE(touched.OnSwipe(Swipe(50, hal::kSwipeUp, 1))) << "a closed console leaves swipes to the game";
        // Three fingers upwards toggle the console from anywhere, even at y 500 while it is
        // closed; swipes with fewer fingers count only over the open band.
        EXPECT_TRUE(touched.OnSwipe(Swipe(500, hal::kSwipeUp, 3)));
        EXPECT_FALSE(touched.IsOpen()) << "the toggle waits for the main thread";
        ASSERT_EQ(posted.size(), 1u);
        posted[0]();
        EXPECT_TRUE(touched.IsOpen());

        EXPECT_TRUE(touched.OnSwipe(Swipe(50, hal::kSwipeUp, 1)));
        // One finger upwards acts like the Up key and brings the newest history entry.
        EXPECT_EQ(touched.GetInputLine(), "newer");
        EXPECT_TRUE(touched.OnSwipe(Swipe(50, hal::kSwipeLeft, 1)));
        EXPECT_FALSE(touched.OnSwipe(Swipe(500, hal::kSwipeUp, 1))) << "below the band";
        // Two fingers to the right act like Tab: they leave a request for completion and do not
        // run it.
        EXPECT_TRUE(touched.OnSwipe(Swipe(50, hal::kSwipeRight, 2)));
        EXPECT_TRUE(touched.IsCompletionRequested());

        EXPECT_FALSE(touched.OnTouchDown(1, 10, 50)) << "only the first touch acts as the mouse";
        EXPECT_TRUE(touched.OnTouchDown(0, 10, 50));
        // The first touch drags like the mouse: 20 pixels down turn 180 into 200.
        EXPECT_TRUE(touched.OnTouchMove(0, 10, 70));
        EXPECT_EQ(touched.GetHeight(), 200);
        EXPECT_TRUE(touched.OnTouchUp(0, 10, 70));
    }
}

}  // namespace
}  // namespace kor::ui
