#pragma once

#include "core/crash/CallStack.h"
#include "core/crash/InlineText.h"
#include "core/crash/src/SymbolResolver.h"

#include <cstdint>

// The heap-free forms of the call-stack and source-path texts; the public string functions
// wrap them. All of these may run inside the crash handler.
namespace kor::core::crash {

void ShortenFunctionNameInPlace(char* name);
void AppendShortenedSourcePath(TextBuffer& out, const char* path);
void AppendSourceLocation(TextBuffer& out, const char* file, int line);
void AppendFrameText(TextBuffer& out, const CallStackFrame& frame);
void AppendCallStackHeader(TextBuffer& out);
void AppendCallStackFooter(TextBuffer& out);

// The entry function and everything outside it are left out of rendered stacks.
bool IsEntryFrame(const CallStackFrame& frame, uint64_t absoluteStart);

// Resolves the block's frames in order and hands each to visit, stopping before the entry
// function. Frames of zero addresses stay empty. The first address is a program counter when
// the block was walked from an interrupted context, a return address otherwise.
template <class Visit>
void ResolveFrames(const CallStackBlock& block, bool startsAtProgramCounter, Visit&& visit)
{
    SymbolResolver resolver;
    CallStackFrame frame;
    const int count = block.frameCount < kMaxCallStackFrames ? block.frameCount : kMaxCallStackFrames;
    for (int i = 0; i < count; ++i) {
        uint64_t absoluteStart = 0;
        if (block.addresses[i] == 0)
            frame = CallStackFrame{};
        else
            resolver.Resolve(block.addresses[i], !(i == 0 && startsAtProgramCounter), frame, absoluteStart);
        if (IsEntryFrame(frame, absoluteStart))
            break;
        visit(frame);
    }
}

// The header, one "| " line per frame and the footer.
void AppendCallStackBox(TextBuffer& out, const CallStackBlock& block, bool startsAtProgramCounter);

}  // namespace kor::core::crash
