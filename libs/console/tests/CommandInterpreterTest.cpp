/*
 * Tests a DevConsole by running command lines through it and checking what they leave behind:
 * printed lines and their levels, the last result, variables, history and forwarded text. The
 * fixture registers two commands, one that records its arguments and one that turns an integer
 * argument into the last result. Further tests call the tokenizer, argument parsers, command
 * registry, completion, masking and text clean-up directly. The console is built anew for each
 * test, but within a test the steps share its state, so their order matters.
 */
#include "console/ConsoleArgReader.h"
#include "console/DevConsole.h"

#include "console/testing/StringEchoSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

// Holds the console and the arguments that "cmd" last received. The echo goes to a string sink, so
// the tests write nothing to standard output.
class InterpreterTest : public ::testing::Test {
protected:
    InterpreterTest() : m_console(ConsoleSetup{{}, std::make_shared<testing::StringEchoSink>(), {}})
    {
        ConsoleCommand& cmd = m_console.RegisterCommand("cmd");
        // Copies the arguments into strings that outlast the line. Clearing the last result is
        // what lets "$x = cmd" remove $x in VariableForms.
        cmd.handler = [this](ConsoleArgs& args) {
            m_args.assign(args.begin(), args.end());
            m_console.ClearLast();
        };
        ConsoleCommand& getint = m_console.RegisterCommand("getint");
        getint.handler = [this](ConsoleArgs& args) {
            ConsoleArgReader reader(m_console, "getint", args);
            const std::int32_t value = reader.Int(0);
            // The result is set only if the argument parsed; otherwise the failed check prints the
            // usage text that UsageTextOfBadArguments compares.
            if (reader.Check())
                m_console.SetLast(ConsoleValue(std::in_place_index<0>, value));
        };
        getint.params = {ConsoleParam{"int", false}};
        getint.paramNames = {"id"};
    }

    // Gives the newest line's text, or an empty string when nothing has been printed.
    std::string LastLine() const
    {
        const auto lines = m_console.CopyLines();
        return lines.empty() ? std::string() : lines.back().text;
    }
    // Returns -1 for an empty console, which no test here expects as a level.
    std::int32_t LastLevel() const
    {
        const auto lines = m_console.CopyLines();
        return lines.empty() ? -1 : lines.back().level;
    }
    // Runs a line with no relay and no history entry. The empty source and -1 leave out the
    // "stdin(0): " kind of prefix.
    void Run(std::string_view line) { m_console.Execute(line, false, {}, -1, false); }

    DevConsole m_console;
    std::vector<std::string> m_args;
};

// A quoted part becomes one argument without its quotes, and its closing quote ends the argument,
// so 'a'b gives a and b. A quote that is never closed, or that stands inside a word, stays as an
// ordinary character.
TEST_F(InterpreterTest, TokenizerSplitsWordsAndQuotes)
{
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"cmd 'a b' c", {"a b", "c"}},
        {"cmd \"abc\"", {"abc"}},
        {"cmd 'abc", {"'abc"}},
        {"cmd a\"b c", {"a\"b", "c"}},
        {"  cmd   x  \t y \n", {"x", "y"}},
        {"cmd 'a'b", {"a", "b"}},
        {"cmd", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A leftover value shows that the handler ran: without it the case with no arguments would
        // pass even if "cmd" was never called.
        m_args = {"stale"};
        Run(c.line);
        EXPECT_EQ(m_args, c.args);
    }
    std::string_view word;
    ConsoleArgs args;
    // The command word may have at most 127 characters; at 128 tokenizing fails, with or without
    // arguments after it.
    EXPECT_FALSE(DevConsole::Tokenize(std::string(128, 'w'), word, args));
    EXPECT_FALSE(DevConsole::Tokenize(std::string(128, 'w') + " arg", word, args));
    EXPECT_TRUE(DevConsole::Tokenize(std::string(127, 'w') + " arg", word, args));
    EXPECT_EQ(word.size(), 127u);
}

