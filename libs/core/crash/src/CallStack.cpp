#include "core/crash/CallStack.h"

#include "core/crash/src/CallStackText.h"
#include "core/crash/src/CrashState.h"
#include "core/Thread.h"
#include "core/crash/src/SymbolResolver.h"

#include <ucontext.h>
#include <unwind.h>

#include <atomic>
#include <cstring>

namespace kor::core {
namespace {

std::atomic<uint64_t> g_entryAddress{0};

// Bounds of the calling thread's stack mapping, looked up once per thread. A frame chain is
// only followed inside it, so the walk never reads unmapped memory.
thread_local uint64_t t_stackLow = 0;
thread_local uint64_t t_stackHigh = 0;

struct StackBounds {
    uint64_t low = 0;
    uint64_t high = 0;
};

bool FindStackBounds(uint64_t address, StackBounds& out)
{
    if (address >= t_stackLow && address < t_stackHigh) {
        out = {t_stackLow, t_stackHigh};
        return true;
    }
    crash::MappingInfo mapping;
    if (!crash::FindMapping(address, mapping))
        return false;
    out = {mapping.start, mapping.end};
    // Cache only the thread's own stack, not an alternate signal stack or another region.
    const auto here = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    if (here >= mapping.start && here < mapping.end) {
        t_stackLow = mapping.start;
        t_stackHigh = mapping.end;
    }
    return true;
}

// Follows the frame-pointer chain from framePointer: each record holds the caller's frame
// pointer and a return address. Records must lie above lowest, rise strictly and stay inside
// the stack mapping.
__attribute__((no_sanitize_address, no_sanitize_thread, noinline)) int
WalkFrameChain(uint64_t framePointer, uint64_t lowest, uint64_t stackEnd, int skip, uint64_t* out, int maxFrames)
{
    int count = 0;
    int index = 0;
    uint64_t fp = framePointer;
    while (count < maxFrames) {
        if (fp < lowest || (fp & 7) != 0 || stackEnd < 16 || fp > stackEnd - 16)
            break;
        const uint64_t* record = reinterpret_cast<const uint64_t*>(fp);
        const uint64_t next = record[0];
        const uint64_t returnAddress = record[1];
        if (returnAddress == 0)
            break;
        if (index++ >= skip)
            out[count++] = returnAddress;
        if (next <= fp)
            break;
        lowest = fp + 16;
        fp = next;
    }
    return count;
}

// The first record walked is this function's own, whose return address lies in the caller:
// that caller is frame 0, so skip counts from the function that called CaptureHere.
__attribute__((noinline)) int CaptureHere(int skip, uint64_t* out, int maxFrames)
{
    const uint64_t fp = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    StackBounds stack;
    if (!FindStackBounds(fp, stack))
        return 0;
    const int count = WalkFrameChain(fp, fp, stack.high, skip, out, maxFrames);
    asm volatile("" ::: "memory");  // keep this frame: no tail call into the walk
    return count;
}

// True when a call instruction ends right before address, as before every return address.
__attribute__((no_sanitize_address, no_sanitize_thread)) bool FollowsCallInstruction(uint64_t address)
{
    crash::MappingInfo mapping;
    if (address < 8 || !crash::FindMapping(address - 1, mapping) || !mapping.isReadable || !mapping.isExecutable ||
        address - 7 < mapping.start)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(address);
    const auto isCall = [](unsigned char modrm) { return (modrm & 0x38) == 0x10; };  // FF /2
    const auto mod = [](unsigned char modrm) { return modrm & 0xC0; };
    const auto rm = [](unsigned char modrm) { return modrm & 7; };
    if (p[-5] == 0xE8)
        return true;  // call rel32
    if (p[-2] == 0xFF && isCall(p[-1]) && (mod(p[-1]) == 0xC0 || (mod(p[-1]) == 0 && rm(p[-1]) != 4 && rm(p[-1]) != 5)))
        return true;  // call reg, call [reg]
    if (p[-3] == 0xFF && isCall(p[-2]) && ((mod(p[-2]) == 0x40 && rm(p[-2]) != 4) || (mod(p[-2]) == 0 && rm(p[-2]) == 4)))
        return true;  // call [reg+disp8], call [sib]
    if (p[-4] == 0xFF && isCall(p[-3]) && mod(p[-3]) == 0x40 && rm(p[-3]) == 4)
        return true;  // call [sib+disp8]
    if (p[-6] == 0xFF && isCall(p[-5]) && ((mod(p[-5]) == 0x80 && rm(p[-5]) != 4) || (mod(p[-5]) == 0 && rm(p[-5]) == 5)))
        return true;  // call [reg+disp32], call [rip+disp32]
    if (p[-7] == 0xFF && isCall(p[-6]) && mod(p[-6]) == 0x80 && rm(p[-6]) == 4)
        return true;  // call [sib+disp32]
    return false;
}

__attribute__((no_sanitize_address, no_sanitize_thread)) uint64_t ReadStackWord(uint64_t address, const StackBounds& stack)
{
    if ((address & 7) != 0 || address < stack.low || stack.high < 8 || address > stack.high - 8)
        return 0;
    return *reinterpret_cast<const uint64_t*>(address);
}

// The return address of a function stopped where its frame record is not in place: before or
// inside "push rbp; mov rbp, rsp", at its final "ret", or in a function without a record at all
// (a leaf, or library code built without frame pointers). The frame chain starts at the
// caller's record then, and would leave the caller out. 0 when the record is in place.
__attribute__((no_sanitize_address, no_sanitize_thread)) uint64_t PendingReturnAddress(uint64_t pc, uint64_t sp,
                                                                                        const StackBounds& stack)
{
    crash::MappingInfo code;
    if (!crash::FindMapping(pc, code) || !code.isReadable || !code.isExecutable)
        return 0;
    if (*reinterpret_cast<const unsigned char*>(pc) == 0xC3)
        return ReadStackWord(sp, stack);
    uint64_t start = 0;
    if (crash::FindFunctionStart(pc, start) && start >= code.start && start + 8 <= code.end) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(start);
        uint64_t push = start;
        if (bytes[0] == 0xF3 && bytes[1] == 0x0F && bytes[2] == 0x1E && bytes[3] == 0xFA)
            push += 4;  // endbr64
        const auto* prologue = reinterpret_cast<const unsigned char*>(push);
        const bool movesFrame = prologue[1] == 0x48 && ((prologue[2] == 0x89 && prologue[3] == 0xE5) ||
                                                        (prologue[2] == 0x8B && prologue[3] == 0xEC));
        if (prologue[0] == 0x55 && movesFrame) {
            if (pc <= push)
                return ReadStackWord(sp, stack);
            if (pc < push + 4)
                return ReadStackWord(sp + 8, stack);
            return 0;
        }
    }
    const uint64_t candidate = ReadStackWord(sp, stack);
    return FollowsCallInstruction(candidate) ? candidate : 0;
}

int ClampFrames(uint64_t maxFrames)
{
    return maxFrames > 0xFFFF ? 0xFFFF : static_cast<int>(maxFrames);
}

}  // namespace

