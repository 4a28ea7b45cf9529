#pragma once

#include "sk2client/login/StoredUid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kor::io {
class ByteWriter;
}
namespace kor::net {
class Connection;
struct RsaPublicKey;
}  // namespace kor::net

namespace kor::game {

// The launcher's values the session message carries, by launcher parameter.
struct LobbyLaunchValues {
    std::string textD;          // 29
    std::int32_t numberA = 0;   // 7: its low 16 bits are sent
    std::int32_t pairHigh = 0;  // 18: the high half of the 64-bit pair
    std::int32_t pairLow = 0;   // 34: its low half
    std::string textB;          // 32
    std::uint8_t byteB = 0;     // 6 (the language entry)
    std::uint8_t byteA = 0;     // 5 (the product entry)
    std::string textC;          // 19: sent only when not empty
};

// Where the session connects: the lobby endpoint's host and the port its second-port flag selects.
struct LobbyEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

// What the lobby session takes from the login side: the lobby endpoint of the server directory with
// its second-port flag, the login key and the client information the login block also carries.
// Main thread.
class LobbyLoginSide {
public:
    virtual ~LobbyLoginSide() = default;
    virtual std::optional<LobbyEndpoint> GetLobbyEndpoint() = 0;
    virtual void ToggleLobbySecondPort() = 0;
    virtual const net::RsaPublicKey* GetLoginKey() = 0;
    virtual void WriteClientInfo(io::ByteWriter& writer) = 0;
};

// What the lobby session asks of the client and the login. Main thread.
class LobbySessionHost {
public:
    virtual ~LobbySessionHost() = default;
    virtual std::int32_t GetMainState() const = 0;
    // The server connection's lobby and game connections; null when absent.
    virtual net::Connection* GetLobbyConnection() = 0;
    virtual net::Connection* GetGameConnection() = 0;
    // None when the client has no lobby endpoint (an attempt then fails).
    virtual std::optional<LobbyEndpoint> GetLobbyEndpoint() = 0;
    // A failed attempt moves the endpoint to its other port.
    virtual void ToggleLobbySecondPort() = 0;
    // The login key pair's public half; null without one (an attempt then fails).
    virtual const net::RsaPublicKey* GetLoginKey() = 0;
    virtual LobbyLaunchValues GetLaunchValues() = 0;
    virtual PlayerUid GetPlayerUid() = 0;
    // Appends the client information message.
    virtual void WriteClientInfo(io::ByteWriter& writer) = 0;
    // A fresh session key word (the secure random source); none when it cannot give one.
    virtual std::optional<std::uint32_t> NextKeyWord();
    // A 16-bit filler value for the RSA block: a step of the login's shared filler
    // generator, its top 15 bits scaled to 16.
    virtual std::uint16_t NextFiller();
};

// The client's own session on the lobby connection in main state 23: it connects to the lobby
// endpoint, sends login-stage message 28 (fresh XTEA key words under RSA, the launch values under
// XTEA), reads a one-byte answer (2: open, with the opcode key streams seeded from the key words),
// and then carries four kinds of XTEA-protected account requests whose answers the server's
// messages set as results for the scripts. Main thread.
//
// Message 28 (login stage, two-byte length): u16 945, u16 1, the RSA block of byte 10, the four
// key words, ten filler words and one filler u16 (59 bytes before encryption), then the XTEA
// region: text D, u16 number A, u64 pair (high, low), text B, byte B, byte A, the 24-byte uid, a
// byte 1 and text C when text C is not empty (else 0), the client information message; 7 zero
// padding bytes; the whole 8-byte blocks from the region's start enciphered under the key words.
class LobbySession {
public:
    static constexpr std::int32_t kStateIdle = 0;
    static constexpr std::int32_t kStateConnect = 10;
    static constexpr std::int32_t kStateSend = 15;
    static constexpr std::int32_t kStateAnswer = 20;
    static constexpr std::int32_t kStateOpen = 30;
    // Session and request results besides the server's values.
    static constexpr std::int32_t kResultNone = -2;
    static constexpr std::int32_t kResultPending = -3;
    static constexpr std::int32_t kResultGaveUp = -5;
    static constexpr std::int32_t kAnswerOpen = 2;
    // Ticks one attempt may take (40 seconds at 20 ms) and the retries after the first attempt.
    static constexpr std::int32_t kAttemptTicks = 2000;
    static constexpr std::int32_t kMaxRetries = 3;
    static constexpr std::int32_t kSessionMessage = 28;
    static constexpr std::uint16_t kRevision = 945;
    static constexpr std::uint16_t kSubRevision = 1;
    static constexpr std::uint8_t kRsaBlockMark = 10;
    // Padding after the last field of an enciphered message: the region's tail is a whole block.
    static constexpr std::size_t kPaddingBytes = 7;
    // Main state with the session, and the login screen's.
    static constexpr std::int32_t kMainStateSession = 23;
    static constexpr std::int32_t kMainStateLogin = 10;