// The tokenizer's refusal of a word this long reaches the user as one general error line at level
// 5.
TEST_F(InterpreterTest, CommandWordOf128CharactersIsAnError)
{
    Run(std::string(128, 'w'));
    EXPECT_EQ(LastLine(), "There was an error executing the command");
    EXPECT_EQ(LastLevel(), 5);
}

TEST_F(InterpreterTest, BlankLineIsRecordedAndDoesNothingElse)
{
    // The last argument, true here, asks for the line to be put in the history, which happens even
    // though there is no command to run.
    m_console.Execute("   ", false, "stdin", 0, true);
    EXPECT_EQ(m_console.GetLineCount(), 0u);
    EXPECT_EQ(m_console.CopyHistory(), (std::vector<std::string>{"   "}));
}

TEST_F(InterpreterTest, VariableForms)
{
    struct Step {
        const char* line;
        const char* printed;  // the last line afterwards ("" when nothing new is printed)
        std::optional<ConsoleValue> x;  // $x afterwards
    };
    // The steps run in order on one console, so each starts from the variables and last result
    // that the earlier ones left. For example, "$x = abc" stores 7 after getint 7, but near the
    // end, after cmd has cleared the last result, the same line stores nothing. "$x = help"
    // removes $x because help leaves no result, and 12abc is read as 12 from its leading digits.
    const Step steps[] = {
        {"$x = 12abc", "", ConsoleValue(std::in_place_index<0>, 12)},
        {"$x = 1.5", "", ConsoleValue(std::in_place_index<3>, 1.5f)},
        {"$x = getint 7", "", ConsoleValue(std::in_place_index<0>, 7)},
        // Parse error, then the last result (7 from getint) is stored.
        {"$x = abc", "could not parse 'abc' as an int/float", ConsoleValue(std::in_place_index<0>, 7)},
        {"$x = help", "getcamerapos - Print location and direction of camera for use in bug reports", std::nullopt},
        {"$x = 12", "", ConsoleValue(std::in_place_index<0>, 12)},
        {"$x", "Var $x is 12", ConsoleValue(std::in_place_index<0>, 12)},
        {"$y = $last", "", ConsoleValue(std::in_place_index<0>, 12)},
        {"$x =", "Invalid var operation - supported usage is '$x' or '$x = <lt>command<gt>", ConsoleValue(std::in_place_index<0>, 12)},
        {"$x 5", "Invalid var operation - supported usage is '$x' or '$x = <lt>command<gt>", ConsoleValue(std::in_place_index<0>, 12)},
        {"$nope", "Var $nope does not exist", ConsoleValue(std::in_place_index<0>, 12)},
        {"$x = cmd", "", std::nullopt},  // a command that clears the last result removes $x
        {"$x = abc", "could not parse 'abc' as an int/float", std::nullopt},  // no last result: stays removed
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const std::size_t before = m_console.GetLineCount();
        Run(step.line);
        if (*step.printed) {
            EXPECT_EQ(LastLine(), step.printed);
        } else {
            // The last line's text can't show that nothing was printed, as it would still be an
            // older step's line; the count can.
            EXPECT_EQ(m_console.GetLineCount(), before);
        }
        EXPECT_EQ(m_console.GetVariable("$x"), step.x);
    }
    // $y took the value that $last had at that moment, so it still holds 12 after later steps
    // changed the last result and removed $x.
    EXPECT_EQ(m_console.GetVariable("$y"), ConsoleValue(std::in_place_index<0>, 12));
    // Showing a variable prints at level 2 and leaves its value as the last result.
    Run("$x = 3");
    Run("$x");
    EXPECT_EQ(m_console.GetLast(), ConsoleValue(std::in_place_index<0>, 3));
    EXPECT_EQ(LastLevel(), 2);
}

