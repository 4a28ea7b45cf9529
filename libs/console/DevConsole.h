#pragma once

#include "console/ConsoleCommand.h"
#include "console/ConsoleEcho.h"
#include "console/ConsoleLine.h"
#include "console/ConsoleValue.h"
#include "core/log/ConsoleInput.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// The developer console's model: the output ring, the history of typed lines, the queue of lines
// waiting to run, the variables and the last result, the sorted command table and the interpreter.
//
// Threads: everything runs on the main thread (the thread that made the console) except the
// operations marked "any thread", which the window's input thread and the standard-input reader
// use. One mutex guards the queue, the history ring and the output ring; it is never held while a
// command handler or a listener runs.
namespace kor {

// A command line waiting in the queue.
struct DeferredCommand {
    std::string text;
    std::string source;  // "stdin", "Clipboard" or a window's source
    std::int32_t line = -1;
    bool addToHistory = false;
};

// Where a line handed to Execute comes from. A server line runs only commands flagged
// ConsoleCommand::kRunsFromServerLine and never reaches the unknown-command handler.
enum class LineOrigin { Local, Server };

// What Complete proposes.
struct ConsoleCompletion {
    std::string completed;
    std::vector<std::string> matches;
    std::int32_t cursor = 0;
};

// What a console is built on. inputSource installs the standard-input handler (an empty handler
// uninstalls it); empty: no standard input. echoSink receives the standard-output echo; null: the
// process's standard output. postToMainThread runs a task later on the main thread (SaveState
// called elsewhere is posted through it); empty: such calls are dropped.
struct ConsoleSetup {
    std::function<void(core::ConsoleLineHandler)> inputSource;
    std::shared_ptr<ConsoleEchoSink> echoSink;
    std::function<void(std::function<void()>)> postToMainThread;
};

// The input source of the process's standard input (the "Console stdin" reader).
std::function<void(core::ConsoleLineHandler)> StdinInputSource();

class DevConsole {
public:
    static constexpr std::size_t kMaxLines = 1024;
    static constexpr std::size_t kMaxHistory = 128;
    static constexpr std::size_t kLineInlineChars = 512;
    static constexpr std::size_t kMaxCommandWord = 128;
    static constexpr std::int32_t kNoHiddenCommands = 2147483647;

    // Print levels.
    static constexpr std::int32_t kLevelPlain = 0;
    static constexpr std::int32_t kLevelNotice = 1;
    static constexpr std::int32_t kLevelInfo = 2;
    static constexpr std::int32_t kLevelMarkup = 3;
    static constexpr std::int32_t kLevelWarning = 4;
    static constexpr std::int32_t kLevelError = 5;
    static constexpr std::int32_t kLevelUsage = 6;
    static constexpr std::int32_t kLevelEcho = 7;

    using UnknownCommandHandler = std::function<void(std::string_view text, bool relayFlag, bool completionRequest)>;

    // Registers the built-in commands and installs the standard-input handler.
    explicit DevConsole(ConsoleSetup setup = {});
    // Uninstalls the standard-input handler first (it returns once a call in progress has ended).
    virtual ~DevConsole();
    DevConsole(const DevConsole&) = delete;
    DevConsole& operator=(const DevConsole&) = delete;

    // State hooks; the model keeps nothing. Both return true.
    virtual bool LoadState() { return true; }
    virtual bool SaveState() { return true; }

