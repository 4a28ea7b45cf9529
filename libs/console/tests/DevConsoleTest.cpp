/*
 * Drives a DevConsole from one thread and checks what comes out in three places: the ring returned
 * by CopyLines, the listeners, and the text collected by the echo sink. The fixture gives each
 * test a fresh console whose setup holds only a string sink, so lines come from the test itself.
 * They are printed directly, or queued and run by Update, and then compared as exact strings.
 * Local listeners are removed before a test returns, because the fixture's console outlives them.
 */
#include "console/DevConsole.h"

#include "console/testing/StringEchoSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

// Records every notification with the listener's own mark, into a log shared by several listeners.
class RecordingListener final : public ConsoleListener {
public:
    // Keeps a reference, so the log must outlive the listener; sharing one log is what makes the
    // order between two listeners visible.
    RecordingListener(std::vector<std::string>& log, std::string mark) : m_log(log), m_mark(std::move(mark)) {}
    void OnLine(const ConsoleLine& line, bool droppedOldest) override
    {
        m_log.push_back(m_mark + " " + std::to_string(line.level) + " " + line.text + (droppedOldest ? " dropped" : ""));
    }
    void OnClear() override { m_log.push_back(m_mark + " clear"); }

private:
    std::vector<std::string>& m_log;
    std::string m_mark;
};

class DevConsoleTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and the console's setup takes m_sink;
    // declaring the console first would read the sink before it exists.
    DevConsoleTest() : m_sink(std::make_shared<testing::StringEchoSink>()), m_console(ConsoleSetup{{}, m_sink, {}}) {}

    std::shared_ptr<testing::StringEchoSink> m_sink;
    DevConsole m_console;
};

TEST_F(DevConsoleTest, RingKeepsTheNewest1024AndReportsTheDrop)
{
    std::vector<std::string> log;
    RecordingListener listener(log, "L");
    m_console.AddListener(&listener);
    for (int i = 1; i <= 1024; ++i)
        m_console.PrintF(0, "line %d", i);
    EXPECT_EQ(m_console.GetLineCount(), 1024u);
    EXPECT_EQ(log.back(), "L 0 line 1024");  // filling the last place drops nothing
    m_console.Print(0, "line 1025");
    EXPECT_EQ(log.back(), "L 0 line 1025 dropped");
    const std::vector<ConsoleLine> lines = m_console.CopyLines();
    ASSERT_EQ(lines.size(), 1024u);
    EXPECT_EQ(lines.front().text, "line 2");
    EXPECT_EQ(lines.back().text, "line 1025");

    m_console.Clear();
    EXPECT_EQ(log.back(), "L clear");
    m_console.Print(4, "after");
    ASSERT_EQ(m_console.CopyLines().size(), 1u);
    EXPECT_EQ(m_console.CopyLines()[0].text, "after");
    EXPECT_EQ(m_console.CopyLines()[0].level, 4);
    m_console.RemoveListener(&listener);
}

TEST_F(DevConsoleTest, LongPrintFIsNotCutAndPrintingASlotsOwnTextKeepsIt)
{
    // With the two brackets the formatted line has 602 characters, so formatting into a smaller
    // fixed buffer would show up as lost text.
    const std::string longText(600, 'x');
    m_console.PrintF(2, "<%s>", longText.c_str());
    EXPECT_EQ(m_console.CopyLines().back().text, "<" + longText + ">");

    // A listener that prints the line it was handed back into the ring.
    class Reprinter final : public ConsoleListener {
    public:
        explicit Reprinter(DevConsole& console) : m_console(console) {}
        void OnLine(const ConsoleLine& line, bool) override
        {
            if (line.level == 1)
                m_seen = line.text;
        }
        void OnClear() override {}
        std::string m_seen;
        DevConsole& m_console;
    } reprinter(m_console);
    m_console.AddListener(&reprinter);
    m_console.Print(1, "same");
    EXPECT_EQ(reprinter.m_seen, "same");
    m_console.RemoveListener(&reprinter);
}

// Every slot is written twice, with lengths around the 16-byte blocks lines are copied in and past
// a slot's inline room; the second text of a slot is shorter or longer than its first.
TEST_F(DevConsoleTest, SlotsRewrittenWithShorterAndLongerLinesHoldExactlyTheNewText)
{
    const std::size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 511, 512, 513, 700};
    const auto textOf = [](std::size_t round, std::size_t i, std::size_t length) {
        std::string text(length, '\0');
        for (std::size_t k = 0; k < length; ++k)
            text[k] = static_cast<char>('a' + (round * 7 + i * 3 + k) % 26);
        return text;
    };
    const std::size_t count = std::size(lengths);
    std::vector<std::string> printed;
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < DevConsole::kMaxLines + 1; ++i) {
            // The second round shifts the lengths, so each slot changes length.
            const std::size_t length = lengths[(i + round * 5) % count];
            printed.push_back(textOf(round, i, length));
            m_sink->text.clear();
            m_console.Print(2, printed.back());
            ASSERT_EQ(m_sink->text, "\033[32m[Console] " + printed.back() + "\033[39m\n") << round << " " << i;
        }
    }
    const std::vector<ConsoleLine> lines = m_console.CopyLines();
    ASSERT_EQ(lines.size(), DevConsole::kMaxLines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].text, printed[printed.size() - lines.size() + i]) << i;
}

