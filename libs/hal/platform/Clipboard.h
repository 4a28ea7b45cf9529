#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kor::hal {

// The desktop clipboard's text, UTF-8 both ways. The SDL form must be used on the window thread,
// whose event pump answers the window system's requests for the selection it owns.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's text (an empty text empties it); false when the system refuses.
    virtual bool SetText(std::string_view utf8) = 0;
    // The clipboard's text; none when it holds no text or cannot be read.
    virtual std::optional<std::string> GetText() = 0;
};

// A clipboard in memory, for tools and tests: it holds a text or nothing.
class MemoryClipboard final : public Clipboard {
public:
    bool SetText(std::string_view utf8) override
    {
        m_text = std::string(utf8);
        ++m_setCount;
        return true;
    }
    std::optional<std::string> GetText() override { return m_text; }

    std::optional<std::string> m_text;
    int m_setCount = 0;
};

// A clipboard whose calls reach inner on another thread (the SDL form's window thread) while the
// caller waits. run runs a task there and returns once it ran, or false when that thread takes no
// more tasks: the call then fails (SetText false, GetText none) without touching inner.
class ThreadClipboard final : public Clipboard {
public:
    using TaskRunner = std::function<bool(const std::function<void()>& task)>;

    ThreadClipboard(std::unique_ptr<Clipboard> inner, TaskRunner run)
        : m_inner(std::move(inner)), m_run(std::move(run))
    {
    }

    bool SetText(std::string_view utf8) override;
    std::optional<std::string> GetText() override;

private:
    std::unique_ptr<Clipboard> m_inner;
    TaskRunner m_run;
};

// The desktop clipboard through SDL's video subsystem (started for the clipboard's lifetime); null,
// with *error, when the subsystem cannot start.
std::unique_ptr<Clipboard> MakeSdlClipboard(std::string* error);

}  // namespace kor::hal

namespace kor {

// Places text (UTF-8, size bytes) on clipboard; whether it was set.
bool CopyTextToClipboard(hal::Clipboard& clipboard, std::string_view text);

}  // namespace kor
