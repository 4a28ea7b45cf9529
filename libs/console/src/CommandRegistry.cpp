/*
 * Keeps the console's commands in one vector sorted by name, so lookup, registration and prefix
 * search all start from the same binary search. An insertion goes in at the position that search
 * returns, which keeps the order the next search relies on. Argument errors end here too: they
 * become one marked-up line, followed by the command's usage text, printed at the usage level. The
 * table takes no lock of its own.
 */
#include "console/CommandUsage.h"
#include "console/DevConsole.h"

#include "core/text/String.h"

#include <algorithm>

// The command table: registration, lookup, prefix search and the usage text of argument errors.
namespace kor {

// Returns the insertion point, which may be the end or an entry with another name, so callers
// compare the name before using it.
std::vector<DevConsole::CommandEntry>::const_iterator DevConsole::LowerBound(std::string_view name) const
{
    // std::string_view compares as unsigned bytes, the shorter name first on a common prefix.
    return std::lower_bound(m_commands.begin(), m_commands.end(), name,
                            [](const CommandEntry& entry, std::string_view key) { return std::string_view(entry.name) < key; });
}

// A name that is already present gives back its existing command unchanged, for the caller to fill
// or overwrite. The reference points into the vector: a later registration can shift or reallocate
// the entries, so finish with it before registering another command.
ConsoleCommand& DevConsole::RegisterCommand(std::string_view name)
{
    const auto at = LowerBound(name);
    if (at != m_commands.end() && at->name == name)
        return m_commands[static_cast<std::size_t>(at - m_commands.begin())].command;
    return m_commands.insert(at, CommandEntry{std::string(name), ConsoleCommand{}})->command;
}

const ConsoleCommand* DevConsole::FindCommand(std::string_view name) const
{
    const auto at = LowerBound(name);
    return at != m_commands.end() && at->name == name ? &at->command : nullptr;
}

// Appends to out without clearing it. The views point at the names in the table and go stale once
// the table changes. An empty prefix matches every command.
void DevConsole::FindCommandsWithPrefix(std::string_view prefix, std::vector<std::string_view>& out) const
{
    // The table is sorted, so the matches form one run starting at the prefix's lower bound.
    for (auto at = LowerBound(prefix); at != m_commands.end() && std::string_view(at->name).starts_with(prefix); ++at)
        out.push_back(at->name);
    // Sorts the whole of out, including whatever the caller had put there before the call.
    std::sort(out.begin(), out.end());
}

void DevConsole::LowerHiddenMinLength(std::string_view name)
{
    // Keeps the shortest length seen: from 8, a name of 5 characters lowers it to 5 and one of 12
    // then leaves it at 5.
    m_hiddenMinLength = std::min<std::int32_t>(m_hiddenMinLength, static_cast<std::int32_t>(name.size()));
}

void DevConsole::ResetCommands()
{
    m_commands.clear();
    m_hiddenMinLength = kNoHiddenCommands;
    m_unknownCommandHandler = nullptr;
    // Must come after the clear, which would otherwise drop the commands it registers.
    RegisterBuiltins();
}

std::string DescribeConsoleCommand(const DevConsole& console, std::string_view name)
{
    const ConsoleCommand* command = console.FindCommand(name);
    std::string detail;
    // An unknown command, or one with neither parameters nor an example, gives an empty string,
    // which PrintUsage takes as nothing to add.
    if (command && (!command->params.empty() || command->example)) {
        detail += "usage: <col=CCCCCCFF>'<col=33CC55FF>";
        if (!command->params.empty()) {
            text::AppendFormat(detail, "%.*s<col=448866FF>", static_cast<int>(name.size()), name.data());
            for (std::size_t i = 0; i < command->params.size(); ++i) {
                // The name list may be shorter than the parameter list or hold nulls; both count
                // as unnamed.
                const char* paramName = i < command->paramNames.size() && command->paramNames[i] ? command->paramNames[i] : "";
                const char* type = command->params[i].typeName ? command->params[i].typeName : "";
                if (*paramName == '\0' && *type == '\0')
                    continue;
                const bool optional = command->params[i].optional;
                // An optional parameter gets square brackets: count of type int shows as count
                // (int) inside them, and without a name only the type is shown.
                if (*paramName == '\0')
                    text::AppendFormat(detail, optional ? " %s[<lt>%s<gt>]" : " %s<lt>%s<gt>", paramName, type);
                else
                    text::AppendFormat(detail, optional ? " [<lt>%s (%s)<gt>]" : " <lt>%s (%s)<gt>", paramName, type);
            }
            detail += "</col>";
        }
        detail += "<col=CCCCCCFF>' </col>";
        if (command->example)
            text::AppendFormat(detail, "<col=CCCCCCFF>for example: '<col=33CC55FF>%s<col=CCCCCCFF>'</col>",
                               command->example);
    }
    return detail;
}

void DevConsole::PrintUsage(const char* name, const ConsoleArgError* errors, std::size_t count)
{
    const ConsoleCommand* command = FindCommand(name);
    std::string detail;
    detail.reserve(kLineInlineChars);
    for (std::size_t e = 0; e < count; ++e) {
        const ConsoleArgError& error = errors[e];
        const int expectedLength = static_cast<int>(error.expected.size());
        const int receivedLength = static_cast<int>(error.received.size());
        // A negative index, an index past the names or an unknown command takes the forms without
        // a name.
        const bool named = command && error.argIndex >= 0 &&
                           static_cast<std::size_t>(error.argIndex) < command->paramNames.size();
        if (named) {
            const char* paramName = command->paramNames[static_cast<std::size_t>(error.argIndex)];
            if (!error.received.empty())
                text::AppendFormat(detail, "<br><col=CCCCCCFF>- arg %d (%s): </col>expected '%.*s' but received '%.*s'",
                                   error.argIndex, paramName, expectedLength, error.expected.data(), receivedLength,
                                   error.received.data());
            else
                text::AppendFormat(detail, "<br><col=CCCCCCFF>- arg %d (%s): </col>%.*s", error.argIndex, paramName,
                                   expectedLength, error.expected.data());
        } else if (!error.received.empty()) {
            text::AppendFormat(detail, "<br><col=CCCCCCFF>- arg %d: </col>expected '%.*s' but received '%.*s'",
                               error.argIndex, expectedLength, error.expected.data(), receivedLength,
                               error.received.data());
        } else {
            text::AppendFormat(detail, "<br><col=CCCCCCFF>- arg %d: </col>%.*s", error.argIndex, expectedLength,
                               error.expected.data());
        }
    }
    const std::string usage = DescribeConsoleCommand(*this, name);
    if (!usage.empty())
        detail += "<br><col=CCCCCCFF>- " + usage;
    // The detail is passed as an argument, not as the format, so percent signs typed by the user
    // print as they are.
    PrintF(kLevelUsage, "Could not execute '%s':%s", name, detail.c_str());
}

}  // namespace kor