    // The client messages of the requests.
    static constexpr std::int32_t kRequest1Message = 28;
    static constexpr std::int32_t kRequest2Message = 122;
    static constexpr std::int32_t kRequest3Message = 81;
    static constexpr std::int32_t kRequest4Message = 124;
    static constexpr std::int32_t kChoiceMessage = 84;
    // Byte C of request 1 below this sets the marker flag.
    static constexpr std::uint8_t kMarkerBelow = 13;

    explicit LobbySession(LobbySessionHost& host);

    // Main-state listener: 23 starts a session (state 10, results pending or none), 10 ends it.
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);
    // Every client tick.
    void Tick();

    // The requests; all but SendRequest4 only in main state 23 with the session open (otherwise
    // nothing happens). Each goes on the lobby connection in main state 20 or 23 when it is
    // connected, else on the game connection when that is, else nowhere; its result becomes
    // pending either way.
    void SendRequest1(std::string_view textA, std::string_view textB, std::uint8_t byteC, std::uint8_t byteD,
                      std::string_view textE);
    void SendRequest2(std::string_view text) { SendTextRequest(kRequest2Message, 2, text); }
    void SendRequest3(std::string_view text) { SendTextRequest(kRequest3Message, 3, text); }
    void SendRequest4();
    void SendChoice(std::uint8_t choice);

    // The request a server answer sets: 200 -> 1, 184 -> 2, 194 -> 3, 205 and 135 -> 4; 0 for
    // another message.
    static std::int32_t RequestOfAnswer(std::int32_t serverMessage);
    // A server answer: request 1 to 4 gets the value (others are ignored); request 4 also the text.
    void SetRequestResult(std::int32_t request, std::int32_t value, std::string_view text = {});

    std::int32_t GetState() const { return m_state; }
    bool IsOpen() const { return m_state == kStateOpen; }
    std::int32_t GetSessionResult() const { return m_sessionResult; }
    // Request 1 to 4; kResultNone for another number.
    std::int32_t GetRequestResult(std::int32_t request) const;
    const std::string& GetResultText() const { return m_resultText; }
    bool GetMarkerFlag() const { return m_markerFlag; }
    void SetMarkerFlag(bool flag) { m_markerFlag = flag; }
    std::int32_t GetRetries() const { return m_retries; }

private:
    bool TakesRequests() const;
    void SendTextRequest(std::int32_t opcode, std::int32_t request, std::string_view text);
    void Retry();
    bool SendSessionMessage(net::Connection& connection);
    void OnAnswer(net::Connection& connection, std::uint8_t answer);
    net::Connection* RequestConnection();
    // Queues a request whose fields after the length field are enciphered under the session key.
    void SendEnciphered(std::int32_t opcode, std::int32_t request, const io::ByteWriter& fields);

    LobbySessionHost& m_host;
    std::array<std::uint32_t, 4> m_key{};
    std::int32_t m_retries = 0;
    std::int32_t m_tickCounter = 0;
    std::int32_t m_state = kStateIdle;
    // None before the first session; pending from each start.
    std::int32_t m_sessionResult = kResultNone;
    std::array<std::int32_t, 4> m_requestResults{kResultNone, kResultNone, kResultNone, kResultNone};
    std::string m_resultText;
    bool m_markerFlag = false;
};

}  // namespace kor::game
