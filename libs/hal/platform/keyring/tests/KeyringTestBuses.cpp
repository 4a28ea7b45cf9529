/*
 * Provides what the keyring tests run against: a real dbus-daemon in a temporary folder, a bus
 * that accepts connections and then falls silent, and an environment variable change that undoes
 * itself. Both buses leave their address empty when they fail to start, so a test checks it first.
 * The silent bus runs a poll loop on one thread, and Stop wakes it through a pipe, joins it and
 * only then closes the descriptors. The destructors remove the temporary folders.
 */
#include "KeyringTestBuses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace kor::hal::keyringtest {
namespace {

// An empty path means that no folder could be made.
std::filesystem::path FreshFolder(const char* prefix)
{
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    const char* made = ::mkdtemp(pattern.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

void SendText(int fd, const char* text)
{
    // Without MSG_NOSIGNAL, a client that has already hung up would end the test process with
    // SIGPIPE.
    [[maybe_unused]] const ssize_t sent = ::send(fd, text, std::strlen(text), MSG_NOSIGNAL);
}

}  // namespace

PrivateBus::PrivateBus()
{
    m_folder = FreshFolder("kor-bus-");
    if (m_folder.empty())
        return;
    const auto config = m_folder / "bus.conf";
    // The open policy lets a test own any name, such as that of the secret service. The temporary
    // stream closes at the end of the statement, so the file is complete before the daemon reads
    // it.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << m_folder.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                             "</policy></busconfig>\n";
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string configArg = "--config-file=" + config.string();
    // With --nofork the daemon stays the spawned process, so m_pid is the one to signal and reap.
    // The address is printed to descriptor 1, which is the pipe.
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    const int spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ);
    // The parent's write end is closed next, so that a daemon that exits early shows up as end of
    // file in the loop below.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        // The destructor skips a pid that is not positive; kill with -1 would signal every process
        // the user may signal.
        m_pid = -1;
        ::close(fds[0]);
        return;
    }
    // The address line, waited for with a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line;
    // Polling in steps of 100 ms lets the loop notice the deadline even when the daemon prints
    // nothing.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{fds[0], POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    // Only a complete line counts; a partial one leaves the address empty.
    if (const auto end = line.find('\n'); end != std::string::npos)
        m_address = line.substr(0, end);
}

PrivateBus::~PrivateBus()
{
    // Waiting reaps the daemon and makes sure it is gone before its folder is removed.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ignored);
}

HungBus::HungBus(bool authenticates) : m_authenticates(authenticates)
{
    m_folder = FreshFolder("kor-hung-bus-");
    if (m_folder.empty())
        return;
    const std::string path = (m_folder / "bus").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its final zero byte: with Linux's 108-byte sun_path, 107 characters
    // fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return;
    }
    // Set only once everything has succeeded, so a running thread implies that the listener and
    // both pipe ends are open.
    m_listener = fd;
    m_address = "unix:path=" + path;
    m_thread = std::thread([this] { Run(); });
}

HungBus::~HungBus()
{
    Stop();
    std::error_code ignored;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ignored);
}

void HungBus::Stop()
{
    // True when the bus did not start or was already stopped. It lets the destructor call Stop
    // again without closing descriptors twice.
    if (!m_thread.joinable())
        return;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "x", 1);
    // Run uses the descriptors until it returns, so they are closed after the join.
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void HungBus::Run()
{
    std::vector<Connection> connections;
    for (;;) {
        // Slot 0 is the wake pipe and slot 1 the listener, so connection i sits in slot i + 2.
        std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Connection& connection : connections)
            fds.push_back({connection.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        // Going backwards keeps slots and connections in step: with three connections, erasing
        // number 1 moves only number 2, which has been handled, and number 0 still matches slot 2.
        for (std::size_t i = connections.size(); i-- > 0;) {
            if (!fds[i + 2].revents)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(connections[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(connections[i].fd);
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // Once authenticated, or when it never authenticates, everything is read and ignored.
            if (m_authenticates && !connections[i].authenticated) {
                connections[i].input.append(buffer, static_cast<std::size_t>(got));
                Authenticate(connections[i]);
            }
        }
        // Accepted after the loop above, since a new connection has no slot in fds until the next
        // round.
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                connections.push_back({fd, {}, false});
        }
    }
    for (const Connection& connection : connections)
        ::close(connection.fd);
}

// The client's side of the line protocol that opens a bus connection: it offers no mechanism
// first, then EXTERNAL, may ask for descriptor passing, and ends with BEGIN.
void HungBus::Authenticate(Connection& connection)
{
    std::size_t end;
    // Input may arrive in pieces, so only lines ended by CR LF are taken and the rest waits for
    // more. The loop stops at BEGIN, because what follows is messages and not lines.
    while (!connection.authenticated && (end = connection.input.find("\r\n")) != std::string::npos) {
        std::string line = connection.input.substr(0, end);
        connection.input.erase(0, end + 2);
        // A client sends a zero byte ahead of its first line, so "\0AUTH" becomes "AUTH".
        line.erase(0, line.find_first_not_of('\0'));
        if (line == "AUTH")
            SendText(connection.fd, "REJECTED EXTERNAL\r\n");
        else if (line.rfind("AUTH ", 0) == 0)
            SendText(connection.fd, "OK 0123456789abcdef0123456789abcdef\r\n");
        else if (line == "NEGOTIATE_UNIX_FD")
            SendText(connection.fd, "AGREE_UNIX_FD\r\n");
        else if (line == "BEGIN")
            connection.authenticated = true;
        else
            SendText(connection.fd, "ERROR\r\n");
    }
}

ScopedVariable::ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name)
{
    // Copied before the change, since setenv and unsetenv may invalidate the pointer from getenv.
    if (const char* previous = std::getenv(name))
        m_previous = previous;
    // No value removes the variable, while an empty string sets it to empty.
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedVariable::~ScopedVariable()
{
    // A variable that did not exist before is removed again, not left empty.
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

}  // namespace kor::hal::keyringtest