TEST_F(InterpreterTest, UnknownCommandsAndTheHandler)
{
    // A source name and line number are put before the message. The call below has neither, and
    // its message names only the command word, not the argument bar.
    m_console.Execute("foo", false, "stdin", 0, false);
    EXPECT_EQ(LastLine(), "stdin(0): Unknown developer command: foo");
    EXPECT_EQ(LastLevel(), 5);
    m_console.Execute("foo bar", false, {}, -1, false);
    EXPECT_EQ(LastLine(), "Unknown developer command: foo");

    std::vector<std::string> forwarded;
    // Once set, the handler gets the whole unknown line in place of the error message. The two
    // flags are recorded as suffixes so that one comparison covers text and flags.
    m_console.SetUnknownCommandHandler([&](std::string_view text, bool relay, bool completion) {
        forwarded.push_back(std::string(text) + (relay ? " relay" : "") + (completion ? " complete" : ""));
    });
    const std::size_t lines = m_console.GetLineCount();
    m_console.Execute("foo bar", true, {}, -1, false);
    // Lines with a password never go to the handler, registered or not.
    m_console.Execute("directlogin user secret", false, {}, -1, false);
    // The command word here is the whole of "x;dll", yet the password check looks behind the
    // semicolon and finds dll, so the line is kept from the handler.
    m_console.Execute("x;dll user secret", false, {}, -1, false);
    EXPECT_EQ(forwarded, (std::vector<std::string>{"foo bar relay"}));
    // Three lines ran: the forwarded one prints nothing and the two with passwords print one error
    // each. The errors show the command word without the arguments, so no password appears in
    // them.
    EXPECT_EQ(m_console.GetLineCount(), lines + 2);
    EXPECT_EQ(LastLine(), "Unknown developer command: x;dll");
}

// For a line of server origin, only a command flagged kRunsFromServerLine runs.
TEST_F(InterpreterTest, ServerLinesRunOnlyCommandsMarkedForThem)
{
    int marked = 0;
    ConsoleCommand& command = m_console.RegisterCommand("servercmd");
    command.handler = [&](ConsoleArgs&) { ++marked; };
    command.flags = ConsoleCommand::kRunsFromServerLine;
    std::vector<std::string> forwarded;
    m_console.SetUnknownCommandHandler([&](std::string_view text, bool, bool) { forwarded.emplace_back(text); });

    m_console.Execute("servercmd", false, {}, -1, false, LineOrigin::Server);
    EXPECT_EQ(marked, 1);
    // Covers a registered command without the flag, an unknown word, an assignment and a built-in.
    // All are answered as errors at level 5, and even the unknown word is not passed to the
    // handler.
    for (const char* line : {"cmd a", "unknownword", "$x = 5", "clearvars"}) {
        SCOPED_TRACE(line);
        m_args.clear();
        m_console.Execute(line, false, {}, -1, false, LineOrigin::Server);
        EXPECT_TRUE(m_args.empty());
        EXPECT_EQ(LastLevel(), 5);
    }
    EXPECT_EQ(LastLine(), "Unknown developer command: clearvars");
    EXPECT_TRUE(forwarded.empty());
    // The refused assignment must not have created the variable either.
    EXPECT_FALSE(m_console.GetVariable("$x"));
}

// In ConsoleValue, index 0 holds an int, 3 a float and 4 a string. Parsing reads leading decimal
// digits, so 12abc gives 12 and 0x10 gives 0 without an error, while abc has no digits and fails.
// A variable stands for its value only if that is a number; $s holds text and is reported by its
// name.
TEST_F(InterpreterTest, TypedIntArguments)
{
    m_console.SetVariable("$n", ConsoleValue(std::in_place_index<0>, 7));
    m_console.SetVariable("$s", ConsoleValue(std::in_place_index<4>, std::string("text")));
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"0x10", true, 0}, {"-5", true, -5}, {"12abc", true, 12}, {"abc", false, 0}, {"$n", true, 7}, {"$s", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleArgs args;
        args.push_back(c.text);
        // Made anew for each case, so its size tells whether this one argument failed.
        ConsoleArgErrors errors;
        EXPECT_EQ(ParseConsoleInt(m_console, args, 0, errors), c.value);
        ASSERT_EQ(errors.size(), c.ok ? 0u : 1u);
        if (!c.ok) {
            EXPECT_EQ(errors[0].expected, "int");
            EXPECT_EQ(errors[0].received, c.text);
            EXPECT_EQ(errors[0].argIndex, 0);
        }
    }
}