TEST_F(DevConsoleTest, ListenersAreToldInAddressOrderOncePerLine)
{
    std::vector<std::string> log;
    // Array elements have rising addresses, so pair[0] is sure to sort before pair[1]. Adding the
    // higher one first shows that the address, not the time of adding, sets the order.
    RecordingListener pair[2] = {{log, "low"}, {log, "high"}};
    m_console.AddListener(&pair[1]);
    m_console.AddListener(&pair[0]);
    m_console.AddListener(&pair[1]);  // present once only
    m_console.Print(2, "x");
    EXPECT_EQ(log, (std::vector<std::string>{"low 2 x", "high 2 x"}));
    m_console.RemoveListener(&pair[0]);
    m_console.RemoveListener(&pair[0]);
    log.clear();
    m_console.Print(2, "y");
    EXPECT_EQ(log, (std::vector<std::string>{"high 2 y"}));
    m_console.RemoveListener(&pair[1]);
}

TEST_F(DevConsoleTest, EchoColoursByLevelAndStripsMarkup)
{
    struct Case {
        std::int32_t level;
        std::string text;
        std::string echoed;
    };
    // Levels 2 and 3 echo green, 4 yellow, 5 and 6 red, 7 not at all, and the other levels tried
    // here without colour. <lt> and <gt> are removed like the other tags, not turned into
    // characters, and a backspace becomes a line break.
    const Case cases[] = {
        {2, "text", "\033[32m[Console] text\033[39m\n"},
        {3, "<col=FF0000FF>red</col>", "\033[32m[Console] red\033[39m\n"},
        {4, "<lt>warn<gt>", "\033[33m[Console] warn\033[39m\n"},
        {5, "bad", "\033[31m[Console] bad\033[39m\n"},
        {6, "use<br>it", "\033[31m[Console] useit\033[39m\n"},
        {0, "plain", "[Console] plain\n"},
        {1, "a\bb", "[Console] a\nb\n"},
        {9, "other", "[Console] other\n"},
        {-1, "negative", "[Console] negative\n"},
        {7, "echo", ""},
        // Longer than one 16-byte block: markup only in the last part, and none at all.
        {2, "0123456789abcdefghij<br>", "\033[32m[Console] 0123456789abcdefghij\033[39m\n"},
        {2, "0123456789abcdefghijklmnopqrstuvwxyz!", "\033[32m[Console] 0123456789abcdefghijklmnopqrstuvwxyz!\033[39m\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        m_sink->text.clear();
        // The sink's flush count runs on over the cases, so only its growth is compared: one for
        // an echoed line, none for level 7.
        const int flushes = m_sink->flushes;
        m_console.Print(c.level, c.text);
        EXPECT_EQ(m_sink->text, c.echoed);
        EXPECT_EQ(m_sink->flushes, flushes + (c.echoed.empty() ? 0 : 1));
    }
}

TEST_F(DevConsoleTest, HistoryKeepsTheNewest128AndBrowsesBothWays)
{
    for (int i = 0; i < 130; ++i)
        m_console.RecordHistory("cmd " + std::to_string(i));
    m_console.RecordHistory("");  // nothing recorded
    const std::vector<std::string> history = m_console.CopyHistory();
    ASSERT_EQ(history.size(), 128u);
    EXPECT_EQ(history.front(), "cmd 2");
    EXPECT_EQ(history.back(), "cmd 129");

    DevConsole three(ConsoleSetup{{}, m_sink, {}});
    EXPECT_EQ(three.HistoryPrevious("pre"), "pre");  // empty history gives the prefix back
    three.ReplaceHistory({"old", "middle", "new"});
    EXPECT_EQ(three.HistoryPrevious(""), "new");
    EXPECT_EQ(three.HistoryPrevious(""), "middle");
    EXPECT_EQ(three.HistoryPrevious(""), "old");
    EXPECT_EQ(three.HistoryPrevious(""), "");  // browsing ends
    EXPECT_EQ(three.HistoryNext(""), "old");  // from not browsing: the oldest
    EXPECT_EQ(three.HistoryNext(""), "middle");
    EXPECT_EQ(three.HistoryNext(""), "new");
    EXPECT_EQ(three.HistoryNext(""), "");

    // Prefix searches look at n - 1 entries around the cursor.
    three.ReplaceHistory({"abc 1", "xyz", "abc 2"});
    EXPECT_EQ(three.HistoryPrevious("abc"), "abc 2");  // not browsing: from the newest backwards
    EXPECT_EQ(three.HistoryPrevious("abc"), "abc 1");
    // From "abc 1" at index 0 the search wraps round to the newest entry; with an empty prefix the
    // same step ended the browsing instead.
    EXPECT_EQ(three.HistoryPrevious("abc"), "abc 2");
    // Neither of the two entries besides the current one matches, so the text passed in comes back
    // unchanged.
    EXPECT_EQ(three.HistoryPrevious("none"), "none");
    three.EndHistoryBrowsing();
    EXPECT_EQ(three.HistoryNext("abc"), "abc 1");
}

TEST_F(DevConsoleTest, QueueTrimsEchoesMaskedAndRunsLinesQueuedWhileRunning)
{
    std::vector<std::string> ran;
    // This handler queues a line while Update is working through the queue; the single Update
    // below has to run that line too, not leave it for a later call.
    m_console.RegisterCommand("first").handler = [&](ConsoleArgs&) {
        ran.push_back("first");
        m_console.QueueCommand("second", "test", 3, false);
    };
    m_console.RegisterCommand("second").handler = [&](ConsoleArgs&) { ran.push_back("second"); };
    std::vector<std::string> log;
    RecordingListener listener(log, "L");
    m_console.AddListener(&listener);
    m_console.QueueCommand(" \tfirst \t", "test", 1, true);
    // The last argument decides on the history: the line above passes true and is recorded
    // trimmed, this one passes false and is not.
    m_console.QueueCommand("directlogin user secret", "test", 2, false);
    m_console.Update(0.02f);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "L 7 first");
    EXPECT_EQ(log[1], "L 7 directlogin user ******");
    EXPECT_EQ(m_console.CopyHistory(), (std::vector<std::string>{"first"}));
    m_console.RemoveListener(&listener);
}

