/*
 * Turns one typed or server-sent line into an action: the line is split into a command word and
 * arguments, which are views into that line, and then runs a command, reads or assigns a "$"
 * variable, or is reported as unknown. Results travel through m_last: a handler or a parsed number
 * leaves its value there, and an assignment then copies it into the named variable. Completion
 * uses the same tokenizer. The masking code instead walks the raw text by offset, so that it can
 * overwrite characters in place, and its hidden-argument test also decides whether a line may go
 * to the unknown-command handler.
 */
#include "console/DevConsole.h"

#include "console/ConsoleArgReader.h"
#include "core/text/Integer.h"

#include <algorithm>
#include <array>

// The interpreter: Execute with the variable forms, the tokenizer, completion, the masking of hidden
// arguments and the built-in commands.
namespace kor {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

// Blanks (space and tab) end a word, while the wider white-space set is only trimmed from the ends
// and skipped before an argument. A line feed in the middle of an unquoted argument therefore
// stays part of it.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsWhiteSpace(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

// Returns a view into text, or an empty view when there is nothing but white space: "cls\r\n"
// gives "cls".
std::string_view TrimWhiteSpace(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::size_t FindBlank(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (IsBlank(text[i]))
            return i;
    }
    return std::string_view::npos;
}

// Returns text.size() when only blanks follow, so the result is a valid substr position but not
// always a valid index.
std::size_t SkipBlanks(std::string_view text, std::size_t from)
{
    while (from < text.size() && IsBlank(text[from]))
        ++from;
    return from;
}

// Commands that take a user name and then a password or PIN: whatever the table holds, their
// arguments after the first are hidden in every echo, their lines are never stored and never go to
// the unknown-command handler (which forwards them to the server).
constexpr std::array<std::string_view, 4> kPasswordCommands = {"directlogin", "dl", "directloginlobby", "dll"};

// The comparison is exact and case-sensitive, on the bare command word.
bool IsPasswordCommand(std::string_view word)
{
    return std::find(kPasswordCommands.begin(), kPasswordCommands.end(), word) != kPasswordCommands.end();
}

// Calls visit(offset, length) for each piece of line between ';' characters, runs of ';' skipped.
template <class Visit>
void ForEachPiece(std::string_view line, Visit visit)
{
    // Offsets are passed rather than views so that a caller can edit a copy of the line at the
    // same place. "a;;b" visits (0, 1) and (3, 1). Quotes have no effect here: a ';' inside them
    // also ends a piece.
    std::size_t start = 0;
    while (start < line.size()) {
        if (line[start] == ';') {
            ++start;
            continue;
        }
        std::size_t end = line.find(';', start);
        if (end == std::string_view::npos)
            end = line.size();
        visit(start, end - start);
        start = end;
    }
}

const char* const kHelpLines[] = {
    "commands - This command",
    "cls - Clear console",
    "displayfps - Toggle FPS and other information",
    "renderer - Print graphics renderer information",
    "getcamerapos - Print location and direction of camera for use in bug reports",
};

}  // namespace

// A command with hidden arguments inside one piece of a line.
struct DevConsole::HiddenCommand {
    std::size_t wordEnd = 0;  // where the readable arguments start, in the piece
    // Counts from wordEnd; 0 hides everything after the command word.
    std::int32_t clearArgCount = 0;
};

// ---- Execute --------------------------------------------------------------------------------------

