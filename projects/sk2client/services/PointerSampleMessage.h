#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kor {

class ServerConnectionPart;

// One pointer sample as a report source hands it out: window position, the time in ms and the
// hook's flags word (0 for sources without one).
struct PointerSample {
    float x = 0.0f;
    float y = 0.0f;
    std::uint64_t timeMs = 0;
    std::uint32_t flags = 0;
};

// A source of pointer clicks and samples that the pointer-sample message builder drives. It keeps
// what it last sent across messages. Main thread.
class PointerReportSource {
public:
    virtual ~PointerReportSource() = default;
    // A click is waiting, or more than 2,000 ms passed since the last sample sent.
    virtual bool HasData() = 0;
    // Sends the waiting click, when there is one.
    virtual void SendClick() = 0;
    virtual std::int32_t GetSampleMessage() const = 0;
    virtual std::int32_t GetExtraBytesPerSample() const = 0;
    // The next unread sample, which is then read; nothing when none is left.
    virtual std::optional<PointerSample> NextSample() = 0;
    // Writes GetExtraBytesPerSample() bytes for a sample at out; returns how many it wrote.
    virtual std::size_t WriteSampleExtra(const PointerSample& sample, std::uint8_t* out) = 0;

    // The last sample sent: position and time (hasSentSample false before the first).
    bool hasSentSample = false;
    std::int32_t lastX = 0;
    std::int32_t lastY = 0;
    std::uint64_t lastSampleTime = 0;
};

namespace net {

// The sample message's bytes after its length byte stay below this (minus the extra bytes).
constexpr std::size_t kPointerSampleBytes = 246;

// The pointer-sample message builder: when the source has data, one message with the source's
// sample opcode goes to the game connection (body layout beside the implementation), then the
// source's click operation runs. A message is only built when at least one sample is written.
// Allocates nothing.
void BuildPointerSampleMessage(PointerReportSource& source, ServerConnectionPart& connection);

}  // namespace net
}  // namespace kor
