#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"

#include "core/io/ByteWriter.h"
#include "core/pipe/FdChannel.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/process/Subprocess.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ProgramBuilderProtocol.h"
#include "hal/render/shaders/ProgramBuilders.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kor::render {
namespace {

// One running builder: the child and the parent's ends of its two pipes.
struct Builder {
    std::unique_ptr<hal::Subprocess> process;
    hal::FdChannel reply;    // pipe A: the builder writes, this process reads
    hal::FdChannel request;  // pipe B: this process writes, the builder reads

    ~Builder()
    {
        if (process) {
            process->Terminate();
            process->WaitForExit(1000);
        }
        request = hal::FdChannel();
        reply = hal::FdChannel();
    }
};

// How long an empty answer waits to tell a dead builder from a failed build.
constexpr std::int32_t kExitGraceMs = 100;

struct Slot {
    std::mutex mutex;
    std::unique_ptr<Builder> builder;
};

struct BuilderTable {
    std::mutex optionsMutex;
    ProgramBuilderOptions options;
    std::array<Slot, ProgramBuilderOptions::kSlots> slots;

    ~BuilderTable()
    {
        for (std::size_t i = slots.size(); i-- > 0;)
            slots[i].builder.reset();
    }
};

BuilderTable& Table()
{
    static BuilderTable table;
    return table;
}

hal::FdChannel TakeChannel(hal::PipeChannelEnds& ends)
{
    // The channel owns the descriptors from here on; FdChannel spells "none" as 0.
    hal::FdChannel channel(ends.readFd >= 0 ? ends.readFd : 0, ends.writeFd >= 0 ? ends.writeFd : 0, true);
    ends.owned = false;
    ends.readFd = -1;
    ends.writeFd = -1;
    return channel;
}

std::unique_ptr<Builder> StartBuilder(const std::string& executable)
{
    auto builder = std::make_unique<Builder>();
    builder->process = std::make_unique<hal::Subprocess>("--compileshader", executable);
    builder->reply = TakeChannel(builder->process->ChannelA());
    builder->request = TakeChannel(builder->process->ChannelB());
    return builder;
}

std::int32_t SlotOfCallingThread()
{
    ThreadPool* pool = ThreadPool::Instance();
    const std::int32_t index = pool->GetCurrentThreadIndex();
    const std::int32_t n = index >= 0 ? index : pool->GetThreadCount();
    return n % ProgramBuilderOptions::kSlots;
}

struct RoundTripResult {
    std::optional<ProgramBuildReply> reply;
    // The builder is gone or unusable (killed at the deadline, or the request could not be sent).
    bool builderLost = false;
};

// Sends the request and waits for the reply; a builder that has not answered by the deadline is
// killed, which ends the wait with end of file.
RoundTripResult RoundTrip(Builder& builder, const std::vector<std::uint8_t>& payload, std::int32_t timeoutMs)
{
    RoundTripResult result;
    io::ByteWriter writer = io::ByteWriter::Fixed(payload.size());
    writer.WriteBytes(payload.data(), payload.size());
    if (writer.HasFailed() || !builder.request.Send(writer)) {
        result.builderLost = true;
        return result;
    }
    bool timedOut = false;

    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::thread deadline([&] {
        std::unique_lock lock(mutex);
        if (!answered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done; })) {
            timedOut = true;
            builder.process->Terminate();
        }
    });
    io::ByteReader reply = builder.reply.Receive();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    answered.notify_all();
    deadline.join();
    result.reply = ParseProgramBuildReply(std::span<const std::uint8_t>(reply.Data(), reply.Size()));
    // An empty answer is a failed build from a live builder, or the end of a builder that died.
    result.builderLost = timedOut || (reply.Size() == 0 && builder.process->WaitForExit(kExitGraceMs).has_value());
    return result;
}

}  // namespace

void SetProgramBuilderOptions(const ProgramBuilderOptions& options)
{
    BuilderTable& table = Table();
    std::lock_guard lock(table.optionsMutex);
    table.options = options;
}

ProgramBuilderOptions GetProgramBuilderOptions()
{
    BuilderTable& table = Table();
    std::lock_guard lock(table.optionsMutex);
    return table.options;
}

void StopProgramBuilders()
{
    BuilderTable& table = Table();
    for (std::size_t i = table.slots.size(); i-- > 0;) {
        std::lock_guard lock(table.slots[i].mutex);
        table.slots[i].builder.reset();
    }
}

std::int64_t GetProgramBuilderProcessId(std::int32_t slot)
{
    if (slot < 0 || slot >= ProgramBuilderOptions::kSlots)
        return 0;
    Slot& entry = Table().slots[static_cast<std::size_t>(slot)];
    std::lock_guard lock(entry.mutex);
    return entry.builder ? entry.builder->process->GetProcessId() : 0;
}

bool ShaderProgram_OGL::CompileInSubprocess()
{
    const std::vector<std::uint8_t> payload =
        EncodeProgramBuildRequest(m_stages[kVertex].source, m_stages[kFragment].source, m_stages[kCompute].source,
                                  m_attributes);
    const ProgramBuilderOptions options = GetProgramBuilderOptions();
    Slot& slot = Table().slots[static_cast<std::size_t>(SlotOfCallingThread())];

    RoundTripResult result;
    {
        std::lock_guard lock(slot.mutex);
        // A builder that ended (crashed, killed at a deadline) is replaced.
        if (slot.builder && slot.builder->process->WaitForExit(0).has_value())
            slot.builder.reset();
        if (!slot.builder)
            slot.builder = StartBuilder(options.executable);
        result = RoundTrip(*slot.builder, payload, options.replyTimeoutMs);
        if (result.builderLost)
            slot.builder.reset();
    }
    std::optional<ProgramBuildReply>& reply = result.reply;

    if (!reply) {
        SetState(ProgramState_Failed);
        return false;
    }
    m_binaryFormat = reply->format;
    m_binary = std::move(reply->binary);
    RenderDevice* device = RenderDevice::Get();
    if (device && device->deviceCaps.m_sharedContextWork && device->GetCurrentContext())
        return CreateFromBinary();
    SetState(ProgramState_BinaryReceived);
    return true;
}

}  // namespace kor::render