__attribute__((noinline)) uint16_t CallStack::Capture(int framesToSkip, uint64_t maxFrames, uint64_t* out)
{
    if (!out)
        return 0;
    std::memset(out, 0, maxFrames * sizeof(uint64_t));
    const int count = CaptureHere(framesToSkip < 0 ? 0 : framesToSkip, out, ClampFrames(maxFrames));
    asm volatile("" ::: "memory");
    return static_cast<uint16_t>(count);
}

__attribute__((noinline)) int CaptureCallStack(uint64_t* out, int maxFrames, int framesToSkip)
{
    if (!out || maxFrames <= 0)
        return 0;
    std::memset(out, 0, static_cast<std::size_t>(maxFrames) * sizeof(uint64_t));
    const int count = CaptureHere(framesToSkip < 0 ? 0 : framesToSkip, out, maxFrames);
    asm volatile("" ::: "memory");
    return count;
}

__attribute__((noinline)) int CallStack::CaptureContext(CallStackBlock& out, const void* context)
{
    out = CallStackBlock{};
    if (!context) {
        out.frameCount = CaptureHere(0, out.addresses, kMaxCallStackFrames);
        asm volatile("" ::: "memory");
        return out.frameCount;
    }
    const auto* interrupted = static_cast<const ucontext_t*>(context);
    const uint64_t pc = static_cast<uint64_t>(interrupted->uc_mcontext.gregs[REG_RIP]);
    const uint64_t fp = static_cast<uint64_t>(interrupted->uc_mcontext.gregs[REG_RBP]);
    const uint64_t sp = static_cast<uint64_t>(interrupted->uc_mcontext.gregs[REG_RSP]);
    if (pc == 0)
        return 0;
    out.addresses[0] = pc;
    out.frameCount = 1;
    // After a stack overflow the stack pointer lies below the stack; the frame pointer still
    // lies inside it.
    StackBounds stack;
    if (!FindStackBounds(sp, stack) && !FindStackBounds(fp, stack))
        return out.frameCount;
    const uint64_t pending = PendingReturnAddress(pc, sp, stack);
    const uint64_t lowest = sp > stack.low ? sp : stack.low;
    const int chained = WalkFrameChain(fp, lowest, stack.high, 0, out.addresses + 2, kMaxCallStackFrames - 2);
    if (pending && (chained == 0 || out.addresses[2] != pending)) {
        out.addresses[1] = pending;
        out.frameCount = 2 + chained;
    } else {
        std::memmove(out.addresses + 1, out.addresses + 2, sizeof(uint64_t) * static_cast<std::size_t>(chained));
        out.addresses[1 + chained] = 0;
        out.frameCount = 1 + chained;
    }
    return out.frameCount;
}

