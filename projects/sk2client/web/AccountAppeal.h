#pragma once

#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/web/WebCall.h"

#include "game/forgeline5/net/Buffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The account appeal (account recovery) page of the website for an account name, in two calls to
// the account service: two session words first, then an RSA and XTEA protected block with fresh key
// words and the account name, answered by the page's address enciphered under those key words,
// which the desktop's browser then opens. The account text and the key words are never logged.
// Main thread.
namespace kor::game {

class AccountAppealRequest final : public opcode::AccountRecoverySide {
public:
    enum State : std::int32_t {
        kIdle = 0,
        kRunning = 1,
        kOpened = 2,
        kReload = 3,
        kOffline = 4,
        kFailed = 5,
        kNotPermitted = 6,
        kWrong = 7,
    };
    static constexpr std::int32_t kTimeoutSeconds = 5;

    struct Setup {
        auth::WebTransport* transport = nullptr;
        // The account service's base address, ending in "/"; empty: none configured.
        std::function<std::string()> base;
        // The account-page key; none: every request fails.
        std::optional<net::RsaPublicKey> key;
        std::function<std::optional<std::uint32_t>()> randomWord;
        std::function<std::uint32_t()> fillerState;
        std::function<std::array<std::uint8_t, 24>()> uid;
        // Hands an http or https address to the desktop's browser; false when it could not.
        std::function<bool(const std::string& url)> openUrl;
    };

    explicit AccountAppealRequest(Setup setup);
    ~AccountAppealRequest() override;

    // The held request's state when the text is the same; else starts a new one (1).
    std::int32_t Start(const std::string& account);
    // Every client tick.
    void Step();
    std::int32_t GetState() const { return m_state; }

    // opcode::AccountRecoverySide.
    std::int32_t RequestRecovery(const std::string& text) override { return Start(text); }
    void Reset() override;

private:
    void OnSessionWords();
    void OnPage();
    // The data2 value; empty when a block could not be built.
    std::string BuildPageData(std::uint32_t first, std::uint32_t second);
    std::unique_ptr<auth::WebCall> Get(const std::string& query);
    void WipeKey();

    Setup m_setup;
    std::string m_account;
    std::int32_t m_state = kIdle;
    std::array<std::uint32_t, 4> m_key{};
    std::unique_ptr<auth::WebCall> m_sessionCall;
    std::unique_ptr<auth::WebCall> m_pageCall;
};

// The account-page key from the environment (a hexadecimal modulus, exponent 65537); none, logged,
// when it is missing or not a modulus.
std::optional<net::RsaPublicKey> ReadAccountPageKey();
inline constexpr const char* kAccountKeyModulusVariable = "SK2_ACCOUNT_KEY_MODULUS";

}  // namespace kor::game