// A string argument may be plain text or a variable that holds a string. An int variable and an
// index past the end both give an empty string and add an error.
TEST_F(InterpreterTest, TypedStringArguments)
{
    m_console.SetVariable("$s", ConsoleValue(std::in_place_index<4>, std::string("from var")));
    m_console.SetVariable("$n", ConsoleValue(std::in_place_index<0>, 1));
    ConsoleArgs args;
    args.push_back("plain");
    args.push_back("$s");
    args.push_back("$n");
    ConsoleArgErrors errors;
    EXPECT_EQ(ParseConsoleString(m_console, args, 0, errors), "plain");
    EXPECT_EQ(ParseConsoleString(m_console, args, 1, errors), "from var");
    EXPECT_EQ(ParseConsoleString(m_console, args, 2, errors), "");
    // The arguments have indexes 0 to 2, so 3 is missing; its error carries kConsoleNullArg in
    // place of received text.
    EXPECT_EQ(ParseConsoleString(m_console, args, 3, errors), "");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].received, "$n");
    EXPECT_EQ(errors[1].received, kConsoleNullArg);
    EXPECT_EQ(errors[1].argIndex, 3);

    // A view of a variable's text outlives a body that changes the variable.
    ConsoleArgReader reader(m_console, "cmd", args);
    const std::string_view view = reader.StringView(1);
    m_console.SetVariable("$s", ConsoleValue(std::in_place_index<4>, std::string("changed and much longer")));
    EXPECT_EQ(view, "from var");
    EXPECT_TRUE(reader.Check());
}

// The usage text lists the errors and then the command's form. A missing argument is shown as
// null, and the line has level 6.
TEST_F(InterpreterTest, UsageTextOfBadArguments)
{
    Run("getint");
    EXPECT_EQ(LastLine(), "Could not execute 'getint':<br><col=CCCCCCFF>- arg 0 (id): </col>expected 'int' but received "
                          "'<lt>null<gt>'<br><col=CCCCCCFF>- usage: <col=CCCCCCFF>'<col=33CC55FF>getint<col=448866FF> "
                          "<lt>id (int)<gt></col><col=CCCCCCFF>' </col>");
    EXPECT_EQ(LastLevel(), 6);

    ConsoleCommand& two = m_console.RegisterCommand("two");
    // The second parameter is optional and so shown in square brackets. The third has an empty
    // type and is left out of the usage line.
    two.params = {ConsoleParam{"int", false}, ConsoleParam{"string", true}, ConsoleParam{"", false}};
    // Names only the first parameter: the usage shows "id (int)" for it but the bare type for the
    // second, and the error for argument 1 has no name in brackets.
    two.paramNames = {"id"};
    two.example = "two 5 x";
    // An error with nothing received is printed as a message of its own, without the "expected ...
    // but received" wording.
    const ConsoleArgError errors[] = {{"int", "q", 0}, {"free message", "", 1}};
    m_console.PrintUsage("two", errors, 2);
    EXPECT_EQ(LastLine(), "Could not execute 'two':<br><col=CCCCCCFF>- arg 0 (id): </col>expected 'int' but received 'q'"
                          "<br><col=CCCCCCFF>- arg 1: </col>free message<br><col=CCCCCCFF>- usage: <col=CCCCCCFF>'"
                          "<col=33CC55FF>two<col=448866FF> <lt>id (int)<gt> [<lt>string<gt>]</col><col=CCCCCCFF>' </col>"
                          "<col=CCCCCCFF>for example: '<col=33CC55FF>two 5 x<col=CCCCCCFF>'</col>");

    ConsoleCommand& bare = m_console.RegisterCommand("bare");
    bare.params = {ConsoleParam{"", false}};
    // With no errors given only the usage part is printed, and a command whose one parameter has
    // an empty type shows just its name.
    m_console.PrintUsage("bare", nullptr, 0);
    EXPECT_EQ(LastLine(), "Could not execute 'bare':<br><col=CCCCCCFF>- usage: <col=CCCCCCFF>'<col=33CC55FF>bare"
                          "<col=448866FF></col><col=CCCCCCFF>' </col>");
}

