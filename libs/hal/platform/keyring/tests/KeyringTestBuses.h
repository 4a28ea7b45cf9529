#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Buses for the keyring tests, so that they never reach the user's own keyring: a private message
// bus, a bus that has stopped answering, and a scoped change of the process environment.
namespace kor::hal::keyringtest {

// A private message bus with no services, started for one test and stopped with it; the address
// is empty when dbus-daemon could not be started.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return m_address; }

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    std::string m_address;
};

// A session bus that has stopped answering: it takes every connection and then says nothing, either
// at once or after the authentication that opens a connection. Stop (or the destructor) closes
// every connection, so a caller still waiting on it gets the end of the stream.
class HungBus {
public:
    explicit HungBus(bool authenticates);
    ~HungBus();
    HungBus(const HungBus&) = delete;
    HungBus& operator=(const HungBus&) = delete;

    // Empty when the socket could not be made.
    const std::string& Address() const { return m_address; }
    void Stop();

private:
    struct Connection {
        int fd = -1;
        std::string input;
        bool authenticated = false;
    };

    void Run();
    void Authenticate(Connection& connection);

    bool m_authenticates;
    std::filesystem::path m_folder;
    std::string m_address;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// Sets (or, with no value, removes) a process environment variable until the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace kor::hal::keyringtest
