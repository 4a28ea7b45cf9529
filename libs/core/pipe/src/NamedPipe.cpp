// The named-pipe channel: the owner object, the shared end state and the end threads.
//
// Sections: channel object (construction, Send, Close, destruction); reports to the owner; end
// threads (open, serve, read).

#include "core/pipe/NamedPipe.h"

#include "core/Thread.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "core/pipe/src/PipeShared.h"
#include "heap/Assert.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace kor::hal {

namespace {

constexpr std::size_t kMaxPayload = 0xFFFF;
// A zero-length frame carries nothing; the reader rests this long before reading on.
constexpr std::chrono::milliseconds kEmptyFramePause{100};

// Server and connecting sides pick opposite suffixes, so that each pipe has one writer and one
// reader: the server writes "_o" and reads "_i".
const char* Suffix(bool serverRole, bool writeDirection) { return serverRole == writeDirection ? "_o" : "_i"; }

void LogRefusal(const std::string& text) { core::Logger::Get().Write("NamedPipe: " + text, 3); }

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The effective user of the process at the other end of a connected socket, or false.
bool PeerUser(int fd, uid_t& user)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return false;
    user = credentials.uid;
    return true;
}

bool IsSameUser(int fd, const std::string& path)
{
    uid_t user = 0;
    if (!PeerUser(fd, user)) {
        LogRefusal("peer of " + path + " cannot be identified (" + std::strerror(errno) + ")");
        return false;
    }
    if (user != ::geteuid()) {
        LogRefusal("peer of " + path + " runs as user " + std::to_string(user) + ", refused");
        return false;
    }
    return true;
}

// Opens the peer's pipe; -1 when it does not exist, nobody serves it, it is busy or its server
// runs as another user.
int OpenPeerPipe(const std::string& path)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    // Non-blocking for the connect only: a server whose one waiting place is taken is a failure,
    // not a wait.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !IsSameUser(fd, path)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates a pipe and listens for one peer; -1 with a reason on failure. An existing path fails:
// a second server under the same name is refused, as only one instance may exist. The socket is
// bound under a staging name of its own and listens before it takes the pipe's name, so a peer that
// finds the name can always connect.
int CreatePipe(const std::string& path, std::string& error)
{
    static std::atomic<unsigned> serial{0};
    const std::string staging = path + "." + std::to_string(::getpid()) + "." + std::to_string(serial++);
    sockaddr_un address;
    if (!FillAddress(staging, address)) {
        error = "pipe path " + path + " is too long";
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("no socket for ") + path + " (" + std::strerror(errno) + ")";
        return -1;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        error = std::string("pipe ") + path + " cannot be created (" + std::strerror(errno) + ")";
        ::close(fd);
        return -1;
    }
    bool ok = ::listen(fd, 1) == 0;
    if (!ok)
        error = std::string("pipe ") + path + " cannot listen (" + std::strerror(errno) + ")";
    else if (!(ok = ::link(staging.c_str(), path.c_str()) == 0))
        error = std::string("pipe ") + path + " cannot be created (" + std::strerror(errno) + ")";
    ::unlink(staging.c_str());
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until fd is readable or the end's wake descriptor fires; false for the wake or an error.
bool WaitReadable(int fd, int wakeFd)
{
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int result = ::poll(waits, 2, -1);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (waits[1].revents)
            return false;
        if (waits[0].revents)
            return true;
    }
}

}  // namespace

// --- channel object ------------------------------------------------------------------------------

namespace detail {

PipeShared::PipeShared(NamedPipe* owner_, bool serverRole) : owner(owner_)
{
    for (int i = 0; i < 2; ++i) {
        ends[i].serverRole = serverRole;
        ends[i].writeDirection = i == 1;
        ends[i].wakeFd = ::eventfd(0, EFD_CLOEXEC);
    }
}

PipeShared::~PipeShared()
{
    for (EndData& end : ends) {
        if (end.fd >= 0)
            ::close(end.fd);
        if (end.listenFd >= 0)
            ::close(end.listenFd);
        if (!end.boundPath.empty())
            ::unlink(end.boundPath.c_str());
        if (end.wakeFd >= 0)
            ::close(end.wakeFd);
    }
}

}  // namespace detail

NamedPipe::NamedPipe(std::string name, bool serverRole)
    : m_name(std::move(name)),
      m_shared(std::make_shared<detail::PipeShared>(this, serverRole)),
      m_readEnd(m_shared.get(), 0),
      m_writeEnd(m_shared.get(), 1)
{
}

NamedPipe::~NamedPipe()
{
    m_shared->StopNotifications();
    {
        std::lock_guard lock(m_shared->mutex);
        for (detail::EndData& end : m_shared->ends) {
            end.stop = true;
            m_shared->DropHandleLocked(end);
        }
        m_shared->connectFailed = false;
    }
    // Every end has been told to drop its pipe, so its thread leaves its wait now. A channel
    // destroyed from inside its own report leaves that thread to finish on the shared state.
    for (detail::EndData& end : m_shared->ends) {
        if (!end.thread.joinable())
            continue;
        if (end.thread.get_id() == std::this_thread::get_id())
            end.thread.detach();
        else
            end.thread.join();
    }
}