TEST_F(InterpreterTest, BuiltIns)
{
    Run("$a = 1");
    Run("$b = 2.5");
    Run("vars");
    auto lines = m_console.CopyLines();
    // The two assignments print nothing, so all three lines come from vars: its heading and one
    // line for each variable.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Stored variables:");
    EXPECT_EQ(lines[1].text, "Var $a is 1");
    EXPECT_EQ(lines[2].text, "Var $b is 2.500000");
    // The assignments before it do not show through: after vars there is no last result.
    EXPECT_FALSE(m_console.GetLast());

    for (const char* line : {"help", "help anything", "commands", "commands x y"}) {
        SCOPED_TRACE(line);
        // Empties the console so that the count of five covers this command's lines alone;
        // arguments after help or commands do not change the list.
        m_console.Clear();
        Run(line);
        lines = m_console.CopyLines();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0].text, "commands - This command");
        EXPECT_EQ(lines[1].text, "cls - Clear console");
        EXPECT_EQ(lines[2].text, "displayfps - Toggle FPS and other information");  // named though absent
        EXPECT_EQ(lines[3].text, "renderer - Print graphics renderer information");
        EXPECT_EQ(lines[4].text, "getcamerapos - Print location and direction of camera for use in bug reports");
        EXPECT_EQ(lines[4].level, 2);
    }
    Run("$n = 5");
    m_console.Clear();
    // The optional string argument is still checked when it is given: $n holds an int, so the
    // usage text is printed instead of the list.
    Run("commands $n");  // a variable that holds no string
    EXPECT_EQ(LastLine(), "Could not execute 'commands':<br><col=CCCCCCFF>- arg 0: </col>expected 'string' but received "
                          "'$n'<br><col=CCCCCCFF>- usage: <col=CCCCCCFF>'<col=33CC55FF>commands<col=448866FF> "
                          "[<lt>string<gt>]</col><col=CCCCCCFF>' </col>");

    Run("$x = 5");
    Run("clearvars");
    EXPECT_TRUE(m_console.GetVariables().empty());
    Run("cls");
    EXPECT_EQ(m_console.GetLineCount(), 0u);
    Run("$x = 5");
    Run("clear");
    // No last result is left after clear, even though an assignment ran just before it.
    EXPECT_FALSE(m_console.GetLast());
}