namespace {

struct UnwindState {
    uint64_t pc = 0;
    bool found = false;
    CallStackBlock* out = nullptr;
};

_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* argument)
{
    auto* state = static_cast<UnwindState*>(argument);
    int beforeInstruction = 0;
    const auto ip = static_cast<uint64_t>(_Unwind_GetIPInfo(context, &beforeInstruction));
    if (!state->found) {
        // Frames of the handler and the signal trampoline come first.
        if (ip != state->pc)
            return _URC_NO_REASON;
        state->found = true;
    }
    if (ip == 0 || state->out->frameCount >= kMaxCallStackFrames)
        return _URC_END_OF_STACK;
    state->out->addresses[state->out->frameCount++] = ip;
    return _URC_NO_REASON;
}

}  // namespace

int CallStack::UnwindToContext(CallStackBlock& out, const void* context)
{
    out = CallStackBlock{};
    if (!context)
        return 0;
    UnwindState state;
    state.pc = static_cast<uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    state.out = &out;
    _Unwind_Backtrace(CollectFrame, &state);
    if (!state.found)
        out = CallStackBlock{};
    return out.frameCount;
}

std::vector<CallStackFrame> CallStack::Symbolise(const CallStackBlock& block)
{
    std::vector<CallStackFrame> frames;
    crash::ResolveFrames(block, false, [&](const CallStackFrame& frame) { frames.push_back(frame); });
    return frames;
}

void CallStack::FormatHeader(std::string& out)
{
    InlineText<256> text;
    crash::AppendCallStackHeader(text);
    out.append(text.c_str(), text.size());
}

void CallStack::FormatFooter(std::string& out)
{
    InlineText<128> text;
    crash::AppendCallStackFooter(text);
    out.append(text.c_str(), text.size());
}

void CallStack::SetEntryAddress(const void* entry)
{
    g_entryAddress.store(reinterpret_cast<uint64_t>(entry), std::memory_order_relaxed);
}

uint64_t CallStack::GetEntryAddress() { return g_entryAddress.load(std::memory_order_relaxed); }

uint64_t CallStack::GetModuleBase() { return crash::ProgramModuleBase(); }

void CallStackFrame::Format(std::string& out) const
{
    InlineText<1023> text;
    crash::AppendFrameText(text, *this);
    out.append(text.c_str(), text.size());
}

std::string ShortenFunctionName(const std::string& name)
{
    std::string copy = name;
    copy.push_back('\0');
    crash::ShortenFunctionNameInPlace(copy.data());
    copy.resize(std::strlen(copy.c_str()));
    return copy;
}

