/*
 * Runs the server end of the pipe and lets a test thread wait for what happens on it. The pipe
 * callbacks record frames and connection state under m_mutex and signal m_changed, on which the
 * Wait methods block. A hello is answered once it has arrived and the connection is up, whichever
 * comes last. The answer is copied from the script at that moment, so a test should set it before
 * the client can send its hello. Sending and onFrame happen with the mutex released.
 */
#include "sk2client/testing/FakeLauncher.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "sk2client/launcher/ClientPipe.h"

#include <chrono>
#include <utility>

#include <unistd.h>

namespace kor::testing {
namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    // High byte first: 0x0102 goes out as 01 02.
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

// The order is fixed and the parts carry no tags, so the reader depends on settingsFlags to know
// what follows. Flags of 5 (1 + 4) give the title and then the placement, with no sizes between
// them. Default fields give 14 bytes: 8 reserved, 2 empty texts of 1 byte each, the version and
// the flags.
std::vector<std::uint8_t> FakeLauncher::BuildHelloBody(const HelloFields& fields)
{
    std::vector<std::uint8_t> body(fields.reserved, fields.reserved + 8);
    if (!fields.launcherVersion)
        return body;
    // Whatever follows the reserved bytes starts with the folder pair.
    PutText(body, fields.cacheFolder);
    PutText(body, fields.userFolder);
    PutU16(body, *fields.launcherVersion);
    // Written whenever it is set; the message version is not known here, so the caller must pass a
    // matching one to SetHelloReply.
    if (fields.preferencesStart)
        body.push_back(*fields.preferencesStart);
    PutU16(body, fields.settingsFlags);
    if (fields.settingsFlags & 1)
        PutText(body, fields.title);
    if (fields.settingsFlags & 2) {
        for (std::uint16_t size : fields.sizes)
            PutU16(body, size);
    }
    if (fields.settingsFlags & 4) {
        // The length has 16 bits, so a placement must not exceed 65535 bytes if the count is to
        // match the data.
        PutU16(body, static_cast<std::uint16_t>(fields.placement.size()));
        body.insert(body.end(), fields.placement.begin(), fields.placement.end());
    }
    return body;
}

FakeLauncher::FakeLauncher(std::uint64_t identifier) : NamedPipe(ClientPipe::MakeName(identifier), true)
{
    HelloFields fields;
    m_replyBody = BuildHelloBody(fields);
}

// Has to happen in this destructor: once the base destructor runs, the mutex, the records and the
// overrides that use them are already gone.
FakeLauncher::~FakeLauncher() { StopNotifications(); }

void FakeLauncher::SetHelloReply(std::uint16_t messageVersion, std::vector<std::uint8_t> body)
{
    std::lock_guard lock(m_mutex);
    // Undoes an earlier SetNoHelloReply, but a message given to SetFirstMessage still takes
    // precedence.
    m_replyToHello = true;
    m_replyVersion = messageVersion;
    m_replyBody = std::move(body);
}

void FakeLauncher::SetNoHelloReply()
{
    std::lock_guard lock(m_mutex);
    m_replyToHello = false;
}

void FakeLauncher::SetFirstMessage(std::uint16_t opcode, std::vector<std::uint8_t> body)
{
    std::lock_guard lock(m_mutex);
    m_firstMessage = std::make_pair(opcode, std::move(body));
}

void FakeLauncher::Start()
{
    // Pipes left behind by an earlier run that was killed would make the server refuse the name.
    for (const char* suffix : {"_i", "_o"}) {
        // A path that can't be made is skipped, and the result of unlink is ignored because
        // usually there is nothing to remove. A second live launcher with the same identifier
        // would lose its pipes here.
        std::string path, error;
        if (hal::MakePipePath(GetName(), suffix, path, error))
            ::unlink(path.c_str());
    }
    GetReadEnd().StartThread();
    GetWriteEnd().StartThread();
}

bool FakeLauncher::SendPayload(const std::vector<std::uint8_t>& payload)
{
    io::ByteWriter writer = io::ByteWriter::Fixed(payload.size());
    writer.WriteBytes(payload.data(), payload.size());
    return Send(writer);
}

bool FakeLauncher::SendMessage(std::uint16_t opcode, std::uint16_t version, const std::vector<std::uint8_t>& body)
{
    // Opcode 1, version 2 and a body of AA become 00 01 00 02 AA.
    std::vector<std::uint8_t> payload;
    PutU16(payload, opcode);
    PutU16(payload, version);
    payload.insert(payload.end(), body.begin(), body.end());
    return SendPayload(payload);
}

template <class Predicate>
bool FakeLauncher::Wait(std::int32_t timeoutMs, Predicate predicate)
{
    std::unique_lock lock(m_mutex);
    // The predicate is tested before any waiting, so events that came earlier count too. It runs
    // with m_mutex held and must not lock it again.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), predicate);
}

std::optional<FakeLauncher::Frame> FakeLauncher::WaitFor(std::uint16_t opcode, std::int32_t timeoutMs)
{
    std::optional<Frame> found;
    Wait(timeoutMs, [&] {
        // Takes the oldest match and leaves other opcodes for later calls. With opcodes 0, 5, 5
        // recorded, two waits for 5 return the second and third frames, and another one waits for
        // a new arrival.
        for (std::size_t i = 0; i < m_frames.size(); ++i) {
            if (!m_taken[i] && m_frames[i].opcode == opcode) {
                m_taken[i] = true;
                found = m_frames[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

bool FakeLauncher::WaitForCount(std::size_t count, std::int32_t timeoutMs)
{
    // Frames already taken by WaitFor are counted as well.
    return Wait(timeoutMs, [&] { return m_frames.size() >= count; });
}

bool FakeLauncher::WaitConnected(std::int32_t timeoutMs)
{
    return Wait(timeoutMs, [&] { return m_connected; });
}

bool FakeLauncher::WaitClosed(std::int32_t timeoutMs)
{
    // Also true after a failed connection, since OnConnectFailed sets the same flag.
    return Wait(timeoutMs, [&] { return m_closed; });
}

std::vector<FakeLauncher::Frame> FakeLauncher::Frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<std::uint16_t> FakeLauncher::Opcodes() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::uint16_t> opcodes;
    for (const Frame& frame : m_frames)
        opcodes.push_back(frame.opcode);
    return opcodes;
}

void FakeLauncher::OnConnected()
{
    bool answer = false;
    {
        std::lock_guard lock(m_mutex);
        m_connected = true;
        // Clearing the flag as it is read keeps one waiting hello from being answered twice.
        answer = std::exchange(m_helloPending, false);
        m_changed.notify_all();
    }
    if (answer)
        AnswerHello();
}

// The client's hello can arrive before this side's write end has taken its connection; the answer
// then waits for OnConnected.
void FakeLauncher::AnswerHello()
{
    std::optional<std::pair<std::uint16_t, std::vector<std::uint8_t>>> first;
    bool reply = false;
    std::uint16_t replyVersion = 0;
    std::vector<std::uint8_t> replyBody;
    {
        // Copies the script so that the lock is not held during the send.
        std::lock_guard lock(m_mutex);
        first = m_firstMessage;
        reply = m_replyToHello && !first;
        replyVersion = m_replyVersion;
        replyBody = m_replyBody;
    }
    if (first)
        SendMessage(first->first, 1, first->second);
    else if (reply)
        SendMessage(1, replyVersion, replyBody);
}

void FakeLauncher::OnClosed()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void FakeLauncher::OnConnectFailed()
{
    NamedPipe::OnConnectFailed();
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void FakeLauncher::OnMessage(io::ByteReader& message)
{
    Frame frame;
    frame.payload.assign(message.Data(), message.Data() + message.Size());
    // A shorter frame keeps opcode 0 and version 0, and only its payload is filled.
    if (message.Size() >= 4) {
        frame.opcode = message.ReadUInt16();
        frame.version = message.ReadUInt16();
        frame.body.assign(message.Data() + 4, message.Data() + message.Size());
    }
    bool answer = false;
    {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(frame);
        // m_taken runs parallel to m_frames, index by index, so both must grow under the same
        // lock.
        m_taken.push_back(false);
        // The size check matters because a frame too short for a header also shows opcode 0.
        if (frame.opcode == 0 && frame.payload.size() >= 4) {
            answer = m_connected;
            m_helloPending = !m_connected;
        }
        m_changed.notify_all();
    }
    if (answer)
        AnswerHello();
    // Called without the lock, so the handler may use Frames or SendMessage. The member itself is
    // unguarded and should be set before Start.
    if (onFrame)
        onFrame(frame);
}

}  // namespace kor::testing