void DevConsole::Execute(std::string_view text, bool relayFlag, std::string_view source, std::int32_t line,
                         bool addToHistory, LineOrigin origin)
{
    if (text.empty())
        return;
    // Recording comes before tokenizing, so a line whose command word is too long is still offered
    // to the history.
    if (addToHistory)
        RecordHistory(text);
    std::string_view word;
    ConsoleArgs args;
    if (!Tokenize(text, word, args)) {
        Print(kLevelError, "There was an error executing the command");
        return;
    }

    if (origin == LineOrigin::Server) {
        // The server may run only what is marked for it: no variables, nothing forwarded back.
        const ConsoleCommand* command = word.starts_with('$') ? nullptr : FindCommand(word);
        // A command without the flag gives the same message as one that does not exist.
        if (command && (command->flags & ConsoleCommand::kRunsFromServerLine) != 0)
            RunCommand(*command, args);
        else if (!word.empty())
            ReportUnknown(word, {}, -1);
        EndHistoryBrowsing();
        return;
    }

    std::string_view target;
    // A lone "$" is not a variable and goes on as an ordinary command word. The '$' stays part of
    // the name under which the variable is stored.
    if (word.size() > 1 && word[0] == '$') {
        if (args.empty()) {
            if (const ConsoleValue* value = FindVariableValue(word)) {
                // Reading a variable also makes it the last result, so "$x" followed by "$y =
                // $last" copies x into y.
                m_last = *value;
                PrintVar(word, &*m_last);
            } else {
                PrintF(kLevelError, "Var %.*s does not exist", static_cast<int>(word.size()), word.data());
            }
            return;
        }
        // The '=' must stand as an argument of its own. "$x=5" has no blank, so it is one word and
        // is looked up as a variable of that name.
        if (args.size() < 2 || args[0] != "=") {
            PrintF(kLevelError, "Invalid var operation - supported usage is '%.*s' or '%.*s = <lt>command<gt>",
                   static_cast<int>(word.size()), word.data(), static_cast<int>(word.size()), word.data());
            return;
        }
        // The right-hand side becomes the command, and its own arguments move to the front: "$x =
        // foo 1 2" runs foo with {"1", "2"}. The word has to be taken before erase_front shifts
        // the list.
        target = word;
        word = args[1];
        args.erase_front(2);
    }

    // The word is empty for a line of white space and for an assignment from an empty quoted
    // string; both only end history browsing.
    if (!word.empty()) {
        if (const ConsoleCommand* command = FindCommand(word)) {
            RunCommand(*command, args);
        } else if (target.empty()) {
            // The handler gets the whole text, so a line with hidden arguments is kept from it and
            // reported here instead. That report holds only the command word, never the arguments.
            if (m_unknownCommandHandler && !HasHiddenArguments(text))
                m_unknownCommandHandler(text, relayFlag, false);
            else
                ReportUnknown(word, source, line);
            EndHistoryBrowsing();
            return;
        } else {
            AssignLiteral(word);
        }
        // The variable takes whatever last result is present now, and no result removes it. "$x =
        // cls" clears the console, leaves m_last empty and so deletes $x.
        if (!target.empty()) {
            if (m_last)
                SetVariable(target, *m_last);
            else
                RemoveVariable(target);
        }
    }
    EndHistoryBrowsing();
}

void DevConsole::RunCommand(const ConsoleCommand& command, ConsoleArgs& args)
{
    // A copy: the handler may rebuild the command table, which destroys its entry.
    const auto handler = command.handler;
    // RegisterCommand inserts entries with an empty handler, and calling an empty std::function
    // would throw.
    if (handler)
        handler(args);
}

void DevConsole::ReportUnknown(std::string_view word, std::string_view source, std::int32_t line)
{
    std::string message = "Unknown developer command: ";
    message.append(word.data(), word.size());
    // The position is shown only when both parts are known, as in "stdin(0): Unknown developer
    // command: foo". The message is passed as a %s argument so that a '%' in the typed word is not
    // read as a format.
    if (!source.empty() && line != -1)
        PrintF(kLevelError, "%.*s(%d): %s", static_cast<int>(source.size()), source.data(), line, message.c_str());
    else
        Print(kLevelError, message);
}

