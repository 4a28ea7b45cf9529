#include "hal/platform/keyring/KeyringCredentialStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace kor::hal {
namespace {

// These tests never reach the user's own keyring: every environment is made up, and the only bus
// they talk to is a private one started for the test.

TEST(KeyringCredentialStoreTest, WithoutAKnownBusTheSessionStoreIsUsed)
{
    EXPECT_EQ(OpenKeyringCredentialStore({}), nullptr);
    // A runtime folder without a bus socket is no bus either (nothing is started for the probe).
    EXPECT_EQ(OpenKeyringCredentialStore({"", std::filesystem::temp_directory_path().string()}), nullptr);
    const auto store = MakeCredentialStore({});
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->IsPersistent());
    EXPECT_TRUE(store->Save("alice", "pw"));
    EXPECT_EQ(store->Load("alice"), "pw");
}

TEST(KeyringCredentialStoreTest, AnUnreachableBusFallsBack)
{
    const std::string missing = "unix:path=" + (std::filesystem::temp_directory_path() / "kor-no-such-bus").string();
    EXPECT_EQ(OpenKeyringCredentialStore({missing, ""}), nullptr);
    EXPECT_FALSE(MakeCredentialStore({missing, ""})->IsPersistent());
}

// A private message bus with no services, started for one test and stopped with it.
class PrivateBus {
public:
    PrivateBus()
    {
        m_folder = std::filesystem::temp_directory_path() / ("kor-bus-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        const auto config = m_folder / "bus.conf";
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
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        const int spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return;
        }
        // The address line, waited for with a deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string line;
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
        if (const auto end = line.find('\n'); end != std::string::npos)
            m_address = line.substr(0, end);
    }
    ~PrivateBus()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    const std::string& Address() const { return m_address; }

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    std::string m_address;
};

TEST(KeyringCredentialStoreTest, ABusWithoutASecretServiceFallsBackAndOneWithItIsUsed)
{
    PrivateBus bus;
    if (bus.Address().empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    EXPECT_EQ(OpenKeyringCredentialStore({bus.Address(), ""}), nullptr);

    // Once someone owns the secret service's name the keyring counts as reachable.
    GError* error = nullptr;
    GDBusConnection* owner = g_dbus_connection_new_for_address_sync(
        bus.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(owner, nullptr) << (error ? error->message : "");
    GVariant* reply = g_dbus_connection_call_sync(owner, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(reply, nullptr) << (error ? error->message : "");
    g_variant_unref(reply);
    const auto store = OpenKeyringCredentialStore({bus.Address(), ""});
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->IsPersistent());
    g_dbus_connection_close_sync(owner, nullptr, nullptr);
    g_object_unref(owner);
}

}  // namespace
}  // namespace kor::hal
