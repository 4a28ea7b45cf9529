#include "hal/platform/keyring/KeyringCredentialStore.h"

#include "KeyringTestBuses.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kor::hal {
namespace {

using keyringtest::PrivateBus;
using keyringtest::ScopedVariable;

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

// Stands in for the secret service: owns its name on a bus and counts the calls that reach it. It
// implements nothing, so every call fails.
class SecretServiceStandIn {
public:
    explicit SecretServiceStandIn(const std::string& address)
    {
        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_connection) {
            g_error_free(error);
            return;
        }
        g_dbus_connection_add_filter(m_connection, &SecretServiceStandIn::CountCall, &m_calls, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
            m_owner = true;
        } else {
            g_error_free(error);
        }
    }
    ~SecretServiceStandIn()
    {
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }
    SecretServiceStandIn(const SecretServiceStandIn&) = delete;
    SecretServiceStandIn& operator=(const SecretServiceStandIn&) = delete;

    bool IsOwner() const { return m_owner; }
    int Calls() const { return m_calls.load(); }

private:
    static GDBusMessage* CountCall(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer calls)
    {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            static_cast<std::atomic<int>*>(calls)->fetch_add(1);
        return message;
    }

    GDBusConnection* m_connection = nullptr;
    bool m_owner = false;
    std::atomic<int> m_calls{0};
};

TEST(KeyringCredentialStoreTest, ABusWithoutASecretServiceFallsBackAndOneWithItIsUsed)
{
    PrivateBus bus;
    if (bus.Address().empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    EXPECT_EQ(OpenKeyringCredentialStore({bus.Address(), ""}), nullptr);

    // Once someone owns the secret service's name the keyring counts as reachable.
    SecretServiceStandIn service(bus.Address());
    ASSERT_TRUE(service.IsOwner());
    const auto store = OpenKeyringCredentialStore({bus.Address(), ""});
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->IsPersistent());
}

TEST(KeyringCredentialStoreTest, AZeroByteInAnAccountOrPasswordNeverReachesTheKeyring)
{
    using namespace std::string_view_literals;
    PrivateBus bus;
    if (bus.Address().empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // The store's calls go to the process's session bus: here the private one, which must not
    // end the process when it stops.
    ScopedVariable sessionBus("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    g_dbus_connection_set_exit_on_close(session, FALSE);
    SecretServiceStandIn service(bus.Address());
    ASSERT_TRUE(service.IsOwner());
    const auto store = OpenKeyringCredentialStore({bus.Address(), ""});
    ASSERT_NE(store, nullptr);

    // Cut at the zero byte these would keep or read another account's password, or a shorter one.
    EXPECT_FALSE(store->Save("al\0ice"sv, "pw"));
    EXPECT_FALSE(store->Save("alice", "pw\0extra"sv));
    EXPECT_EQ(store->Load("al\0ice"sv), std::nullopt);
    EXPECT_TRUE(store->Erase("al\0ice"sv));
    EXPECT_EQ(service.Calls(), 0);
    // Without the zero byte the call reaches the keyring (which fails it here).
    EXPECT_FALSE(store->Save("alice", "pw"));
    EXPECT_GT(service.Calls(), 0);
    g_object_unref(session);
}

TEST(KeyringCredentialStoreTest, NoBusIsStartedWhenNoneIsKnown)
{
    // Asked for a session bus it does not know, the bus library would start one with "dbus-launch";
    // a stand-in on PATH records whether it ran.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kor-no-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "run");
    const std::filesystem::path launcher = folder / "dbus-launch";
    std::ofstream(launcher) << "#!/bin/sh\n: > '" << (folder / "started").string() << "'\nexit 1\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    {
        ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        ScopedVariable runtime("XDG_RUNTIME_DIR", (folder / "run").string());
        ScopedVariable display("DISPLAY", ":0");
        ScopedVariable path("PATH", folder.string());
        EXPECT_FALSE(MakeCredentialStore(KeyringEnvironment::FromProcess())->IsPersistent());
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "started"));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kor::hal
