/*
 * Holds the state of the developer console. Printed text goes into a fixed ring of lines under a
 * short lock and is then handed to the listeners with the lock released. Commands arrive through a
 * queue that other threads may fill, and Update takes them out one at a time, echoes them and
 * executes them. The queue and the history share one mutex, while the output ring has its own
 * lock. Listeners and variables have no lock, so they belong to the main thread.
 */
#include "console/DevConsole.h"

#include "console/src/LineBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

// The console model: construction, the output ring and its listeners, the queue, the history ring
// and the variables. The registry and the interpreter are in CommandRegistry.cpp and
// CommandInterpreter.cpp.
namespace kor {
namespace {

// One slot more than the lines kept, so the slot at the tail is never one of the visible lines and
// can be written next.
constexpr std::size_t kLineSlots = DevConsole::kMaxLines + 1;
// The spare slot lets a tail that catches up with the head mean full, never empty.
constexpr std::size_t kHistorySlots = DevConsole::kMaxHistory + 1;

// Only spaces and tabs at the two ends go; text made up entirely of them becomes empty.
std::string_view TrimSpacesAndTabs(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Whether text is at least one copy block long and lies wholly outside the slot string's room, so it
// can be copied into that room in blocks.
bool BlockCopyableInto(std::string_view text, const std::string& into)
{
    // Compared as integers because ordering pointers into unrelated objects is unspecified. The
    // range runs to the capacity, not the size, since the string may grow into that room.
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto room = reinterpret_cast<std::uintptr_t>(into.data());
    return text.size() >= 16 && (at + text.size() <= room || room + into.capacity() <= at);
}

}  // namespace

std::function<void(core::ConsoleLineHandler)> StdinInputSource()
{
    // Calling the returned function with an empty handler uninstalls the current one, as the
    // destructor does.
    return [](core::ConsoleLineHandler handler) { core::ConsoleInputHandler::Set(std::move(handler)); };
}

// The constructing thread is recorded as the main thread, so build the console there. Line texts
// are reserved up front so that ordinary lines need no allocation later.
DevConsole::DevConsole(ConsoleSetup setup)
    : m_lines(kLineSlots),
      m_history(kHistorySlots),
      m_inputSource(std::move(setup.inputSource)),
      m_postToMainThread(std::move(setup.postToMainThread)),
      m_mainThread(std::this_thread::get_id())
{
    m_commands.reserve(512);
    for (ConsoleLine& line : m_lines)
        line.text.reserve(kLineInlineChars);
    m_stdoutEcho = std::make_unique<ConsoleStdoutEcho>(setup.echoSink ? std::move(setup.echoSink) : MakeStdoutEchoSink());
    RegisterBuiltins();
    // The handler only copies the piece into the locked queue: the reader never waits for the main
    // thread, so uninstalling it from the main thread cannot deadlock.
    if (m_inputSource)
        m_inputSource([this](const char* line) { QueueStdinLine(line); });
    AddListener(m_stdoutEcho.get());
}

DevConsole::~DevConsole()
{
    // The echo leaves the listener list before it is destroyed. The input handler captures this,
    // so it must be uninstalled too, or the reader could call into a destroyed console.
    RemoveListener(m_stdoutEcho.get());
    if (m_inputSource)
        m_inputSource(core::ConsoleLineHandler());
}

bool DevConsole::PostToMainThread(std::function<void()> task)
{
    // False means the task was dropped, not run; the caller has to handle that case. True means
    // only that it was handed over.
    if (!m_postToMainThread)
        return false;
    m_postToMainThread(std::move(task));
    return true;
}

// ---- Output ---------------------------------------------------------------------------------------

void DevConsole::Print(std::int32_t level, std::string_view text)
{
    // The usual line: no longer than the slot's old line (so the slot's string shrinks or keeps its
    // length without touching the heap), at least one copy block long, not inside the slot, the echo
    // alone listening and the ring free. It is written and handed on without a frame of Print's own;
    // every other line takes PrintAny. Only the main thread writes the tail and the slots, so they
    // are read here before the lock.
    ConsoleLine& slot = m_lines[m_lineTail];
    std::string& into = slot.text;
    // The lock attempt has to stay last: once it succeeds no other test can divert to PrintAny,
    // which takes the same lock and would wait for itself.
    if (text.size() > into.size() || !BlockCopyableInto(text, into) || m_listeners.size() != 1 ||
        !m_lineLock.try_lock())
        return PrintAny(level, text);
    into.erase(into.begin() + static_cast<std::ptrdiff_t>(text.size()), into.end());  // shortens in place
    // Read before the tail moves; listeners get it to learn that the oldest line dropped out.
    const bool full = m_lineCount == kMaxLines;
    AdvanceTail(full);
    console_detail::CopyLineBlocks(into.data(), text.data(), text.size());
    slot.level = level;
    m_lineLock.unlock();
    m_listeners.front()->OnLine(slot, full);
}

// The caller holds m_lineLock and passes whether the ring was full before this line. If three
// lines were kept in four slots, head 0 and tail 3 would become head 1 and tail 0, with the count
// still 3.
void DevConsole::AdvanceTail(bool full)
{
    m_lineTail = m_lineTail + 1 == kLineSlots ? 0 : m_lineTail + 1;
    // The ring is full exactly when the new tail has reached the head: the oldest line drops out.
    if (full)
        m_lineHead = m_lineHead + 1 == kLineSlots ? 0 : m_lineHead + 1;
    else
        ++m_lineCount;
}

// Handles every line the short path refuses: longer or very short text, several listeners or none,
// a busy lock, or text that lies inside the slot.
void DevConsole::PrintAny(std::int32_t level, std::string_view text)
{
    ConsoleLine* slot = nullptr;
    bool full = false;
    {
        std::lock_guard<RingLock> lock(m_lineLock);
        full = m_lineCount == kMaxLines;
        slot = &m_lines[m_lineTail];
        AdvanceTail(full);
        // When the text already is the slot's whole string there is nothing to copy, only the
        // level to set.
        if (text.data() != slot->text.data() || text.size() != slot->text.size()) {
            std::string& into = slot->text;
            if (text.size() <= into.capacity() && BlockCopyableInto(text, into)) {
                into.resize(text.size());  // within the slot's room: no allocation
                console_detail::CopyLineBlocks(into.data(), text.data(), text.size());
            } else {
                // Also takes text that is only part of this slot's string, which the block copy
                // must not be given.
                into.assign(text.data(), text.size());
            }
        }
        slot->level = level;
    }
    // Only the main thread writes slots, so the slot stays as it is while the listeners read it.
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnLine(*slot, full);
}

void DevConsole::PrintF(std::int32_t level, const char* format, ...)
{
    char inlineText[kLineInlineChars + 1];
    va_list args;
    va_start(args, format);
    va_list measure;
    // Formatting uses up a va_list, and long text is formatted twice, so the measuring pass works
    // on a copy.
    va_copy(measure, args);
    const int size = std::vsnprintf(inlineText, sizeof inlineText, format, measure);
    va_end(measure);
    // A formatting error drops the line without printing anything.
    if (size < 0) {
        va_end(args);
        return;
    }
    // The returned size leaves out the terminator, so it must be strictly smaller: up to
    // kLineInlineChars characters fit the stack buffer.
    if (static_cast<std::size_t>(size) < sizeof inlineText) {
        va_end(args);
        Print(level, std::string_view(inlineText, static_cast<std::size_t>(size)));
        return;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    // The size given includes the terminator, which lands on the string's own closing zero.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    Print(level, text);
}

void DevConsole::Clear()
{
    {
        std::lock_guard<RingLock> lock(m_lineLock);
        // Only the positions are reset; the slots keep their strings and the memory reserved for
        // them.
        m_lineHead = m_lineTail = 0;
        m_lineCount = 0;
    }
    // Runs after the lock is released, so a listener may call CopyLines or GetLineCount. The index
    // is checked against the current size on each pass, so a listener that changes the list leaves
    // no stale iterator, though another may then be skipped or called twice.
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnClear();
}

void DevConsole::AddListener(ConsoleListener* listener)
{
    // The list is sorted by address, so listeners are called in that order, not in the order they
    // were added. Adding one twice has no effect. The pointer is not owned: remove the listener
    // before destroying it.
    const auto at = std::lower_bound(m_listeners.begin(), m_listeners.end(), listener, std::less<>());
    if (at == m_listeners.end() || *at != listener)
        m_listeners.insert(at, listener);
}

void DevConsole::RemoveListener(ConsoleListener* listener)
{
    const auto at = std::lower_bound(m_listeners.begin(), m_listeners.end(), listener, std::less<>());
    if (at != m_listeners.end() && *at == listener)
        m_listeners.erase(at);
}

std::vector<ConsoleLine> DevConsole::CopyLines() const
{
    std::lock_guard<RingLock> lock(m_lineLock);
    std::vector<ConsoleLine> lines;
    lines.reserve(m_lineCount);
    // Copies from the oldest line to the newest, wrapping at the end of the slots.
    for (std::size_t i = 0; i < m_lineCount; ++i)
        lines.push_back(m_lines[(m_lineHead + i) % kLineSlots]);
    return lines;
}

ConsoleLine DevConsole::CopyLine(std::size_t index) const
{
    std::lock_guard<RingLock> lock(m_lineLock);
    // Index 0 is the oldest line; an index past the count returns an empty line.
    if (index >= m_lineCount)
        return {};
    return m_lines[(m_lineHead + index) % kLineSlots];
}

std::size_t DevConsole::GetLineCount() const
{
    std::lock_guard<RingLock> lock(m_lineLock);
    return m_lineCount;
}

// ---- Queue ----------------------------------------------------------------------------------------

void DevConsole::QueueCommand(std::string_view text, std::string_view source, std::int32_t line, bool addToHistory)
{
    // The strings are built before the lock is taken, which keeps the locked part short and leaves
    // nothing pointing at the caller's text.
    DeferredCommand command{std::string(TrimSpacesAndTabs(text)), std::string(source), line, addToHistory};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deferred.push_back(std::move(command));
}

void DevConsole::QueueStdinLine(const char* line) { QueueCommand(line ? line : "", "stdin", 0, true); }

std::size_t DevConsole::GetQueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A command that Update is running has already been taken out and is not counted.
    return m_deferred.size();
}

void DevConsole::Update(float)
{
    // Runs until the queue is empty, so commands queued by a running command are executed in the
    // same call. One that always queues itself again would keep this loop from ending.
    for (;;) {
        DeferredCommand command;
        {
            // The lock covers only the removal. Execute runs without it, because a command may
            // queue more commands or touch the history, and both take this mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_deferred.empty())
                return;
            command = std::move(m_deferred.front());
            m_deferred.pop_front();
        }
        // The echoed copy has its hidden arguments masked, while Execute receives the full text.
        const std::string shown = MaskHiddenArguments(command.text);
        PrintCString(kLevelEcho, shown.c_str());
        Execute(command.text, false, command.source, command.line, command.addToHistory);
    }
}

// ---- History --------------------------------------------------------------------------------------

void DevConsole::RecordHistory(std::string_view line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordHistoryLocked(line);
}

// The caller must hold m_mutex. Empty lines are ignored and repeated lines are kept.
void DevConsole::RecordHistoryLocked(std::string_view line)
{
    if (line.empty())
        return;
    m_history[m_historyTail].assign(line.data(), line.size());
    m_historyTail = (m_historyTail + 1) % kHistorySlots;
    // The tail reaching the head means the ring was already full: the oldest entry is given up and
    // the count stays the same.
    if (m_historyTail == m_historyHead)
        m_historyHead = (m_historyHead + 1) % kHistorySlots;
    else
        ++m_historyCount;
}

const std::string& DevConsole::HistoryEntryLocked(std::size_t index) const
{
    // Index 0 is the oldest entry. The reference is good only while the mutex is held, since
    // recording can overwrite the slot.
    return m_history[(m_historyHead + index) % kHistorySlots];
}

std::string DevConsole::HistoryPrevious(std::string_view prefix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto n = static_cast<std::int32_t>(m_historyCount);
    if (n == 0)
        return std::string(prefix);
    if (prefix.empty()) {
        // Stepping back past the oldest entry ends browsing and returns an empty line. With three
        // entries, repeated calls give entries 2, 1, 0, then empty, then 2 again.
        if (m_historyBrowsing && m_historyCursor == 0) {
            m_historyBrowsing = false;
            return {};
        }
        m_historyCursor = m_historyBrowsing ? m_historyCursor - 1 : n - 1;
        m_historyBrowsing = true;
        return HistoryEntryLocked(static_cast<std::size_t>(m_historyCursor));
    }
    // Starting at 0 when not browsing makes the first step wrap to the newest entry: with n = 3, 0
    // - 1 is -1, which becomes 2.
    const std::int32_t start = m_historyBrowsing ? m_historyCursor : 0;
    for (std::int32_t i = 1; i < n; ++i) {
        std::int32_t k = start - i;
        if (k < 0)
            k += n;
        const std::string& entry = HistoryEntryLocked(static_cast<std::size_t>(k));
        if (entry.starts_with(prefix)) {
            m_historyCursor = k;
            m_historyBrowsing = true;
            return entry;
        }
    }
    // Without a match the prefix comes back unchanged and the cursor stays where it was.
    return std::string(prefix);
}

std::string DevConsole::HistoryNext(std::string_view prefix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto n = static_cast<std::int32_t>(m_historyCount);
    if (n == 0)
        return std::string(prefix);
    if (prefix.empty()) {
        // The mirror of HistoryPrevious: with three entries the calls give 0, 1, 2, then empty,
        // then 0 again.
        if (m_historyBrowsing && m_historyCursor == n - 1) {
            m_historyBrowsing = false;
            return {};
        }
        m_historyCursor = m_historyBrowsing ? m_historyCursor + 1 : 0;
        m_historyBrowsing = true;
        return HistoryEntryLocked(static_cast<std::size_t>(m_historyCursor));
    }
    // Starting at n - 1 when not browsing makes the first step wrap to entry 0, the oldest.
    const std::int32_t start = m_historyBrowsing ? m_historyCursor : n - 1;
    for (std::int32_t i = 1; i < n; ++i) {
        std::int32_t k = start + i;
        if (k >= n)
            k -= n;
        const std::string& entry = HistoryEntryLocked(static_cast<std::size_t>(k));
        if (entry.starts_with(prefix)) {
            m_historyCursor = k;
            m_historyBrowsing = true;
            return entry;
        }
    }
    return std::string(prefix);
}

void DevConsole::EndHistoryBrowsing()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The cursor keeps its value, but it is not read again until a browsing call has set it.
    m_historyBrowsing = false;
}

std::vector<std::string> DevConsole::CopyHistory() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    lines.reserve(m_historyCount);
    for (std::size_t i = 0; i < m_historyCount; ++i)
        lines.push_back(HistoryEntryLocked(i));
    return lines;
}