TEST_F(InterpreterTest, RegistryIsSortedAndFindsPrefixes)
{
    // Registered out of order on purpose: fps_reset comes before fps_info here, but the searches
    // below must return them sorted.
    for (const char* name : {"fps_reset", "fps_info", "fpsx_other", "zeta"})
        m_console.RegisterCommand(name).handler = [](ConsoleArgs&) {};
    std::vector<std::string_view> out;
    m_console.FindCommandsWithPrefix("fps_", out);
    EXPECT_EQ(out, (std::vector<std::string_view>{"fps_info", "fps_reset"}));
    out.clear();
    m_console.FindCommandsWithPrefix("fps", out);
    // The shorter prefix also takes in fpsx_other, which comes last because the underscore sorts
    // before x.
    EXPECT_EQ(out, (std::vector<std::string_view>{"fps_info", "fps_reset", "fpsx_other"}));
    out.clear();
    m_console.FindCommandsWithPrefix("", out);
    EXPECT_EQ(out.size(), 6u + 6u);  // the six built-ins, cmd, getint and the four above
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    out.clear();
    // A prefix longer than the name it starts with matches nothing.
    m_console.FindCommandsWithPrefix("zetazeta", out);
    EXPECT_TRUE(out.empty());

    // Registering an existing name reuses its entry.
    m_console.RegisterCommand("zeta").clearArgCount = 0;
    EXPECT_EQ(m_console.FindCommand("zeta")->clearArgCount, 0);
    // Finding a command needs the full name; a prefix of zeta is not enough.
    EXPECT_FALSE(m_console.FindCommand("zet"));

    EXPECT_EQ(m_console.GetHiddenMinLength(), DevConsole::kNoHiddenCommands);
    m_console.LowerHiddenMinLength("directlogin");
    // The minimum is the length of the shortest hidden command word so far: 11 for directlogin,
    // then 2 for dl. The 16 characters of directloginlobby cannot raise it again.
    EXPECT_EQ(m_console.GetHiddenMinLength(), 11);
    m_console.LowerHiddenMinLength("dl");
    EXPECT_EQ(m_console.GetHiddenMinLength(), 2);
    m_console.LowerHiddenMinLength("directloginlobby");
    EXPECT_EQ(m_console.GetHiddenMinLength(), 2);

    // The reset also sets the minimum back and drops the registered commands, while the built-ins
    // such as help can still be found.
    m_console.ResetCommands();
    EXPECT_EQ(m_console.GetHiddenMinLength(), DevConsole::kNoHiddenCommands);
    EXPECT_FALSE(m_console.FindCommand("zeta"));
    EXPECT_TRUE(m_console.FindCommand("help"));
}

TEST_F(InterpreterTest, CompletionOfWordsAndAssignments)
{
    m_console.RegisterCommand("fps_info");
    m_console.RegisterCommand("fps_reset");
    m_console.RegisterCommand("single_name");

    // Two commands match, so the word grows only to their common start, fps_, and both are listed.
    ConsoleCompletion result = m_console.Complete("fps", 3);
    EXPECT_EQ(result.completed, "fps_");
    EXPECT_EQ(result.cursor, 4);
    EXPECT_EQ(result.matches, (std::vector<std::string>{"fps_info", "fps_reset"}));

    // Nothing is added here, so the cursor stays at 2. In the cases around it the cursor moves on
    // by as many characters as the text grew, such as from 3 to 4 above.
    result = m_console.Complete("fps_", 2);
    EXPECT_EQ(result.completed, "fps_");
    EXPECT_EQ(result.cursor, 2);
    EXPECT_EQ(result.matches.size(), 2u);

    // A single match is completed in full and leaves the list of matches empty.
    result = m_console.Complete("sing", 4);
    EXPECT_EQ(result.completed, "single_name");
    EXPECT_EQ(result.cursor, 11);
    EXPECT_TRUE(result.matches.empty());

    // After an assignment the command word is completed and the part before it is kept exactly,
    // spaces included. In the wider form below that part is 9 characters long, so the cursor goes
    // from 11 to 13.
    result = m_console.Complete("$x = fp", 7);
    EXPECT_EQ(result.completed, "$x = fps_");
    EXPECT_EQ(result.cursor, 9);
    result = m_console.Complete("$x   =   fp", 11);
    EXPECT_EQ(result.completed, "$x   =   fps_");
    EXPECT_EQ(result.cursor, 13);
    EXPECT_EQ(m_console.GetCompletionPrefix(), "$x   =   ");

    EXPECT_TRUE(m_console.Complete("fps x", 5).completed.empty());  // cursor past the word
    EXPECT_TRUE(m_console.Complete("nothing", 7).completed.empty());
    EXPECT_TRUE(m_console.Complete("", 0).completed.empty());

    std::vector<std::string> asked;
    m_console.SetUnknownCommandHandler([&](std::string_view text, bool, bool completion) {
        asked.push_back(std::string(text) + (completion ? " complete" : ""));
    });
    // With a handler set, the text is passed on for completion and the direct result is empty,
    // although fps has matches in this console.
    result = m_console.Complete("fps", 3);
    EXPECT_TRUE(result.completed.empty());
    EXPECT_TRUE(result.matches.empty());
    m_console.Complete("dl user pass", 2);  // never sent on
    EXPECT_EQ(asked, (std::vector<std::string>{"fps complete"}));
}