// Leaves the parsed number in m_last, from where Execute copies it into the variable.
void DevConsole::AssignLiteral(std::string_view word)
{
    // m_last already holds the value to assign.
    if (word == "$last")
        return;
    // The integer form is tried first, and a dot rules it out: "5" becomes a signed integer and
    // "5.0" a float. Text that ParseInteger refuses still gets a try as a float.
    if (word.find('.') == std::string_view::npos) {
        std::int32_t value = 0;
        if (util::ParseInteger(word, value, 10)) {
            // The alternative is chosen by index because that index is the value's stored kind
            // number.
            m_last = ConsoleValue(std::in_place_index<0>, value);
            return;
        }
    }
    float value = 0.0f;
    if (util::ParseFloat(word, value)) {
        m_last = ConsoleValue(std::in_place_index<3>, value);
        return;
    }
    PrintF(kLevelError, "could not parse '%.*s' as an int/float", static_cast<int>(word.size()), word.data());
}

// ---- Tokenize -------------------------------------------------------------------------------------

bool DevConsole::Tokenize(std::string_view line, std::string_view& word, ConsoleArgs& args)
{
    args.clear();
    word = {};
    line = TrimWhiteSpace(line);
    const std::size_t split = FindBlank(line, 0);
    if (split == std::string_view::npos) {
        // The longest accepted word has 127 characters.
        if (line.size() >= kMaxCommandWord)
            return false;
        word = line;
        return true;
    }
    if (split >= kMaxCommandWord)
        return false;
    word = line.substr(0, split);
    std::size_t at = split + 1;
    for (;;) {
        while (at < line.size() && IsWhiteSpace(line[at]))
            ++at;
        if (at >= line.size())
            break;
        const char c = line[at];
        // A quote counts only at the start of an argument: say "a b" gives one argument, a b,
        // while x"a b" splits at the blank. An empty pair of quotes gives an empty argument.
        if (c == '\'' || c == '"') {
            const std::size_t close = line.find(c, at + 1);
            // Without a closing quote, the rest of the line becomes one argument and keeps its
            // opening quote.
            if (close == std::string_view::npos) {
                args.push_back(line.substr(at));
                break;
            }
            args.push_back(line.substr(at + 1, close - at - 1));
            // The next argument may follow a closing quote directly, with no blank between them.
            at = close + 1;
            continue;
        }
        const std::size_t end = FindBlank(line, at);
        if (end == std::string_view::npos) {
            args.push_back(line.substr(at));
            break;
        }
        args.push_back(line.substr(at, end - at));
        at = end;
    }
    return true;
}

// ---- Completion -----------------------------------------------------------------------------------

ConsoleCompletion DevConsole::Complete(std::string_view input, std::int32_t cursor)
{
    ConsoleCompletion result;
    if (input.empty())
        return result;
    std::string_view word;
    ConsoleArgs args;
    // Cleared before tokenizing so that a refused line does not leave the previous line's prefix
    // behind. Empty input returns earlier and keeps it.
    m_completionPrefix.clear();
    if (!Tokenize(input, word, args))
        return result;
    std::string_view rest = input;
    if (word.size() > 1 && word[0] == '$' && args.size() >= 2 && args[0] == "=") {
        // The head runs to where the command word starts, however many blanks surround the '='.
        const auto head = static_cast<std::size_t>(args[1].data() - input.data());
        m_completionPrefix.assign(input.substr(0, head));
        rest = input.substr(head);
        word = args[1];
    }
    // An installed handler takes over completion entirely: the result stays empty, and the third
    // argument tells it that this is a completion request. Input with hidden arguments is dropped
    // rather than handed over.
    if (m_unknownCommandHandler) {
        if (!HasHiddenArguments(input))
            m_unknownCommandHandler(input, false, true);
        return result;
    }
    std::vector<std::string_view> candidates;
    // Names are proposed only while the cursor is within or right after the command word. For "$x
    // = cle" that means a cursor of at most 5 + 3 = 8.
    if (cursor >= 0 && static_cast<std::size_t>(cursor) <= m_completionPrefix.size() + word.size())
        FindCommandsWithPrefix(word, candidates);
    if (candidates.empty())
        return result;
    if (candidates.size() == 1) {
        result.completed = m_completionPrefix + std::string(candidates[0]);
        result.cursor = static_cast<std::int32_t>(result.completed.size());
        return result;
    }
    // The candidates are views, so they are copied into strings the caller can keep.
    result.matches.assign(candidates.begin(), candidates.end());
    constexpr std::size_t kCompared = 50;
    std::size_t common = 0;
    // Finds how many leading characters all the candidates share, stopping at the end of the
    // shortest one.
    for (; common < kCompared; ++common) {
        const std::string_view first = candidates[0];
        const bool agree = std::all_of(candidates.begin(), candidates.end(), [&](std::string_view candidate) {
            return common < candidate.size() && common < first.size() && candidate[common] == first[common];
        });
        if (!agree)
            break;
    }
    if (common == kCompared)
        common = 0;
    // The text is replaced only when the shared part is longer than what was typed. With "clear"
    // and "clearvars" as candidates, "cle" grows to "clear" and the cursor moves to 5; "clear"
    // itself stays as typed, with its cursor, and only the matches are listed.
    if (common > rest.size()) {
        result.completed = m_completionPrefix + std::string(candidates[0].substr(0, common));
        result.cursor = static_cast<std::int32_t>(result.completed.size());
    } else {
        result.completed = m_completionPrefix + std::string(rest);
        result.cursor = cursor;
    }
    return result;
}