void DevConsole::ReplaceHistory(const std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_historyHead = m_historyTail = 0;
    m_historyCount = 0;
    // Browsing has to end here, because the old cursor could lie beyond a shorter new history.
    m_historyBrowsing = false;
    m_historyCursor = 0;
    // If more lines are given than the ring keeps, the last ones remain.
    for (const std::string& line : lines)
        RecordHistoryLocked(line);
}

// ---- Variables ------------------------------------------------------------------------------------

std::vector<std::pair<std::string, ConsoleValue>>::iterator DevConsole::FindVariable(std::string_view name)
{
    // Gives the insertion point when the name is missing, so callers compare the name before using
    // the entry.
    return std::lower_bound(m_variables.begin(), m_variables.end(), name,
                            [](const auto& entry, std::string_view key) { return std::string_view(entry.first) < key; });
}

const ConsoleValue* DevConsole::FindVariableValue(std::string_view name) const
{
    // The cast only reuses the non-const search; nothing is modified. The pointer returned is good
    // until the variables change.
    const auto at = const_cast<DevConsole*>(this)->FindVariable(name);
    return at != m_variables.end() && at->first == name ? &at->second : nullptr;
}

std::optional<ConsoleValue> DevConsole::GetVariable(std::string_view name) const
{
    // Returns a copy, which stays usable after the variable is changed or removed.
    if (const ConsoleValue* value = FindVariableValue(name))
        return *value;
    return std::nullopt;
}

