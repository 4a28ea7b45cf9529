/*
 * Shared support for the named pipe tests: a recording channel, a temporary pipe folder and raw
 * socket helpers. RecordingPipe turns each report into an entry in a PipeEvents, which the test
 * thread waits on and reads through a shared pointer, even after the channel is destroyed. The
 * fixture must point XDG_RUNTIME_DIR at its folder before a channel starts, because that is where
 * pipe paths are resolved. The raw functions speak the same frame format, a two-byte length and
 * then the payload, so that a peer can be played without the channel code.
 */
#pragma once

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/pipe/NamedPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kor::test {

// What a channel reported, in order; shared with the test so it outlives the channel.
struct PipeEvents {
    enum Kind { Connected, Closed, Message, ConnectFailed };
    struct Event {
        Kind kind;
        std::vector<std::uint8_t> bytes;
    };

    // Guards events, which the channel's threads fill while the test thread reads. The methods
    // below take it themselves, so a caller must not already hold it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;

    void Add(Kind kind, std::vector<std::uint8_t> bytes = {})
    {
        std::lock_guard lock(mutex);
        events.push_back({kind, std::move(bytes)});
        changed.notify_all();
    }
    int Count(Kind kind)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const Event& e : events)
            n += e.kind == kind;
        return n;
    }
    // Returns copies, so the result stays valid while further events arrive.
    std::vector<std::vector<std::uint8_t>> Messages()
    {
        std::lock_guard lock(mutex);
        std::vector<std::vector<std::uint8_t>> out;
        for (const Event& e : events)
            if (e.kind == Message)
                out.push_back(e.bytes);
        return out;
    }
    // Waits until at least n events of the kind have arrived, or the deadline passes.
    bool WaitCount(Kind kind, int n, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // The predicate recounts the list under the lock, so events that came before the call
        // count too and no wake-up can be missed. On timeout the result is whether the count is
        // reached by then.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            int count = 0;
            for (const Event& e : events)
                count += e.kind == kind;
            return count >= n;
        });
    }
};

// A channel that records every report; optional hooks run inside the reports.
class RecordingPipe : public hal::NamedPipe {
public:
    RecordingPipe(const std::string& name, bool serverRole, std::shared_ptr<PipeEvents> events)
        : NamedPipe(name, serverRole), m_events(std::move(events))
    {
    }
    // Reports are virtual calls into this class, so they must stop here, before onMessage and
    // m_events are destroyed and the base destructor runs.
    ~RecordingPipe() override { StopNotifications(); }

    // Runs on the thread that delivers the message, so set it before Start. It may destroy the
    // pipe it is given.
    std::function<void(RecordingPipe&, const std::vector<std::uint8_t>&)> onMessage;

    // Each end has its own thread, which is why a failed connection is reported twice, once per
    // end.
    void Start()
    {
        GetReadEnd().StartThread();
        GetWriteEnd().StartThread();
    }

protected:
    void OnConnected() override { m_events->Add(PipeEvents::Connected); }
    void OnClosed() override { m_events->Add(PipeEvents::Closed); }
    void OnMessage(io::ByteReader& message) override
    {
        EXPECT_EQ(message.Position(), 0u);
        std::vector<std::uint8_t> bytes(message.Data(), message.Data() + message.Size());
        // Recorded before the hook, because the hook may destroy this object; afterwards no member
        // is touched.
        m_events->Add(PipeEvents::Message, bytes);
        if (onMessage)
            onMessage(*this, bytes);
    }
    void OnConnectFailed() override
    {
        // The base handling runs first, so a test that sees the event knows it has finished.
        NamedPipe::OnConnectFailed();
        m_events->Add(PipeEvents::ConnectFailed);
    }

private:
    std::shared_ptr<PipeEvents> m_events;
};

// The size is only the starting capacity, so an empty message and one over the frame limit can
// both be built; refusing the latter is left to Send.
inline io::ByteWriter MessageOf(const std::vector<std::uint8_t>& bytes)
{
    io::ByteWriter writer = io::ByteWriter::Growable(bytes.size());
    writer.WriteBytes(bytes.data(), bytes.size());
    return writer;
}

// The seed tells senders apart, and the shift by 8 keeps 256-byte blocks from repeating. With seed
// 3, byte 0 is 3 and byte 256 is 3 + 1792 + 1, which is 4 after the cast.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// A private pipe folder for one test, given to the channels through XDG_RUNTIME_DIR.
class PipeFolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/kor-pipe-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // The channel refuses a folder that others can enter, such as one with mode 0755.
        ASSERT_EQ(::chmod(m_folder.c_str(), 0700), 0);
        // Remembered only if it was set, so TearDown can tell an unset variable from an empty one.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_previous = old;
        ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
        // The process id separates test processes running at once, and the counter separates tests
        // within one process: process 1200 gets names ending in _1200_0, then _1200_1.
        static std::atomic<int> counter{0};
        m_name = "SK2LauncherConnection_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    }
    void TearDown() override
    {
        if (m_previous)
            ::setenv("XDG_RUNTIME_DIR", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // The error code overload does not throw for file errors, so a failed removal does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string PathOf(const char* suffix) const { return m_folder + "/" + m_name + suffix; }

    // True once the socket path exists (a server end has created its pipe).
    bool WaitForPath(const std::string& path)
    {
        // The steady clock keeps the ten-second limit correct if the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat info {};
        while (::stat(path.c_str(), &info) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::string m_folder;
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Raw socket operations for helper processes that play the far side without the channel code.
namespace raw {

// Binding creates the socket file at path, and the caller gets the listening descriptor or -1. The
// path must fit in sun_path with its terminator; the zeroed structure supplies that terminator
// after strncpy.
inline int Listen(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0)
        return -1;
    return fd;
}

// Needs a listening server at path: a bound socket that does not listen yet refuses the
// connection.
inline int Connect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return -1;
    return fd;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into a
// false result instead of a SIGPIPE that would end the process. A size of zero succeeds without a
// call.
inline bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The timeout applies to each wait, so a slow but steady peer may take longer in total. End of
// file before size bytes counts as failure, even if some arrived.
inline bool ReadAll(int fd, void* data, std::size_t size, int timeoutMs = 10000)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The length goes low byte first: 300 bytes give 2C 01. The payload may hold at most 65535 bytes,
// the largest number two bytes can carry; an empty one sends the header alone.
inline bool WriteFrame(int fd, const std::vector<std::uint8_t>& payload)
{
    const std::uint8_t header[2] = {static_cast<std::uint8_t>(payload.size()),
                                    static_cast<std::uint8_t>(payload.size() >> 8)};
    return WriteAll(fd, header, 2) && WriteAll(fd, payload.data(), payload.size());
}

// Reverses WriteFrame: 2C 01 gives 0x2C | 0x100, which is 300. On failure the payload may already
// be resized or partly filled, so use it only after true.
inline bool ReadFrame(int fd, std::vector<std::uint8_t>& payload)
{
    std::uint8_t header[2];
    if (!ReadAll(fd, header, 2))
        return false;
    payload.resize(header[0] | header[1] << 8);
    return ReadAll(fd, payload.data(), payload.size());
}

}  // namespace raw

}  // namespace kor::test
