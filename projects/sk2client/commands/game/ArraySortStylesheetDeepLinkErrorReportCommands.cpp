// Sorting a local int array with a parallel one, stylesheet reads, the deep link ids and the
// script's own error report.
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/ArraySort.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/StylesheetRegistry.h"

#include <cstdint>
#include <string>

namespace kor::opcode {

namespace {

using game::ScriptError;
using game::ScriptState;

// Sorts the first n elements of the priority array in place and passes the parallel array along to
// the same sort. The checks come before the sort, so a failure leaves both arrays as they were,
// though the three arguments are consumed.
const ScriptError& ArraySort(Client&, ScriptState& state)
{
    static constexpr const char* kName = "array_sort";
    std::int32_t parallel = 0;
    std::int32_t priority = 0;
    std::int32_t n = 0;
    if (!PopInts(state, parallel, priority, n))
        return StackFault();
    // Made signed so that the popped indices can be compared directly, negative ones included.
    constexpr auto kArrays = static_cast<std::int32_t>(ScriptState::kArrayCount);
    // Both indices must be in range before they are cast and used as subscripts. If both are bad,
    // the priority array is the one reported.
    if (priority < 0 || priority >= kArrays)
        return game::MakeScriptError("%s: Invalid local array: %i", kName, priority);
    if (parallel < 0 || parallel >= kArrays)
        return game::MakeScriptError("%s: Invalid local array: %i", kName, parallel);
    const auto p = static_cast<std::size_t>(priority);
    const auto q = static_cast<std::size_t>(parallel);
    // Each array is measured against its own size, and a length equal to the size is allowed: with
    // size 10, n = 10 passes and n = 11 fails.
    if (n > state.m_arraySizes[p])
        return game::MakeScriptError("%s: Length longer than %s array: %i Local array: %i", kName, "priority", n,
                                     priority);
    if (n > state.m_arraySizes[q])
        return game::MakeScriptError("%s: Length longer than %s array: %i Local array: %i", kName, "parallel", n,
                                     parallel);
    // Comes after the range and length checks, so a bad index or length is reported ahead of a
    // repeated array.
    if (p == q)
        return game::MakeScriptError("%s: Priority array and parallel array must be different arrays", kName);
    // The last argument is an inclusive index: n = 5 sorts elements 0 to 4. A length of 0, 1 or
    // below passes the checks above and ends here as a no-op.
    if (n > 1)
        SortParallelArrays(state.m_arrays[p].elements.data(), state.m_arrays[q].elements.data(), 0, n - 1);
    return game::kScriptContinue;
}

// The stylesheet commands push their fallback before failing on an unknown sheet, so the stack
// has the same shape on both paths.
const ScriptError& StylesheetGetValue(Client&, ScriptState& state)
{
    std::int32_t fallback = 0;
    std::int32_t sheetId = 0;
    std::string key;
    // Ints and string are both checked before the first pop, so a fault consumes nothing and the
    // pops below need no test.
    if (!HasInts(state, 2) || !TopStringsAreStrings(state, 1))
        return StackFault();
    PopInts(state, fallback, sheetId);
    PopString(state, key);
    const ui::Stylesheet* sheet = ui::FindStylesheet(ui::GetStylesheets(), sheetId);
    if (!sheet) {
        PushInt(state, fallback);
        return game::MakeScriptError("_stylesheet_get_value: attempting to access unknown stylesheet (id %d)", sheetId);
    }
    // Properties are looked up by the hash of their key, not by its text, so the key must go
    // through HashStyleKey first.
    const ui::StyleLookup found = sheet->FindProperty(ui::HashStyleKey(key));
    // A known sheet without the property is no failure: the script's fallback is pushed and it
    // continues.
    PushInt(state, found ? found.AsInt() : fallback);
    return game::kScriptContinue;
}

// Gives 1 for a property that is found and 0 for one that is not. An unknown sheet pushes -1 and
// fails, which keeps it apart from a plain 0.
const ScriptError& StylesheetHasValue(Client&, ScriptState& state)
{
    std::int32_t sheetId = 0;
    std::string key;
    if (!HasInts(state, 1) || !TopStringsAreStrings(state, 1))
        return StackFault();
    PopInt(state, sheetId);
    PopString(state, key);
    const ui::Stylesheet* sheet = ui::FindStylesheet(ui::GetStylesheets(), sheetId);
    if (!sheet) {
        PushInt(state, -1);
        return game::MakeScriptError("_stylesheet_has_value: attempting to access unknown stylesheet (id %d)", sheetId);
    }
    PushInt(state, sheet->FindProperty(ui::HashStyleKey(key)) ? 1 : 0);
    return game::kScriptContinue;
}

// Serves two commands: true pushes the parent's id, false pushes whether there is a parent.
template <bool ParentId>
const ScriptError& StylesheetParent(Client&, ScriptState& state)
{
    std::int32_t sheetId = 0;
    if (!PopInt(state, sheetId))
        return StackFault();
    const ui::Stylesheet* sheet = ui::FindStylesheet(ui::GetStylesheets(), sheetId);
    if (!sheet) {
        // The same value that a sheet without a parent gives, pushed ahead of the failure.
        PushInt(state, ParentId ? -1 : 0);
        return ParentId
                   ? game::MakeScriptError("_stylesheet_get_parent_id: attempting to access unknown stylesheet (id %d)",
                                           sheetId)
                   : game::MakeScriptError("_stylesheet_has_parent: attempting to access unknown stylesheet (id %d)",
                                           sheetId);
    }
    const std::int32_t parentId = sheet->GetParentId();
    // A parent id of -1 means no parent. For parent 12 the two commands push 12 and 1; for -1 they
    // push -1 and 0.
    PushInt(state, ParentId ? parentId : (parentId != -1 ? 1 : 0));
    return game::kScriptContinue;
}

// Takes the command's name, the index and the count, in that order; shared by the get and clear
// commands.
constexpr const char* kDeepLinkRange = "%s: index %i out of range, client has been passed %i deep link IDs";

// Pushes -1 before failing on an index outside the list, so a result is on the stack on that path
// too.
const ScriptError& DeepLinkGet(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    std::int32_t index = 0;
    // The sides are tested first, so without them the index is not popped.
    if (!sides || !PopInt(state, index))
        return StackFault();
    const auto count = static_cast<std::int32_t>(sides->deepLinkIds.size());
    if (index < 0 || index >= count) {
        PushInt(state, -1);
        return game::MakeScriptError(kDeepLinkRange, "_deeplink_get", index, count);
    }
    // A slot emptied by DeepLinkClearIndex reads as -1 here without an error.
    PushInt(state, sides->deepLinkIds[static_cast<std::size_t>(index)]);
    return game::kScriptContinue;
}

// Counts slots, cleared ones included, because clearing does not shorten the list.
const ScriptError& DeepLinkCount(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (!sides || !PushInt(state, static_cast<std::int32_t>(sides->deepLinkIds.size())))
        return StackFault();
    return game::kScriptContinue;
}

// Overwrites the slot instead of erasing it, so the other indices keep their meaning: clearing
// index 1 of {7, 8, 9} leaves {7, -1, 9} and a count of 3. It pushes no result on any path.
const ScriptError& DeepLinkClearIndex(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    std::int32_t index = 0;
    if (!sides || !PopInt(state, index))
        return StackFault();
    const auto count = static_cast<std::int32_t>(sides->deepLinkIds.size());
    if (index < 0 || index >= count)
        return game::MakeScriptError(kDeepLinkRange, "_deeplink_clear_index", index, count);
    sides->deepLinkIds[static_cast<std::size_t>(index)] = -1;
    return game::kScriptContinue;
}

// Reports the running script's trace ("S", no message) and carries on; the text is dropped.
const ScriptError& ScriptReportError(Client&, ScriptState& state)
{
    std::string text;
    // The text is popped although it is not used, since the script has pushed it and the stack
    // must balance.
    if (!state.m_runner || !PopString(state, text))
        return StackFault();
    // kScriptContinue is handed over in place of a failure, and the same value is returned, so the
    // script goes on after the report.
    state.m_runner->ReportError(state, game::kScriptContinue, "S", nullptr, 0);
    return game::kScriptContinue;
}

}  // namespace

// StylesheetParent is registered twice, false under 414 and true under 1877; swapping them would
// swap a flag for an id.
void RegisterArraySortStylesheetDeepLinkErrorReportCommands(CommandTable& table)
{
    Register(table, 379, &ArraySort);
    Register(table, 1173, &StylesheetGetValue);
    Register(table, 313, &StylesheetHasValue);
    Register(table, 414, &StylesheetParent<false>);
    Register(table, 1877, &StylesheetParent<true>);
    Register(table, 1028, &DeepLinkGet);
    Register(table, 981, &DeepLinkCount);
    Register(table, 823, &DeepLinkClearIndex);
    Register(table, 206, &ScriptReportError);
}

}  // namespace kor::opcode