TEST_F(DevConsoleTest, VariablesStaySortedBytewiseShorterFirst)
{
    m_console.SetVariable("$b", ConsoleValue(std::in_place_index<0>, 1));
    m_console.SetVariable("$ab", ConsoleValue(std::in_place_index<0>, 2));
    m_console.SetVariable("$a", ConsoleValue(std::in_place_index<0>, 3));
    m_console.SetVariable("$\xC3", ConsoleValue(std::in_place_index<0>, 4));  // above every ASCII byte
    // Setting an existing name replaces both value and kind: "$a" goes from index 0 to index 4 and
    // stays a single entry.
    m_console.SetVariable("$a", ConsoleValue(std::in_place_index<4>, std::string("text")));
    std::vector<std::string> names;
    for (const auto& [name, value] : m_console.GetVariables())
        names.push_back(name);
    // "$a" comes before "$ab" because it is a prefix of it. The byte 0xC3 must compare as
    // unsigned, since as a negative signed char it would sort first.
    EXPECT_EQ(names, (std::vector<std::string>{"$a", "$ab", "$b", "$\xC3"}));
    EXPECT_EQ(m_console.GetVariable("$a")->index(), 4u);
    EXPECT_FALSE(m_console.GetVariable("a"));  // the '$' is part of the name
}

TEST_F(DevConsoleTest, PrintVarFollowsTheValueTable)
{
    ConsoleVarOpaque coord;
    coord.typeName = "CoordFine";
    coord.count = 3;
    // 4000000000 lies above 2147483647, so it shows that kind 1 prints unsigned. A float prints
    // six decimals, an opaque value only its type name.
    const struct {
        ConsoleValue value;
        const char* line;
    } cases[] = {
        {ConsoleValue(std::in_place_index<0>, -5), "Var $v is -5"},
        {ConsoleValue(std::in_place_index<1>, 4000000000u), "Var $v is 4000000000"},
        {ConsoleValue(std::in_place_index<2>, true), "Var $v is true"},
        {ConsoleValue(std::in_place_index<3>, 1.5f), "Var $v is 1.500000"},
        {ConsoleValue(std::in_place_index<4>, "hi"), "Var $v is hi"},
        {ConsoleValue(coord), "Var $v is a non-printable type (CoordFine)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m_console.PrintVar("$v", &c.value);
        EXPECT_EQ(m_console.CopyLines().back().text, c.line);
        EXPECT_EQ(m_console.CopyLines().back().level, 2);
    }
    const std::size_t count = m_console.GetLineCount();
    // The ring is far from full, where the count would stand still anyway, so an unchanged count
    // proves that a null value prints nothing.
    m_console.PrintVar("$v", nullptr);
    EXPECT_EQ(m_console.GetLineCount(), count);
}

}  // namespace
}  // namespace kor