// ---- Hidden arguments -----------------------------------------------------------------------------

std::optional<DevConsole::HiddenCommand> DevConsole::FindHiddenCommand(std::string_view piece,
                                                                       bool minLengthReached) const
{
    // The command word, after any leading blanks, or the word after "$name =".
    std::size_t start = SkipBlanks(piece, 0);
    // FindBlank gives npos when the word runs to the end of the piece; the clamp turns that into a
    // usable end.
    std::size_t end = std::min(FindBlank(piece, start), piece.size());
    // For "$x = dl bob pw" the '=' is found at 3, and the word moves from "$x" to "dl" at 5 to 7.
    // Without this step, assigning a command's result would leave its arguments readable.
    if (end - start > 1 && piece[start] == '$') {
        const std::size_t equals = SkipBlanks(piece, end);
        const std::size_t equalsEnd = std::min(FindBlank(piece, equals), piece.size());
        if (piece.substr(equals, equalsEnd - equals) == "=") {
            start = SkipBlanks(piece, equalsEnd);
            end = std::min(FindBlank(piece, start), piece.size());
        }
    }
    const std::string_view word = piece.substr(start, end - start);
    const ConsoleCommand* command = FindCommand(word);
    // A table entry's own count takes precedence, even for the password commands, which also
    // ignore the length shortcut.
    if (command && command->clearArgCount >= 0 && (minLengthReached || IsPasswordCommand(word)))
        return HiddenCommand{end, command->clearArgCount};
    // Reached when a password command is not in the table, or its entry declares no hidden
    // arguments: the user name stays readable and the rest is hidden.
    if (IsPasswordCommand(word))
        return HiddenCommand{end, 1};
    return std::nullopt;
}

std::string DevConsole::MaskHiddenArguments(std::string_view line) const
{
    std::string result(line);
    // A shortcut for ordinary lines: one shorter than the shortest hidden command's name cannot
    // contain that command. It relies on LowerHiddenMinLength having been called for each such
    // command, since the starting value is too large for normal lines to reach.
    const bool minLengthReached =
        m_hiddenMinLength != 0 && line.size() >= static_cast<std::size_t>(m_hiddenMinLength);
    ForEachPiece(line, [&](std::size_t offset, std::size_t length) {
        const std::string_view piece = line.substr(offset, length);
        const std::optional<HiddenCommand> hidden = FindHiddenCommand(piece, minLengthReached);
        if (!hidden)
            return;
        std::size_t at = hidden->wordEnd;
        // Steps over the arguments that stay readable, then everything after them is starred. "dl
        // bob secret" starts at 2, stops at 6 after "bob" and becomes "dl bob ******".
        for (std::int32_t i = 0; i < hidden->clearArgCount && at < piece.size(); ++i) {
            at = SkipBlanks(piece, at);
            while (at < piece.size() && !IsBlank(piece[at]))
                ++at;
        }
        for (; at < piece.size(); ++at) {
            // White space is kept and each other byte is replaced by one '*', so the copy has the
            // length of the line and the offsets of later pieces still hold.
            if (!IsWhiteSpace(piece[at]))
                result[offset + at] = '*';
        }
    });
    return result;
}

