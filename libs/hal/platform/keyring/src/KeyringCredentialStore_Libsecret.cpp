#include "hal/platform/keyring/KeyringCredentialStore.h"

#include "core/log/Logger.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

namespace kor::hal {
namespace {

constexpr int kLogInfo = 2;
constexpr int kLogWarning = 3;
constexpr int kProbeTimeoutMs = 2000;
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

void Log(const std::string& text, int level) { core::Logger::Get().Write("credential store: " + text, level); }

// GError owner; the messages come from the bus and the keyring and never hold the password.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    std::string Message() const { return error && error->message ? error->message : "unknown error"; }
};

const SecretSchema& Schema()
{
    static const SecretSchema schema = {
        "net.skarnveil.client.DirectLogin",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The session bus address to probe, or empty when none is known. Without one GLib would try to
// start a bus of its own, which a headless start must not wait for.
std::string BusAddress(const KeyringEnvironment& environment)
{
    if (!environment.sessionBusAddress.empty())
        return environment.sessionBusAddress;
    if (environment.runtimeDir.empty())
        return {};
    const std::string socketPath = environment.runtimeDir + "/bus";
    struct stat info {};
    if (::stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    return "unix:path=" + socketPath;
}

bool CallBool(GDBusConnection* connection, const char* method, GVariant* parameters, const char* type, bool& answer,
              ErrorHolder& error)
{
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(type),
                                                  G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &error.error);
    if (!reply)
        return false;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
        gboolean value = FALSE;
        g_variant_get(reply, "(b)", &value);
        answer = value;
    } else {
        // "(as)": the activatable names.
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        answer = false;
        while (g_variant_iter_next(names, "&s", &name)) {
            if (g_strcmp0(name, kSecretServiceName) == 0)
                answer = true;
        }
        g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    return true;
}

// True when a secret service owns its name on the bus or the bus can start one.
bool SecretServiceAnswers(const std::string& address, std::string& reason)
{
    ErrorHolder error;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error.error);
    if (!connection) {
        reason = "the session bus cannot be reached: " + error.Message();
        return false;
    }
    bool owned = false;
    bool activatable = false;
    bool answered = CallBool(connection, "NameHasOwner", g_variant_new("(s)", kSecretServiceName), "(b)", owned, error);
    if (answered && !owned) {
        ErrorHolder listError;
        answered = CallBool(connection, "ListActivatableNames", nullptr, "(as)", activatable, listError);
        if (!answered)
            reason = "the session bus did not answer: " + listError.Message();
    } else if (!answered) {
        reason = "the session bus did not answer: " + error.Message();
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (answered && !owned && !activatable)
        reason = "no secret service on the session bus";
    return answered && (owned || activatable);
}

class KeyringCredentialStore final : public CredentialStore {
public:
    bool Save(std::string_view account, std::string_view password) override
    {
        if (HasNul(account) || HasNul(password)) {
            Log("an account name or password with a zero byte cannot be kept", kLogWarning);
            return false;
        }
        const std::string name(account);
        std::string text(password);
        const std::string label = "Skarnveil direct login (" + name + ")";
        ErrorHolder error;
        const gboolean stored = secret_password_store_sync(&Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           text.c_str(), nullptr, &error.error, "account",
                                                           name.c_str(), nullptr);
        WipeText(text);
        if (!stored)
            Log("the keyring refused to keep the password for \"" + name + "\": " + error.Message(), kLogWarning);
        return stored;
    }

    std::optional<std::string> Load(std::string_view account) override
    {
        if (HasNul(account))
            return std::nullopt;
        const std::string name(account);
        ErrorHolder error;
        gchar* secret =
            secret_password_lookup_sync(&Schema(), nullptr, &error.error, "account", name.c_str(), nullptr);
        if (!secret) {
            if (error.error)
                Log("the keyring could not be read for \"" + name + "\": " + error.Message(), kLogWarning);
            return std::nullopt;
        }
        std::string password(secret);
        // secret_password_free overwrites the keyring's copy before it frees it.
        secret_password_free(secret);
        return password;
    }

    bool Erase(std::string_view account) override
    {
        if (HasNul(account))
            return true;
        const std::string name(account);
        ErrorHolder error;
        secret_password_clear_sync(&Schema(), nullptr, &error.error, "account", name.c_str(), nullptr);
        // Clearing nothing is not an error; only a failure to ask is.
        if (error.error) {
            Log("the keyring could not forget the password for \"" + name + "\": " + error.Message(), kLogWarning);
            return false;
        }
        return true;
    }

    bool IsPersistent() const override { return true; }
    const char* GetName() const override { return "system keyring"; }
};

}  // namespace

KeyringEnvironment KeyringEnvironment::FromProcess()
{
    KeyringEnvironment environment;
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        environment.sessionBusAddress = address;
    if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR"))
        environment.runtimeDir = runtimeDir;
    return environment;
}

std::unique_ptr<CredentialStore> OpenKeyringCredentialStore(const KeyringEnvironment& environment)
{
    const std::string address = BusAddress(environment);
    if (address.empty()) {
        Log("no system keyring: no session bus is known", kLogInfo);
        return nullptr;
    }
    std::string reason;
    if (!SecretServiceAnswers(address, reason)) {
        Log("no system keyring: " + reason, kLogInfo);
        return nullptr;
    }
    return std::make_unique<KeyringCredentialStore>();
}

std::unique_ptr<CredentialStore> MakeCredentialStore(const KeyringEnvironment& environment)
{
    std::unique_ptr<CredentialStore> store = OpenKeyringCredentialStore(environment);
    if (!store)
        store = std::make_unique<SessionCredentialStore>();
    Log(std::string("passwords are kept in the ") + store->GetName() + " store", kLogInfo);
    return store;
}

}  // namespace kor::hal
