#pragma once

#include "hal/platform/CredentialStore.h"

#include <chrono>
#include <memory>
#include <string>

namespace kor::hal {

// Where the keyring's session bus would be found, by default read from the process environment,
// and how long the probe may wait for it. Tests pass their own so that they never reach the user's
// real keyring.
struct KeyringEnvironment {
    std::string sessionBusAddress;  // DBUS_SESSION_BUS_ADDRESS
    std::string runtimeDir;         // XDG_RUNTIME_DIR, whose "bus" socket is the fallback address
    // The whole probe: connecting, the bus's greeting and the questions asked on it.
    std::chrono::milliseconds probeTimeout{2000};

    static KeyringEnvironment FromProcess();
};

// The system keyring (the desktop's secret service over the session bus), or null, with the reason
// logged, when no session bus is known, the bus does not answer within the probe's time-out or no
// secret service answers on it. A bus is never started for the probe, so a headless start cannot
// hang on one. The returned store keeps each password under the account name in the client's own
// schema, on the process's session bus (the probed one when the environment is the process's own).
std::unique_ptr<CredentialStore> OpenKeyringCredentialStore(const KeyringEnvironment& environment);

// The system keyring when it is reachable, else a session-only store; logs which one is used.
std::unique_ptr<CredentialStore> MakeCredentialStore(
    const KeyringEnvironment& environment = KeyringEnvironment::FromProcess());

}  // namespace kor::hal