    // ---- Output ---------------------------------------------------------------------------------
    // Writes one line into the ring and tells every listener, in address order.
    void Print(std::int32_t level, std::string_view text);
    void PrintCString(std::int32_t level, const char* text) { Print(level, text ? text : ""); }
    // printf-style; never cut, however long.
    void PrintF(std::int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Empties the ring and calls OnClear on every listener.
    void Clear();
    // Present once each; the console owns none of them except its echo.
    void AddListener(ConsoleListener* listener);
    void RemoveListener(ConsoleListener* listener);
    // Any thread: a copy of the lines, oldest first.
    std::vector<ConsoleLine> CopyLines() const;
    // Any thread: a copy of line index (0 = oldest); an empty level-0 line past the end.
    ConsoleLine CopyLine(std::size_t index) const;
    std::size_t GetLineCount() const;

    // ---- Queue ----------------------------------------------------------------------------------
    // Any thread. Appends a line without its leading and trailing spaces and tabs.
    void QueueCommand(std::string_view text, std::string_view source, std::int32_t line, bool addToHistory);
    // Any thread. A piece of standard input: source "stdin", line 0, recorded.
    void QueueStdinLine(const char* line);
    // Any thread. Lines waiting in the queue.
    std::size_t GetQueuedCount() const;
    // Runs the queue, including lines queued while it runs: echoes each (masked) at level 7 and
    // executes it. The step does not depend on seconds.
    void Update(float seconds);

    // ---- History --------------------------------------------------------------------------------
    // Any thread. Appends a non-empty line to the history ring (the oldest drops out past 128).
    void RecordHistory(std::string_view line);
    // Any thread. The line to show for Up / Down: a history entry, the prefix itself, or empty.
    std::string HistoryPrevious(std::string_view prefix);
    std::string HistoryNext(std::string_view prefix);
    // Any thread.
    void EndHistoryBrowsing();
    std::vector<std::string> CopyHistory() const;  // oldest first
    // Replaces the history with lines (oldest first; only the newest 128 stay). Any thread.
    void ReplaceHistory(const std::vector<std::string>& lines);

    // ---- Variables and the last result ----------------------------------------------------------
    std::optional<ConsoleValue> GetVariable(std::string_view name) const;
    // The value of a variable, or null; valid until the variables change.
    const ConsoleValue* FindVariableValue(std::string_view name) const;
    void SetVariable(std::string_view name, ConsoleValue value);
    bool RemoveVariable(std::string_view name);
    const std::vector<std::pair<std::string, ConsoleValue>>& GetVariables() const { return m_variables; }
    void ReplaceVariables(std::vector<std::pair<std::string, ConsoleValue>> variables);
    const std::optional<ConsoleValue>& GetLast() const { return m_last; }
    void SetLast(ConsoleValue value) { m_last = std::move(value); }
    void ClearLast() { m_last.reset(); }
    // Prints the value at level 2 ("Var $x is 5"); nothing for a missing value.
    void PrintVar(std::string_view name, const ConsoleValue* value);

    // ---- Command registry -----------------------------------------------------------------------
    // The entry of name, inserted empty at its sorted place when missing. The reference stays valid
    // until the next insertion.
    ConsoleCommand& RegisterCommand(std::string_view name);
    const ConsoleCommand* FindCommand(std::string_view name) const;
    // Appends every command name that starts with prefix, then sorts the output.
    void FindCommandsWithPrefix(std::string_view prefix, std::vector<std::string_view>& out) const;
    // Lowers the shortest hidden-command length to the name's when shorter; registrars of commands
    // with clearArgCount >= 0 call it.
    void LowerHiddenMinLength(std::string_view name);
    std::int32_t GetHiddenMinLength() const { return m_hiddenMinLength; }
    // Prints "Could not execute '<name>':" with the errors and the command's usage at level 6.
    void PrintUsage(const char* name, const ConsoleArgError* errors, std::size_t count);
    // Empties the table, resets the hidden length and the unknown-command handler and registers the
    // built-ins again.
    void ResetCommands();
    void SetUnknownCommandHandler(UnknownCommandHandler handler) { m_unknownCommandHandler = std::move(handler); }

    // ---- Interpreter ----------------------------------------------------------------------------
    void Execute(std::string_view text, bool relayFlag, std::string_view source, std::int32_t line, bool addToHistory,
                 LineOrigin origin = LineOrigin::Local);
    // Splits a line into its command word and arguments; false when the word is 128 characters or
    // longer.
    static bool Tokenize(std::string_view line, std::string_view& word, ConsoleArgs& args);
    ConsoleCompletion Complete(std::string_view input, std::int32_t cursor);
    // A copy of line whose hidden arguments are '*'.
    virtual std::string MaskHiddenArguments(std::string_view line) const;
    // Whether a piece of the line names a command with hidden arguments.
    bool HasHiddenArguments(std::string_view line) const;
    static void SplitCommands(std::string_view line, std::vector<std::string>& out);
    static void CleanMatchText(std::string& text, bool keepBraced);

    // The completion prefix of the line last completed (the variable-assignment head).
    const std::string& GetCompletionPrefix() const { return m_completionPrefix; }

    // The snow flag (clear at start): the console window draws its snow while it is set.
    void SetSnow(bool on) { m_snow.store(on, std::memory_order_relaxed); }
    bool IsSnowing() const { return m_snow.load(std::memory_order_relaxed); }

protected:
    bool IsMainThread() const { return std::this_thread::get_id() == m_mainThread; }
    // Runs task later on the main thread; false when the console has no way to post.
    bool PostToMainThread(std::function<void()> task);

private:
    std::atomic<bool> m_snow{false};
    struct HiddenCommand;
    // Guards the output ring. Print holds it for a few stores, a reader for one copy of the ring, so
    // taking it free costs one exchange where a mutex costs two atomic operations and two calls.
    class RingLock {
    public:
        void lock()
        {
            while (m_held.exchange(true, std::memory_order_acquire))
                while (m_held.load(std::memory_order_relaxed))
                    std::this_thread::yield();
        }
        bool try_lock() { return !m_held.exchange(true, std::memory_order_acquire); }
        void unlock() { m_held.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> m_held{false};
    };
    struct CommandEntry {
        std::string name;
        ConsoleCommand command;
    };

    void RegisterBuiltins();
    // Print's general path: any line, any listeners, the ring possibly held by a reader.
    __attribute__((noinline)) void PrintAny(std::int32_t level, std::string_view text);
    void AdvanceTail(bool full);
    void RunCommand(const ConsoleCommand& command, ConsoleArgs& args);
    void ReportUnknown(std::string_view word, std::string_view source, std::int32_t line);
    void AssignLiteral(std::string_view word);
    void PrintHelp(const char* name, ConsoleArgs& args);
    std::optional<HiddenCommand> FindHiddenCommand(std::string_view piece, bool minLengthReached) const;
    std::vector<CommandEntry>::const_iterator LowerBound(std::string_view name) const;
    std::vector<std::pair<std::string, ConsoleValue>>::iterator FindVariable(std::string_view name);
    void RecordHistoryLocked(std::string_view line);
    const std::string& HistoryEntryLocked(std::size_t index) const;

    std::vector<CommandEntry> m_commands;

    mutable std::mutex m_mutex;  // the queue and the history ring
    mutable RingLock m_lineLock;
    std::vector<ConsoleLine> m_lines;
    std::size_t m_lineHead = 0;
    std::size_t m_lineTail = 0;
    std::size_t m_lineCount = 0;
    std::vector<std::string> m_history;
    std::size_t m_historyHead = 0;
    std::size_t m_historyTail = 0;
    std::size_t m_historyCount = 0;
    std::int32_t m_historyCursor = 0;
    bool m_historyBrowsing = false;
    std::deque<DeferredCommand> m_deferred;

    std::string m_completionPrefix;
    std::int32_t m_hiddenMinLength = kNoHiddenCommands;
    UnknownCommandHandler m_unknownCommandHandler;
    std::vector<ConsoleListener*> m_listeners;  // sorted by address
    std::unique_ptr<ConsoleStdoutEcho> m_stdoutEcho;
    std::optional<ConsoleValue> m_last;
    std::vector<std::pair<std::string, ConsoleValue>> m_variables;  // sorted by name

    std::function<void(core::ConsoleLineHandler)> m_inputSource;
    std::function<void(std::function<void()>)> m_postToMainThread;
    std::thread::id m_mainThread;
};

}  // namespace kor
