#pragma once

#include <string>

// The fatal path: a broken invariant calls OnFatal of the current assertion handler and then
// ends the process.
namespace kor::core {

class AssertHandler {
public:
    virtual void OnAssert(const char* expression, const char* file, int line, const std::string& message) = 0;
    virtual void OnFatal(const char* expression, const char* file, int line, int extraFramesToSkip,
                         const std::string& message) = 0;
    virtual void Break(const char* expression, const char* file, int line, const std::string& message) = 0;

protected:
    ~AssertHandler() = default;
};

// Writes to standard error; current from process load until an application installs its own.
class DefaultAssertHandler final : public AssertHandler {
public:
    void OnAssert(const char* expression, const char* file, int line, const std::string& message) override;
    void OnFatal(const char* expression, const char* file, int line, int extraFramesToSkip,
                 const std::string& message) override;
    void Break(const char* expression, const char* file, int line, const std::string& message) override;
};

// The current handler (never null). Set only on the main thread; read from any thread.
AssertHandler* GetAssertHandler();
void SetAssertHandler(AssertHandler* handler);  // null restores the default handler

// Reports through the current handler's OnFatal, then aborts. Never returns.
[[noreturn]] void FatalError(const char* expression, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace kor::core

// Fatal check of an invariant: KOR_ASSERT(i < n, "glyph %u out of range (%u)", i, n).
#define KOR_ASSERT(cond, ...)                                                              \
    do {                                                                                   \
        if (!(cond)) [[unlikely]]                                                          \
            ::kor::core::FatalError(#cond, __FILE__, __LINE__, "" __VA_ARGS__);            \
    } while (0)

// Bare fatal error without an expression: KOR_FATAL("bad state %d", s).
#define KOR_FATAL(...) ::kor::core::FatalError(nullptr, __FILE__, __LINE__, "" __VA_ARGS__)
