#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kor::hal {

// The two descriptors of one anonymous pipe as the child-process layer hands them out; -1 is a
// closed end. owned: the holder closes them.
struct PipeChannelEnds {
    int readFd = -1;
    int writeFd = -1;
    bool owned = true;
};

// Another instance of the program's own executable, connected to this one by two anonymous pipes
// (A and B, each with both ends on both sides; each side closes the end it does not use). The child
// is started as
//     <executable> <option> <parent process id> <A read> <A write> <B read> <B write>
// and finds the ends of its own two pipes, and nothing else, under those descriptor numbers (3, 4,
// 5 and 6): every pipe is close-on-exec here, so no child inherits another child's pipes. The
// program builder talks to its children this way (replies on A, requests on B).
//
// Any thread; one object belongs to one thread at a time.
class Subprocess {
public:
    // The arguments a child was started with.
    struct ChildArguments {
        std::string option;
        std::int64_t parentId = 0;
        PipeChannelEnds channelA;
        PipeChannelEnds channelB;
    };

    // Makes the pipes and starts the child: executable, or the program's own executable when it is
    // empty. A child that cannot be started is a fatal error: the message goes to the assertion
    // handler and the process ends.
    explicit Subprocess(std::string_view option, std::string_view executable = {});
    // Closes the pipe ends still owned here and collects the child when it has already ended.
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    PipeChannelEnds& ChannelA() { return m_channelA; }
    PipeChannelEnds& ChannelB() { return m_channelB; }
    // The child's process id.
    std::int64_t GetProcessId() const { return m_processId; }

    // Waits up to timeoutMs (0 polls) for the child to end and collects it: its exit code, or 128 +
    // the signal that ended it; nothing while it still runs (or once it was collected).
    std::optional<int> WaitForExit(std::int32_t timeoutMs);

    // Ends the child at once (it gets no chance to clean up); nothing once it was collected. May be
    // called from another thread while the owner waits on the child's pipes.
    void Terminate();

    // The child's side: reads the argument list (program path first, seven entries in all).
    // Nothing, with *error naming the bad entry, when it is not of that form.
    static std::optional<ChildArguments> ParseChildArguments(std::span<const std::string> arguments,
                                                             std::string* error = nullptr);

private:
    PipeChannelEnds m_channelA;
    PipeChannelEnds m_channelB;
    std::int64_t m_processId = -1;
    bool m_collected = false;
};

}  // namespace kor::hal