bool DevConsole::HasHiddenArguments(std::string_view line) const
{
    bool hidden = false;
    ForEachPiece(line, [&](std::size_t offset, std::size_t length) {
        // Passes true for the length test, so each piece gets the full table lookup whatever the
        // length of the line.
        if (!hidden && FindHiddenCommand(line.substr(offset, length), true))
            hidden = true;
    });
    return hidden;
}

void DevConsole::SplitCommands(std::string_view line, std::vector<std::string>& out)
{
    // Pieces are appended to out untrimmed: "a; b;" adds "a" and " b".
    ForEachPiece(line, [&](std::size_t offset, std::size_t length) { out.emplace_back(line.substr(offset, length)); });
}

void DevConsole::CleanMatchText(std::string& text, bool keepBraced)
{
    auto trim = [](std::string& s) {
        const std::size_t first = s.find_first_not_of(" \t");
        if (first == std::string::npos) {
            s.clear();
            return;
        }
        // The tail goes first so that the index in first is still right for the second erase.
        s.erase(s.find_last_not_of(" \t") + 1);
        s.erase(0, first);
    };
    const std::size_t brace = text.find('{');
    if (brace != std::string::npos) {
        const std::size_t close = text.find('}', brace);
        const std::size_t space = text.find(' ');
        // Keeps the text up to its first space plus what is inside the braces, and drops the rest:
        // "foo {bar} baz" becomes "foo bar". Otherwise everything from the brace on is cut,
        // leaving "foo".
        if (keepBraced && close != std::string::npos && space < brace)
            text = text.substr(0, space + 1) + text.substr(brace + 1, close - brace - 1);
        else
            text.erase(brace);
        trim(text);
    }
    // Runs on the already shortened text. Text with neither '{' nor '<' is left untouched, outer
    // blanks included.
    const std::size_t angle = text.find('<');
    if (angle != std::string::npos) {
        text.erase(angle);
        trim(text);
    }
}

// ---- Built-in commands ----------------------------------------------------------------------------

void DevConsole::PrintHelp(const char* name, ConsoleArgs& args)
{
    // The optional argument is only checked, its value is not used; a failed check ends the
    // command before any help is printed.
    if (!args.empty()) {
        ConsoleArgReader reader(*this, name, args);
        reader.String(0);
        if (!reader.Check())
            return;
    }
    for (const char* line : kHelpLines)
        Print(kLevelInfo, line);
    // Help has no result, so "$x = help" removes $x.
    ClearLast();
}

void DevConsole::RegisterBuiltins()
{
    auto clear = [this](ConsoleArgs&) {
        Clear();
        ClearLast();
    };
    // Both names get their own copy of the same handler.
    RegisterCommand("cls").handler = clear;
    RegisterCommand("clear").handler = clear;
    RegisterCommand("vars").handler = [this](ConsoleArgs&) {
        Print(kLevelInfo, "Stored variables:");
        for (const auto& [name, value] : m_variables)
            PrintVar(name, &value);
        ClearLast();
    };
    RegisterCommand("clearvars").handler = [this](ConsoleArgs&) {
        m_variables.clear();
        ClearLast();
    };
    for (const char* name : {"help", "commands"}) {
        // The reference is good only until the next insertion, so the entry is filled in before
        // the loop registers another name.
        ConsoleCommand& command = RegisterCommand(name);
        // Capturing the bare pointer is enough because the names are string literals, which live
        // as long as the program.
        command.handler = [this, name](ConsoleArgs& args) { PrintHelp(name, args); };
        command.params = {ConsoleParam{"string", true}};
    }
}

}  // namespace kor
