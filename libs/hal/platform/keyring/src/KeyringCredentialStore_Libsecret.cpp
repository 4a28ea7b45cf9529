/*
 * Finds out whether a desktop secret service can be reached over the session bus, and keeps
 * passwords in it through libsecret when one can. An address is worked out first, then a
 * connection made just for the probe is opened and questioned under one deadline, and it is closed
 * before a store is handed out. The store holds no state: Save, Load and Erase are separate
 * blocking libsecret calls that find an entry by schema and account name, and the probe's deadline
 * does not cover them. When the probe fails, the reason is logged and MakeCredentialStore falls
 * back to a session-only store.
 */
#include "hal/platform/keyring/KeyringCredentialStore.h"

#include "core/log/Logger.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kor::hal {
namespace {

constexpr int kLogInfo = 2;
constexpr int kLogWarning = 3;
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

void Log(const std::string& text, int level) { core::Logger::Get().Write("credential store: " + text, level); }

// GError owner; the messages come from the bus and the keyring and never hold the password.
struct ErrorHolder {
    // Must still be null when its address goes to a GLib call, which does not overwrite an error
    // already set. One holder can serve a chain of calls only because each next call is made after
    // the previous one succeeded.
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    std::string Message() const { return error && error->message ? error->message : "unknown error"; }
};

// One schema for storing, looking up and clearing. Its name and the "account" attribute are what
// the keyring matches entries by, so changing either leaves passwords saved earlier out of reach.
const SecretSchema& Schema()
{
    // The attribute list ends at the entry with the null name.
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

// libsecret takes C strings, which end at the first zero byte: "al\0ice" would go out as "al" and
// touch another account's entry.
bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The session bus address to probe, or empty when none is known. Without one GLib would try to
// start a bus of its own, which a headless start must not wait for.
std::string BusAddress(const KeyringEnvironment& environment)
{
    if (!environment.sessionBusAddress.empty())
        return environment.sessionBusAddress;
    if (environment.runtimeDir.empty())
        return {};
    // An explicit address has already won at this point. A runtime folder of /run/user/1000 gives
    // unix:path=/run/user/1000/bus, but only if that path exists and is a socket; whether
    // something listens there shows when the probe connects.
    const std::string socketPath = environment.runtimeDir + "/bus";
    struct stat info {};
    if (::stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    return "unix:path=" + socketPath;
}

// Cancels the probe's blocking calls once its deadline has passed.
class DeadlineCanceller {
public:
    explicit DeadlineCanceller(std::chrono::steady_clock::time_point deadline)
        : m_cancellable(g_cancellable_new()), m_thread([this, deadline] {
              // wait_until returns the predicate's value, so the cancel happens only when the
              // deadline passes with m_finished still false. A spurious wake-up just resumes the
              // wait.
              std::unique_lock lock(m_mutex);
              if (!m_changed.wait_until(lock, deadline, [this] { return m_finished; }))
                  g_cancellable_cancel(m_cancellable);
          })
    {
    }
    ~DeadlineCanceller()
    {
        {
            // Set under the lock, so the change cannot fall between the thread's check of the flag
            // and its going to sleep, where the notification would be lost and the join below
            // would last until the deadline.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_one();
        // The thread may be cancelling at this moment, so it has to end before the reference to
        // the cancellable is dropped.
        m_thread.join();
        g_object_unref(m_cancellable);
    }
    DeadlineCanceller(const DeadlineCanceller&) = delete;
    DeadlineCanceller& operator=(const DeadlineCanceller&) = delete;

    // Borrowed: valid only while this object lives.
    GCancellable* Get() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    std::thread m_thread;  // last: it uses the members above
};

// One question to the bus itself, given up when the probe is cancelled; the reply's body, or null
// with the error set.
GVariant* AskBus(GDBusConnection* connection, const char* method, GVariant* parameters, const char* type,
                 GCancellable* cancellable, ErrorHolder& error)
{
    GDBusMessage* call = g_dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", method);
    // The message takes over the floating reference of a fresh g_variant_new value, so callers do
    // not free their parameters.
    if (parameters)
        g_dbus_message_set_body(call, parameters);
    // The -1 selects GDBus's own default time-out, which is far longer than the probe's; the
    // cancellable is what ends the wait in time.
    GDBusMessage* reply = g_dbus_connection_send_message_with_reply_sync(
        connection, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, cancellable, &error.error);
    g_object_unref(call);
    if (!reply)
        return nullptr;
    GVariant* body = nullptr;
    // An error reply from the bus also arrives as a message, not as a failed send, and has to be
    // turned into a GError here.
    if (!g_dbus_message_to_gerror(reply, &error.error)) {
        body = g_dbus_message_get_body(reply);
        // The body belongs to the reply and would go with it, hence the extra reference, which the
        // caller releases. The type check lets callers unpack the body with a fixed format string.
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE(type)))
            g_variant_ref(body);
        else
            body = nullptr;
        if (!body)
            g_set_error(&error.error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "unexpected reply to %s", method);
    }
    g_object_unref(reply);
    return body;
}

std::string WhyNoAnswer(const ErrorHolder& error, std::chrono::milliseconds timeout)
{
    // Only the deadline cancels the probe, so a cancelled call means the time ran out.
    if (g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return "the session bus did not answer within " + std::to_string(timeout.count()) + " ms";
    return "the session bus did not answer: " + error.Message();
}

// True when a secret service owns its name on the bus or the bus can start one; the whole probe is
// cancelled at the time-out. The connection is made without GIO's own greeting of the bus, which
// waits 25 s and cannot be cancelled; the probe greets the bus itself.
bool SecretServiceAnswers(const std::string& address, std::chrono::milliseconds timeout, std::string& reason)
{
    // The deadline is fixed once and shared by the connection and all the questions: with 2000 ms,
    // a connection that takes 1500 ms leaves 500 ms for the rest.
    DeadlineCanceller canceller(std::chrono::steady_clock::now() + timeout);
    ErrorHolder error;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, canceller.Get(), &error.error);
    if (!connection) {
        reason = g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                     ? WhyNoAnswer(error, timeout)
                     : "the session bus cannot be reached: " + error.Message();
        return false;
    }
    // answered tells whether the last question asked got a usable reply; owned and activatable
    // mean something only when it is true.
    bool owned = false;
    bool activatable = false;
    bool answered = false;
    // A bus expects Hello as the first message of a connection and serves no other call before it.
    // The unique name it returns is not needed.
    if (GVariant* hello = AskBus(connection, "Hello", nullptr, "(s)", canceller.Get(), error)) {
        g_variant_unref(hello);
        if (GVariant* owner = AskBus(connection, "NameHasOwner", g_variant_new("(s)", kSecretServiceName), "(b)",
                                     canceller.Get(), error)) {
            // g_variant_get writes a gboolean, which is an int, so the address of a C++ bool would
            // not do.
            gboolean value = FALSE;
            g_variant_get(owner, "(b)", &value);
            g_variant_unref(owner);
            owned = value;
            answered = true;
        }
    }
    // A service that is not running yet still counts if the bus can start it on demand. answered
    // is cleared first, so a failure of this second question is reported as no answer and not as a
    // missing service.
    if (answered && !owned) {
        answered = false;
        if (GVariant* list = AskBus(connection, "ListActivatableNames", nullptr, "(as)", canceller.Get(), error)) {
            GVariantIter* names = nullptr;
            const gchar* name = nullptr;
            g_variant_get(list, "(as)", &names);
            // With "&s" the name points into list: it is not freed, and list has to outlive the
            // loop.
            while (g_variant_iter_next(names, "&s", &name)) {
                if (g_strcmp0(name, kSecretServiceName) == 0)
                    activatable = true;
            }
            g_variant_iter_free(names);
            g_variant_unref(list);
            answered = true;
        }
    }
    // Whenever answered is false, the AskBus call that failed has set error, so there is a message
    // to report.
    if (!answered)
        reason = WhyNoAnswer(error, timeout);
    else if (!owned && !activatable)
        reason = "no secret service on the session bus";
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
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
        // A string_view need not end with a zero byte, so the C calls get copies.
        const std::string name(account);
        std::string text(password);
        const std::string label = "Skarnveil direct login (" + name + ")";
        ErrorHolder error;
        // Storing under an account that already has an entry replaces it. The label is only what
        // keyring programs display; lookups go by the attribute pairs, whose list the final null
        // ends.
        const gboolean stored = secret_password_store_sync(&Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           text.c_str(), nullptr, &error.error, "account",
                                                           name.c_str(), nullptr);
        // Wiped before the result is looked at, so the copy is cleared on success and on failure
        // alike.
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
        // Null without an error means that no password is kept for the account, which is normal
        // and not logged. The caller gets nullopt in both cases.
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
        // Save refuses such names, so there is nothing to forget and the wish is already met.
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
    // An unset variable leaves its field empty, which BusAddress treats the same as one set to
    // nothing.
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
    if (!SecretServiceAnswers(address, environment.probeTimeout, reason)) {
        Log("no system keyring: " + reason, kLogInfo);
        return nullptr;
    }
    return std::make_unique<KeyringCredentialStore>();
}

std::unique_ptr<CredentialStore> MakeCredentialStore(const KeyringEnvironment& environment)
{
    std::unique_ptr<CredentialStore> store = OpenKeyringCredentialStore(environment);
    // Callers therefore get a usable store in either case and need no null check.
    if (!store)
        store = std::make_unique<SessionCredentialStore>();
    Log(std::string("passwords are kept in the ") + store->GetName() + " store", kLogInfo);
    return store;
}

}  // namespace kor::hal