namespace crash {

constexpr std::size_t kBoxWidth = 79;

void ShortenFunctionNameInPlace(char* name)
{
    // Text before the first space outside brackets (a return type or calling convention) is
    // not part of the name. Spaces inside template arguments ("Bar, Baz", "> >") and in
    // "(anonymous namespace)" do not count.
    std::size_t from = 0;
    int depth = 0;
    for (std::size_t i = 0; name[i]; ++i) {
        const char c = name[i];
        if (c == '<' || c == '(')
            ++depth;
        else if ((c == '>' || c == ')') && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            from = i + 1;
            break;
        }
    }
    if (!std::strstr(name, "::"))
        return;
    // The qualifier ends at the first "::" before a capitalised name, else at the last "::".
    std::size_t end = 0;
    bool haveEnd = false;
    std::size_t last = 0;
    bool haveLast = false;
    for (const char* p = std::strstr(name + from, "::"); p; p = std::strstr(p + 1, "::")) {
        const std::size_t index = static_cast<std::size_t>(p - name);
        if (!haveEnd && p[2] >= 'A' && p[2] <= 'Z') {
            end = index;
            haveEnd = true;
        }
        last = index;
        haveLast = true;
    }
    if (!haveEnd) {
        if (!haveLast)
            return;
        end = last;
    }
    if (end == 0 || end <= from)
        return;
    char prefix[512];
    const std::size_t prefixLength = end - from;
    if (prefixLength >= sizeof prefix)
        return;
    std::memcpy(prefix, name + from, prefixLength);
    prefix[prefixLength] = '\0';
    // Drop the repetitions after the leading one, each with the "::" that follows it.
    for (;;) {
        char* found = std::strstr(name + from + 1, prefix);
        if (!found)
            break;
        std::size_t erase = prefixLength;
        if (found[erase] == ':' && found[erase + 1] == ':')
            erase += 2;
        std::memmove(found, found + erase, std::strlen(found + erase) + 1);
    }
}

void AppendFrameText(TextBuffer& out, const CallStackFrame& frame)
{
    out.AppendFormat("%012llX", static_cast<unsigned long long>(frame.address));
    if (frame.file[0]) {
        out.AppendFormat(", %.*s", static_cast<int>(sizeof frame.file), frame.file);
        if (frame.line != 0)
            out.AppendFormat("(%d)", static_cast<int>(frame.line));
    }
    if (frame.function[0])
        out.AppendFormat(": %.*s", static_cast<int>(sizeof frame.function), frame.function);
    if (frame.symbolStart != 0 && frame.symbolStart < frame.address)
        out.AppendFormat(" + %d", static_cast<int>(frame.address - frame.symbolStart));
}

void AppendCallStackHeader(TextBuffer& out)
{
    const std::size_t start = out.size();
    const uint64_t entry = CallStack::GetEntryAddress();
    const uint64_t base = ProgramModuleBase();
    // Without a recorded entry the header shows 0 rather than a wrapped difference.
    const uint64_t entryOffset = entry >= base ? entry - base : 0;
    out.AppendFormat(",-- callstack (Thread: %llu %s) (Main function: %llX)",
                     static_cast<unsigned long long>(CurrentThreadId()), kor::hal::GetThreadName(),
                     static_cast<unsigned long long>(entryOffset));
    out.Append(" --");
    const std::size_t length = out.size() - start;
    if (length < kBoxWidth)
        out.Append(kBoxWidth - length, '-');
    out.Append("\n");
}

void AppendCallStackFooter(TextBuffer& out)
{
    out.Append("`");
    out.Append(kBoxWidth - 1, '-');
}

bool IsEntryFrame(const CallStackFrame& frame, uint64_t absoluteStart)
{
    static constexpr const char* kEntryNames[] = {"_main", "main", "WinMain", "DllMain"};
    for (const char* name : kEntryNames) {
        if (std::strcmp(frame.function, name) == 0)
            return true;
    }
    const uint64_t entry = CallStack::GetEntryAddress();
    return entry != 0 && absoluteStart == entry;
}

void AppendCallStackBox(TextBuffer& out, const CallStackBlock& block, bool startsAtProgramCounter)
{
    AppendCallStackHeader(out);
    ResolveFrames(block, startsAtProgramCounter, [&](const CallStackFrame& frame) {
        out.Append("| ");
        AppendFrameText(out, frame);
        out.Append("\n");
    });
    AppendCallStackFooter(out);
}

}  // namespace crash
}  // namespace kor::core