void NamedPipe::OnConnectFailed() { SetConnectFailed(true); }

void NamedPipe::SetConnectFailed(bool failed)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->connectFailed = failed;
}

bool NamedPipe::HasConnectFailed() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->connectFailed;
}

void NamedPipe::StopNotifications() { m_shared->StopNotifications(); }

bool NamedPipe::Send(const io::ByteWriter& message)
{
    const std::span<const std::uint8_t> payload = message.Written();
    if (message.HasFailed() || payload.size() > kMaxPayload)
        return false;
    // A report below may destroy this channel; the shared state must outlive it.
    std::shared_ptr<detail::PipeShared> shared = m_shared;
    detail::EndData& end = shared->ends[1];

    std::unique_lock sendLock(shared->sendMutex);
    int fd;
    {
        std::lock_guard lock(shared->mutex);
        if (!shared->ends[0].hasHandle || !end.hasHandle)
            return false;
        fd = end.fd;
    }
    std::uint8_t header[2] = {static_cast<std::uint8_t>(payload.size() & 0xFF),
                              static_cast<std::uint8_t>(payload.size() >> 8)};
    iovec parts[2] = {{header, sizeof(header)}, {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
    const std::size_t total = sizeof(header) + payload.size();
    std::size_t done = 0;
    while (done < total) {
        msghdr frame{};
        frame.msg_iov = parts;
        frame.msg_iovlen = 2;
        const ssize_t written = ::sendmsg(fd, &frame, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
        // Step the two parts past what went out.
        std::size_t skip = static_cast<std::size_t>(written);
        for (iovec& part : parts) {
            const std::size_t taken = std::min(skip, part.iov_len);
            part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + taken;
            part.iov_len -= taken;
            skip -= taken;
        }
    }
    sendLock.unlock();
    if (done == total)
        return true;

    bool report = false;
    {
        std::lock_guard lock(shared->mutex);
        end.stop = false;
        if (end.hasHandle) {
            shared->DropHandleLocked(end);
            report = !shared->destroying;
        }
    }
    if (report)
        shared->OnEndClosed();
    return false;
}

void NamedPipe::Close()
{
    std::shared_ptr<detail::PipeShared> shared = m_shared;
    {
        std::lock_guard lock(shared->mutex);
        for (detail::EndData& end : shared->ends) {
            end.stop = true;
            shared->DropHandleLocked(end);
        }
        shared->connectFailed = false;
        if (shared->destroying || shared->closedReported)
            return;
        shared->closedReported = true;
    }
    shared->Notify([](NamedPipe& owner) { owner.OnClosed(); });
}

void PipeEnd::StartThread()
{
    detail::EndData& end = m_shared->ends[m_index];
    KOR_ASSERT(!end.started, "pipe end %d of %s started twice", m_index, m_shared->owner->GetName().c_str());
    end.started = true;
    std::string path;
    std::string error;
    MakePipePath(m_shared->owner->GetName(), Suffix(end.serverRole, end.writeDirection), path, error);
    // The thread takes the mutex first, so it sees the thread object stored.
    std::lock_guard lock(m_shared->mutex);
    end.running = true;
    try {
        end.thread = std::thread(&detail::PipeShared::Run, m_shared->shared_from_this(), m_index, std::move(path),
                                 std::move(error));
    } catch (...) {
        end.running = false;
        throw;
    }
}

bool PipeEnd::IsRunning() const { return m_shared->ends[m_index].running.load(); }

bool PipeEnd::HasHandle() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->ends[m_index].hasHandle;
}

bool PipeEnd::IsStopped() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->ends[m_index].stop;
}

// --- reports to the owner ------------------------------------------------------------------------

namespace detail {

void PipeShared::DropHandleLocked(EndData& end)
{
    end.hasHandle = false;
    if (end.fd >= 0)
        ::shutdown(end.fd, SHUT_RDWR);
    if (end.wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(end.wakeFd, &one, sizeof(one));
    }
    changed.notify_all();
}

void PipeShared::OnEndClosed()
{
    {
        std::lock_guard lock(mutex);
        if (connectFailed || destroying)
            return;
        if (ends[0].stop != ends[1].stop) {
            EndData& other = ends[0].stop ? ends[1] : ends[0];
            other.stop = true;
            DropHandleLocked(other);
        }
        if (closedReported)
            return;
        closedReported = true;
    }
    Notify([](NamedPipe& owner) { owner.OnClosed(); });
}

void PipeShared::MaybeConnected(EndData& end)
{
    {
        std::lock_guard lock(mutex);
        if (end.stop || destroying || !ends[0].hasHandle || !ends[1].hasHandle || connectedReported)
            return;
        connectedReported = true;
    }
    Notify([](NamedPipe& owner) { owner.OnConnected(); });
}

void PipeShared::StopNotifications()
{
    std::unique_lock lock(mutex);
    destroying = true;
    const std::thread::id self = std::this_thread::get_id();
    changed.wait(lock, [&] {
        for (const std::thread::id& id : reporting) {
            if (id != self)
                return false;
        }
        return true;
    });
}

// --- end threads ---------------------------------------------------------------------------------

void PipeShared::Run(std::shared_ptr<PipeShared> shared, int index, std::string path, std::string pathError)
{
    SetThreadName(index == 0 ? "Pipe Reader" : "Pipe Connect");
    { std::lock_guard lock(shared->mutex); }
    EndData& end = shared->ends[index];
    if (!pathError.empty() || end.wakeFd < 0) {
        LogRefusal(pathError.empty() ? "no wake descriptor for " + path : pathError);
        if (!end.serverRole) {
            std::lock_guard lock(shared->mutex);
            end.stop = true;
        }
        shared->Notify([](NamedPipe& owner) { owner.OnConnectFailed(); });
    } else if (end.serverRole) {
        shared->RunServer(end, path);
    } else {
        shared->RunClient(end, path);
    }
    end.running = false;
}

void PipeShared::RunClient(EndData& end, const std::string& path)
{
    const int fd = OpenPeerPipe(path);
    if (fd < 0) {
        {
            std::lock_guard lock(mutex);
            end.stop = true;
        }
        Notify([](NamedPipe& owner) { owner.OnConnectFailed(); });
        return;
    }
    bool keep;
    {
        std::lock_guard lock(mutex);
        end.fd = fd;
        keep = !end.stop;
        if (keep)
            end.hasHandle = true;
        else
            ::shutdown(fd, SHUT_RDWR);
    }
    MaybeConnected(end);
    if (!end.writeDirection && keep)
        ReaderLoop(end);
}

void PipeShared::RunServer(EndData& end, const std::string& path)
{
    std::string error;
    end.listenFd = CreatePipe(path, error);
    if (end.listenFd < 0) {
        LogRefusal(error);
        Notify([](NamedPipe& owner) { owner.OnConnectFailed(); });
        return;
    }
    end.boundPath = path;
    int fd = -1;
    while (fd < 0) {
        if (!WaitReadable(end.listenFd, end.wakeFd))
            break;
        const int peer = ::accept4(end.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            break;
        }
        if (IsSameUser(peer, path))
            fd = peer;
        else
            ::close(peer);
    }
    // One instance only: once a peer is in (or the wait is over), the name goes away.
    ::close(end.listenFd);
    end.listenFd = -1;
    ::unlink(end.boundPath.c_str());
    end.boundPath.clear();
    if (fd < 0)
        return;

    bool keep;
    {
        std::lock_guard lock(mutex);
        end.fd = fd;
        keep = !end.stop;
        if (keep)
            end.hasHandle = true;
        else
            ::shutdown(fd, SHUT_RDWR);
    }
    MaybeConnected(end);
    if (end.writeDirection || !keep)
        return;
    ReaderLoop(end);
    bool report;
    {
        std::lock_guard lock(mutex);
        report = !end.stop && !destroying;
    }
    if (report)
        OnEndClosed();
}

bool PipeShared::ReadFull(EndData& end, int fd, void* destination, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(destination);
    while (size > 0) {
        // Read first and wait only when nothing is there: a dropped pipe is shut down, so a read
        // never outlasts the end being told to stop.
        const ssize_t got = ::recv(fd, bytes, size, MSG_DONTWAIT);
        if (got > 0) {
            bytes += got;
            size -= static_cast<std::size_t>(got);
        } else if (got == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReadable(fd, end.wakeFd))
                return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void PipeShared::ReaderLoop(EndData& end)
{
    int fd;
    {
        std::lock_guard lock(mutex);
        fd = end.fd;
    }
    std::vector<std::uint8_t> payload;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (end.stop)
                return;
        }
        std::uint8_t header[2];
        bool ok = ReadFull(end, fd, header, sizeof(header));
        if (ok) {
            {
                std::lock_guard lock(mutex);
                if (end.stop)
                    return;
            }
            const std::size_t size = header[0] | static_cast<std::size_t>(header[1]) << 8;
            payload.resize(size);
            ok = ReadFull(end, fd, payload.data(), size);
            if (ok && size > 0) {
                bool deliver;
                {
                    std::lock_guard lock(mutex);
                    deliver = !end.stop && !destroying;
                }
                if (deliver) {
                    io::ByteReader message(payload.data(), size);
                    Notify([&message](NamedPipe& owner) { owner.OnMessage(message); });
                }
            } else if (ok) {
                std::unique_lock lock(mutex);
                changed.wait_for(lock, kEmptyFramePause, [&] { return end.stop || !end.hasHandle || destroying; });
            }
        }
        if (!ok) {
            bool report = false;
            {
                std::lock_guard lock(mutex);
                end.stop = false;
                if (end.hasHandle) {
                    DropHandleLocked(end);
                    report = !destroying;
                }
            }
            if (report)
                OnEndClosed();
            return;
        }
    }
}

}  // namespace detail

}  // namespace kor::hal