void DevConsole::SetVariable(std::string_view name, ConsoleValue value)
{
    // An existing variable takes the new value even when its kind differs. A new one goes in at
    // the search position, which keeps the names sorted.
    const auto at = FindVariable(name);
    if (at != m_variables.end() && at->first == name)
        at->second = std::move(value);
    else
        m_variables.insert(at, {std::string(name), std::move(value)});
}

bool DevConsole::RemoveVariable(std::string_view name)
{
    const auto at = FindVariable(name);
    if (at == m_variables.end() || at->first != name)
        return false;
    m_variables.erase(at);
    return true;
}

void DevConsole::ReplaceVariables(std::vector<std::pair<std::string, ConsoleValue>> variables)
{
    // The list must already be sorted by name with no name twice: it is stored as given, and the
    // binary search would miss entries that are out of order.
    m_variables = std::move(variables);
}

void DevConsole::PrintVar(std::string_view name, const ConsoleValue* value)
{
    if (value == nullptr)
        return;
    // The name is a view that need not end in a zero, so its length is passed with it as the
    // precision.
    const int length = static_cast<int>(name.size());
    switch (value->index()) {
    case 0:
        PrintF(kLevelInfo, "Var %.*s is %d", length, name.data(), std::get<0>(*value));
        break;
    case 1:
        PrintF(kLevelInfo, "Var %.*s is %u", length, name.data(), std::get<1>(*value));
        break;
    case 2:
        PrintF(kLevelInfo, "Var %.*s is %s", length, name.data(), std::get<2>(*value) ? "true" : "false");
        break;
    case 3:
        PrintF(kLevelInfo, "Var %.*s is %f", length, name.data(), static_cast<double>(std::get<3>(*value)));
        break;
    case 4:
        // Printing stops at the first zero byte, should the string contain one.
        PrintF(kLevelInfo, "Var %.*s is %s", length, name.data(), std::get<4>(*value).c_str());
        break;
    case 5: {
        const std::string& type = std::get<5>(*value).typeName;
        PrintF(kLevelInfo, "Var %.*s is a non-printable type (%.*s)", length, name.data(), static_cast<int>(type.size()),
               type.data());
        break;
    }
    default:
        break;  // no kind: nothing to show
    }
}

}  // namespace kor