// Masking puts one star for each character of a hidden argument and leaves the rest of the line,
// spacing included, as it was. It finds the command after semicolons and after an assignment, and
// needs the whole word, so directlogins is not masked.
TEST_F(InterpreterTest, MaskingOfHiddenArguments)
{
    // Password commands are masked whether registered or not.
    EXPECT_EQ(m_console.MaskHiddenArguments("x;;directlogin user secret"), "x;;directlogin user ******");
    EXPECT_EQ(m_console.MaskHiddenArguments("dl  user\tpw;cmd a"), "dl  user\t**;cmd a");
    EXPECT_EQ(m_console.MaskHiddenArguments("x; dll user pw"), "x; dll user **");
    EXPECT_EQ(m_console.MaskHiddenArguments("$v = directloginlobby u pw"), "$v = directloginlobby u **");
    EXPECT_EQ(m_console.MaskHiddenArguments("directlogin user secret\n"), "directlogin user ******\n");
    // The first argument of this command stays readable, so a line with nothing after it is
    // unchanged.
    EXPECT_EQ(m_console.MaskHiddenArguments("directlogin user"), "directlogin user");
    EXPECT_EQ(m_console.MaskHiddenArguments("directlogins user secret"), "directlogins user secret");

    ConsoleCommand& pin = m_console.RegisterCommand("pin");
    // Counts the leading arguments that stay readable: 0 hides the pin itself, while 1 for
    // directlogin below keeps the user name.
    pin.clearArgCount = 0;
    // Registered without lowering the hidden length: lines shorter than it stay as they are.
    EXPECT_EQ(m_console.MaskHiddenArguments("pin 1234"), "pin 1234");
    // Lowers the minimum to 3, the length of pin, so the same line is now long enough to be looked
    // at.
    m_console.LowerHiddenMinLength("pin");
    EXPECT_EQ(m_console.MaskHiddenArguments("pin 1234"), "pin ****");
    ConsoleCommand& login = m_console.RegisterCommand("directlogin");
    login.clearArgCount = 1;
    m_console.LowerHiddenMinLength("directlogin");
    EXPECT_EQ(m_console.MaskHiddenArguments("x;;directlogin user secret"), "x;;directlogin user ******");

    EXPECT_TRUE(m_console.HasHiddenArguments("cmd;pin 1"));
    // The command word alone counts, even with no arguments to hide. PersistentConsole::SaveState
    // uses this check to keep such lines out of the stored history.
    EXPECT_TRUE(m_console.HasHiddenArguments("dl"));
    EXPECT_FALSE(m_console.HasHiddenArguments("cmd a;getint 5"));

    std::vector<std::string> pieces;
    DevConsole::SplitCommands(";;a b;; c;", pieces);
    // Empty pieces between semicolons are dropped, but one of spaces around text is not trimmed: "
    // c" keeps its space.
    EXPECT_EQ(pieces, (std::vector<std::string>{"a b", " c"}));
}

// Text is cut at an angle bracket, and at a brace unless keepBraced is set, in which case the
// braces go and their content stays. The spaces before a cut are removed, but text without a cut
// keeps its outer spaces. With keepBraced, a brace at the very start gives an empty text, and one
// that is never closed cuts the text there.
TEST_F(InterpreterTest, CleanMatchText)
{
    const struct {
        const char* in;
        bool keepBraced;
        const char* out;
    } cases[] = {
        {"tele {x y z} <lt>coords<gt>", true, "tele x y z"},
        {"tele {x y z} rest", false, "tele"},
        {"{x} tele", true, ""},
        {"cmd <desc>", false, "cmd"},
        {"  plain  ", false, "  plain  "},
        {"cmd {open", true, "cmd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        DevConsole::CleanMatchText(text, c.keepBraced);
        EXPECT_EQ(text, c.out);
    }
}

}  // namespace
}  // namespace kor
