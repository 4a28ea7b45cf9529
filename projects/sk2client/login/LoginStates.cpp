// The login's state handlers, one step per client tick. Sections: the opening exchange (10 to 30);
// the browser login (280, 40 to 70); the login message (80); result codes (90 to 136); reply data
// and success (140, 150); carried values and pages (190 to 310).
#include "sk2client/login/LoginManager.h"

#include "sk2client/login/FillerRandom.h"
#include "sk2client/login/LoginProtocol.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/SettingsServices.h"

#include "core/crypto/Isaac.h"
#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "core/net/Socket.h"
#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/MessageTables.h"
#include "hal/platform/CredentialStore.h"
#include "sk2client/web/DeviceLogin.h"
#include "sk2client/web/StoreSignIn.h"
#include "sk2client/web/WebAuthState.h"

#include <algorithm>

namespace kor::game {
using namespace loginproto;

// Width 1 and 2 are read unsigned and other widths as a signed 32-bit number, so a length of
// 0xFFFF gives 65535, not -1. While the bytes are not all there, neither the target nor the state
// changes, and the same handler can simply run again next tick.
bool LoginManager::ReadNumber(std::size_t width, std::int32_t& into, std::int32_t next)
{
    if (!Readable(width))
        return false;
    net::Buffer& bytes = Take(width);
    into = width == 1 ? bytes.ReadUInt8() : width == 2 ? bytes.ReadUInt16() : bytes.ReadInt32();
    m_state = next;
    return true;
}

void LoginManager::SendContinue(std::int32_t next)
{
    net::Connection& connection = *Conn();
    connection.Queue(net::MakeLoginPacket(*net::FindLoginMessage(kContinueMessage), 0));
    // The state moves on only when the flush succeeds, so the next handler never waits for an
    // answer to a message that is still queued here.
    if (Flush(connection))
        m_state = next;
}

// ---- Opening exchange -------------------------------------------------------------------------

void LoginManager::State10()
{
    // A repeated attempt may still have the key streams of the one before. They must go first,
    // because the opening exchange and the login message travel without them; State80 installs new
    // ones afterwards.
    if (net::Connection* connection = Conn())
        connection->SetKeyStreams(nullptr, nullptr);
    m_rememberedToken = LoadRememberedToken();
    m_state = 13;
}

void LoginManager::State12() {}

// Chooses the sign-in route. m_nextState names the step that State30 enters once the server has
// answered the opening message: 280 for the browser login, 80 for a direct login. The web sign-on
// goes to 290 before any connection is opened, and State290 sets m_nextState itself.
void LoginManager::State13()
{
    if (m_loginKind == 1) {
        m_nextState = 280;
        m_state = 14;
        return;
    }
    if (m_store && m_store->GetState() == auth::StoreSignIn::kAuthCode) {
        // The code is taken out of the store sign-in and then serves as the one-time token of an
        // ordinary login message. An empty code ends the login before a connection is made.
        std::string code = m_store->TakeAuthCode();
        if (code.empty()) {
            End(kLoginNoToken);
            return;
        }
        m_loginKind = 4;
        m_tokenFlag = true;
        hal::WipeText(m_oneTimeToken);
        m_oneTimeToken = std::move(code);
        m_nextState = 80;
        m_state = 14;
        return;
    }
    // Getting back into a lost game needs no new web token, since State80 then sends the previous
    // key words instead of credentials. That case falls through to the direct route below.
    if (m_tokenFlag && m_host.GetMainState() != kMainGameLost) {
        if (m_loginKind == 3) {
            m_state = 290;
            return;
        }
        // Kind 2 can go on without a stored web token because State290 takes its result from the
        // device login. The other kinds that get here need one, and without it the player is put
        // back on the login screen.
        if (!HasWebToken()) {
            if (m_loginKind == 2) {
                m_state = 290;
                return;
            }
            m_host.SetMainState(kMainLogin);
            End(kLoginNoToken);
            return;
        }
        // The token chain is started only for the sign-ins whose result State290 polls from m_web;
        // for kind 2 it polls m_device.
        if (m_loginKind != 2)
            m_web->BeginChain(m_unixSeconds());
        m_state = 290;
        return;
    }
    m_nextState = 80;
    m_state = 14;
}

void LoginManager::State14()
{
    // Type 2 connects to the chosen world and the other types to the lobby. TakeSuggestedWorld may
    // have changed the world endpoint during the lobby login before it.
    const ServiceEndpoint& endpoint = m_loginType == 2 ? m_directory->GetWorldEndpoint() : m_directory->GetLobbyEndpoint();
    if (net::Connection* connection = Conn())
        connection->Connect(endpoint.host, endpoint.GetPort());
    m_state = 15;
}

void LoginManager::State15()
{
    net::Connection* connection = Conn();
    const hal::Socket* stream = connection->GetStream();
    // Connecting runs in the background: a missing stream and one not yet connected both just
    // leave the state at 15 for another look next tick.
    if (!stream || stream->GetState() != hal::Socket::kConnected)
        return;
    connection->Queue(net::MakeLoginPacket(*net::FindLoginMessage(kOpeningMessage), 0));
    if (Flush(*connection))
        m_state = 30;
}

void LoginManager::State30()
{
    // One status byte and the eight bytes of the server value are taken together. The value has to
    // be kept, because the secure block of State280 or State80 sends it back. A status other than
    // 0 becomes the login's result code.
    if (!Readable(9))
        return;
    net::Buffer& reply = Take(9);
    const std::uint8_t status = reply.ReadUInt8();
    m_serverValue = reply.ReadUInt64();
    if (status != 0) {
        End(status);
        return;
    }
    // Zero means that no route was chosen before connecting, so there is no step to go on with.
    if (m_nextState == 0) {
        End(66);
        return;
    }
    m_state = m_nextState;
}

// ---- Browser login ------------------------------------------------------------------------------

void LoginManager::State280()
{
    if (!m_key) {
        core::Logger::Get().Write("login: no login key is configured", kLogError);
        End(kLoginConnectionFailed);
        return;
    }
    net::Connection& connection = *Conn();
    shared_ptr<net::Packet> packet = net::MakeLoginPacket(*net::FindLoginMessage(kBrowserStartMessage), -2);
    io::ByteWriter& writer = packet->Writer();
    writer.WriteInt32(kClientBuild);
    writer.WriteInt32(kClientSubBuild);
    if (m_loginType == 2)
        writer.WriteUInt8(m_reconnect ? 1 : 0);
    ClientInfoPart launch;
    m_host.FillClientInfo(launch, m_loginType == 2);
    io::ByteWriter tail = io::ByteWriter::Growable(64);
    tail.WriteUInt8(static_cast<std::uint8_t>(m_loginTarget));
    tail.WriteUInt8(launch.languageIndex);
    tail.WriteUInt32(launch.launchNumberA);
    for (int i = 0; i < 5; ++i)
        tail.WriteUInt32(m_keyGenerator->Next());
    tail.WriteInt64(static_cast<std::int64_t>(m_clientRandom));
    tail.WriteUInt8(launch.launchByteA);
    tail.WriteUInt8(util::NextFillerByte());
    m_keyWords = DrawKeyWords();
    SecureBlock block;
    block.keyWords = m_keyWords;
    block.serverValue = m_serverValue;
    // The words of the session being replaced must go into the block before m_previousKeyWords is
    // overwritten further down, or the block would carry the new words twice.
    if (m_host.GetMainState() == kMainGameLost)
        block.previousKeyWords = m_previousKeyWords;
    block.authenticator = MakeAuthenticator(m_authenticator, m_trust, m_rememberedToken);
    block.withCredentials = false;
    block.tail = tail.Written();
    if (WriteSecureBlock(writer, block, *m_key) != SecureBlockResult::Written) {
        End(kLoginConnectionFailed);
        return;
    }
    // Updated only after the block was written, so a failed block leaves the earlier session's
    // words in place for another attempt.
    m_previousKeyWords = m_keyWords;
    net::EndMessage(*packet);
    connection.Queue(std::move(packet));
    if (Flush(connection))
        m_state = 40;
}

void LoginManager::State40() { ReadNumber(2, m_browserTextLength, 50); }

void LoginManager::State50()
{
    if (!Readable(static_cast<std::size_t>(m_browserTextLength)))
        return;
    // The bytes are still enciphered here; ReadBrowserAddress deciphers them with the words drawn
    // in State280. A text that is no web address and a browser that does not open end the login
    // alike.
    net::Buffer& bytes = Take(static_cast<std::size_t>(m_browserTextLength));
    const std::optional<std::string> address = ReadBrowserAddress(bytes, m_keyWords);
    if (!address || !m_host.OpenBrowser(*address)) {
        core::Logger::Get().Write("login: the browser sign-in address could not be opened", kLogWarning);
        End(kLoginConnectionFailed);
        return;
    }
    m_state = 60;
}

void LoginManager::State60()
{
    if (!Readable(1))
        return;
    // Each call uses up one byte. Any value but 1 is dropped and the state stays at 60, so the
    // handler keeps reading until the 1 arrives.
    if (Take(1).ReadUInt8() == 1)
        m_state = 70;
}

void LoginManager::State70()
{
    if (!Readable(16))
        return;
    net::Buffer& bytes = Take(16);
    // All 16 bytes, two XTEA blocks, have to be deciphered before either number is read from them.
    bytes.XteaDecrypt(m_keyWords, 16);
    const std::int64_t resume = bytes.ReadInt64();
    m_webSessionValue = bytes.ReadUInt64();
    // A negative value is refused with code 35 and never stored. State80 relies on this, as it
    // takes a resume value of -1 to mean that there is none and sends the user name instead.
    if (resume < 0) {
        End(35);
        return;
    }
    m_resumeValue = resume;
    m_hasResumeValue = true;
    m_state = 80;
}

// ---- The login message --------------------------------------------------------------------------

void LoginManager::State80()
{
    // The list is rebuilt on each call, and the login message waits in state 80 until every listed
    // archive has its word. Negative table entries and archive 57 are not waited for; a word still
    // absent is sent as 0 further down.
    m_pendingArchives.clear();
    for (std::int32_t archive : ArchiveWordTable()) {
        if (archive >= 0 && archive != 57 && !m_host.GetArchiveWord(archive))
            m_pendingArchives.push_back(static_cast<std::uint8_t>(archive));
    }
    if (!m_pendingArchives.empty())
        return;
    if (!m_key) {
        core::Logger::Get().Write("login: no login key is configured", kLogError);
        End(kLoginConnectionFailed);
        return;
    }
    net::Connection& connection = *Conn();
    const bool world = m_loginType == 2;
    const bool browser = m_loginKind == 1;
    const std::int32_t opcode = browser ? kBrowserLoginMessage : world ? kWorldLoginMessage : kLobbyLoginMessage;
    shared_ptr<net::Packet> packet = net::MakeLoginPacket(*net::FindLoginMessage(opcode), -2);
    io::ByteWriter& writer = packet->Writer();
    const bool replacesLostGame = m_host.GetMainState() == kMainGameLost;
    // For the browser login the build numbers and the secure block already went out in State280.
    // Only the region below is sent now, enciphered with the key words from that message.
    if (!browser) {
        writer.WriteInt32(kClientBuild);
        writer.WriteInt32(kClientSubBuild);
        if (world)
            writer.WriteUInt8(m_reconnect ? 1 : 0);
        m_keyWords = DrawKeyWords();
        SecureBlock block;
        block.keyWords = m_keyWords;
        block.serverValue = m_serverValue;
        if (replacesLostGame)
            block.previousKeyWords = m_previousKeyWords;
        block.authenticator = MakeAuthenticator(m_authenticator, m_trust, m_rememberedToken);
        // A login that replaces a lost game is marked as carrying no credentials and has the
        // previous key words set instead. The other fields are filled in either way, and
        // WriteSecureBlock gets the flag with them.
        block.withCredentials = !replacesLostGame;
        block.tokenFlag = m_tokenFlag;
        block.token = m_oneTimeToken;
        block.password = m_password;
        block.webSessionValue = m_webSessionValue;
        block.clientRandom = m_clientRandom;
        if (WriteSecureBlock(writer, block, *m_key) != SecureBlockResult::Written) {
            End(kLoginConnectionFailed);
            return;
        }
        m_previousKeyWords = m_keyWords;
    }

    io::ByteWriter region = io::ByteWriter::Growable(1024);
    if (!browser) {
        // The leading byte tells which form follows: 1 and the user name when there is no resume
        // value, or 0 and eight bytes. A resume value of 1234 is thus written as the byte 0 and
        // then 1234 as a 64-bit number.
        region.WriteUInt8(m_resumeValue == -1 ? 1 : 0);
        if (m_resumeValue == -1)
            region.WriteStringCp1252(m_userName);
        else
            region.WriteInt64(m_resumeValue);
    }
    ClientInfoPart part;
    m_host.FillClientInfo(part, world);
    if (m_launcherTokensTaken && part.launchPlatform == 0)
        part.launchPlatform = 5;
    part.uid = m_host.GetStoredUid();
    const auto& table = ArchiveWordTable();
    // Each word keeps the position of its table entry, so an entry without an archive (negative)
    // still fills its place with 0 instead of moving the later words up.
    for (std::size_t i = 0; i < table.size(); ++i)
        part.archiveWords[i] = table[i] < 0 ? 0 : m_host.GetArchiveWord(table[i]).value_or(0);
    if (world) {
        const auto& suggested = m_directory->GetSuggestedWorld();
        // The condition covers the whole && expression: 0 only when a suggestion exists and has
        // the number of the chosen world. Suggested 12 and chosen 12 give 0; suggested 12 and
        // chosen 30 give 1, as does having no suggestion.
        part.worldChanged = suggested && suggested->number == m_directory->GetWorldEndpoint().number ? 0 : 1;
        const std::int32_t lobby = m_directory->GetLobbyEndpoint().number;
        // A negative lobby number stands for none and becomes 0xFFFF in the 16-bit field.
        part.lobbyNumber = lobby < 0 ? 0xFFFF : static_cast<std::uint16_t>(lobby);
    } else {
        const bool methodSignIn = (m_loginKind >= 2 && m_loginKind <= 4) && !m_method9;
        const bool launcherHint = !m_tokenFlag && (part.launchMode == 7 || part.launchMode == 8);
        // The environment test applies to both reasons: in environment 4 the hint is 0 whatever
        // the sign-in method or launch mode.
        part.signOnHint = m_host.GetEnvironment() != 4 && (methodSignIn || launcherHint) ? 1 : 0;
    }
    WriteClientInfoPart(region, part, world);
    net::Buffer enciphered(std::max<std::size_t>(region.Position(), 1));
    enciphered.Assign(region.Written());
    // The region uses the same key words as the secure block of this login, so they must be drawn
    // and the block written before this point.
    enciphered.XteaEncrypt(m_keyWords, 0, region.Position());
    writer.WriteBytes(enciphered.Data(), region.Position());
    net::EndMessage(*packet);
    if (writer.HasFailed() || !connection.Queue(std::move(packet))) {
        End(kLoginConnectionFailed);
        return;
    }
    if (!Flush(connection))
        return;
    // Must come after the flush: the login message itself goes out without key streams, while
    // later replies are unmasked with the incoming one (the token part in State150, the texts in
    // State230 and State310).
    InstallKeyStreams(connection);
    m_state = 90;
}

// ---- Result codes -------------------------------------------------------------------------------

void LoginManager::State90()
{
    if (!Readable(1))
        return;
    m_resultCode = Take(1).ReadUInt8();
    const std::int32_t environment = m_host.GetEnvironment();
    // Only world logins in environments 2 and 4 get a text after the code. Codes 2, 15, 42 and 52
    // are left out; their own data comes next in the stream, and reading its first byte as a text
    // length would put all later reads out of step.
    const bool withText = (environment == 2 || environment == 4) && m_loginType == 2 && m_resultCode != 2 &&
                          m_resultCode != 15 && m_resultCode != 42 && m_resultCode != 52;
    m_state = withText ? 92 : 96;
}

std::string LoginManager::ReadMessageText(net::Buffer& bytes) { return DecodeLoginText({bytes.Data(), bytes.Size()}); }

// Serves states 92 and 94 for the first result and 132 and 134 for the second. Reading the length
// moves the state on by 2, so a wait for the text resumes at 94 or 134 and does not take a text
// byte for another length. An empty text is still printed with its code.
void LoginManager::State92()
{
    const bool second = m_state == 132 || m_state == 134;
    if (m_state == 92 || m_state == 132) {
        if (!Readable(1))
            return;
        m_messageLength = Take(1).ReadUInt8();
        m_state += 2;
    }
    if (!Readable(static_cast<std::size_t>(m_messageLength)))
        return;
    const std::string text = m_messageLength > 0 ? ReadMessageText(Take(static_cast<std::size_t>(m_messageLength))) : std::string();
    const std::int32_t code = second ? m_secondResultCode : m_resultCode;
    m_host.PrintConsole(second ? 2 : 4,
                        std::string(second ? "Login Result: " : "Game World Login Result: ") + std::to_string(code) + " (" + text + ")");
    m_state = second ? 136 : 96;
}

void LoginManager::State132() { State92(); }

void LoginManager::State96() { HandleResultCode(m_resultCode); }

void LoginManager::HandleResultCode(std::int32_t code)
{
    const std::int32_t main = m_host.GetMainState();
    const bool replacing = main == kMainGameLost || main == kMainReconnecting;
    // While a lost game is being replaced, only these five codes let the login go on. All others
    // give up here, so the retry for 23 and the switch to the browser login for 35 below do not
    // apply then.
    if (replacing && code != 1 && code != 2 && code != 15 && code != 21 && code != 52) {
        if (m_host.GetEnvironment() == 1)
            m_host.PrintConsole(2, std::string(m_loginType == 2 ? "Game World" : "Lobby") + " Login Failure Result: " +
                                       std::to_string(code) + ". Check remote logs for info");
        GiveUp(code);
        return;
    }
    switch (code) {
    case 1:
        m_state = 100;
        SetResult(1);
        return;
    case 2:
        if (m_loginType == 1) {
            m_state = 140;
            return;
        }
        // The world has accepted the login, but its data chunks (250 to 270) and a second result
        // (130) are still to come. The main state therefore becomes reconnecting, which the test
        // above treats like a lost game.
        if (main == kMainGameLost)
            m_host.SetMainState(kMainReconnecting);
        m_host.ResetVarSync();
        m_state = 250;
        return;
    case 15: m_state = 200; return;
    case 21: m_state = 120; return;
    case 23:
        // StartAgain does not reset the counter, so the limit holds across the repeated attempts.
        // Once it is reached, 23 ends the login like any other failure.
        if (m_retries < kMaxRetries) {
            ++m_retries;
            StartAgain();
            return;
        }
        break;
    case 35:
        // With a resume value held, the login falls back to the browser route to get a new one.
        // Setting the kind to 1 also prevents a loop, because a second 35 fails this test and ends
        // the login.
        if (m_hasResumeValue && m_loginTarget != -1 && m_loginKind != 1) {
            m_loginKind = 1;
            StartAgain();
            return;
        }
        break;
    case 42:
        m_state = 210;
        SetResult(42);
        return;
    case 49:
        if (m_loginType == 1 && main != kMainGame) {
            // State230 may already have recorded 52 for a page shown during this login; that
            // result is kept.
            if (m_lobbyResult != 52)
                m_lobbyResult = 49;
            return;
        }
        break;
    case 52: m_state = 220; return;
    case 53:
        m_state = 240;
        SetResult(53);
        // Called at once so that the four bytes are read in this tick if they are already here; if
        // not, state 240 waits for them.
        State240();
        return;
    case 63: m_state = 300; return;
    case 64:
    case 65:
        hal::WipeText(m_oneTimeToken);
        m_state = 0;
        SetResult(code);
        LogEnd(code);
        return;
    default: break;
    }
    if (m_host.GetEnvironment() == 1)
        m_host.PrintConsole(2, std::string(m_loginType == 2 ? "Game World" : "Lobby") + " Login Failure Result: " +
                                   std::to_string(code) + ". Check remote logs for info");
    End(code);
}

// Goes back to state 10 with a reset connection. State13 then picks the route again, which is how
// a changed m_loginKind takes effect.
void LoginManager::StartAgain()
{
    m_watchdog = 0;
    m_state = 10;
    if (net::Connection* connection = Conn())
        connection->Reset();
}

void LoginManager::State110() { SendContinue(90); }

void LoginManager::State120()
{
    if (!Readable(1))
        return;
    // The server gives the delay in seconds, and it is kept in ticks: 5 at 50 ticks per second is
    // stored as 250.
    m_retryDelay = static_cast<std::int32_t>(Take(1).ReadUInt8() * m_ticksPerSecond);
    End(21);
}

void LoginManager::State130()
{
    if (!Readable(1))
        return;
    // The world's final word, sent after all data chunks are in. Code 2 has no text even in
    // environments 2 and 4, because the reply length follows it directly.
    m_secondResultCode = Take(1).ReadUInt8();
    const std::int32_t environment = m_host.GetEnvironment();
    m_state = (environment == 2 || environment == 4) && m_loginType == 2 && m_secondResultCode != 2 ? 132 : 136;
}

void LoginManager::State136()
{
    const std::int32_t code = m_secondResultCode;
    // These two codes have more bytes behind them, which State190 must read before the login is
    // ended.
    if (code == 29 || code == 45) {
        m_carriedCode = code;
        m_state = 190;
        return;
    }
    if (code == 2) {
        m_state = 140;
        return;
    }
    End(code);
    if (m_host.GetMainState() == kMainLobby) {
        ReturnToLobbyOrTitle(true);
        // Written last, so the code stands whatever End and the return to the lobby leave in the
        // field.
        m_gameResult = code;
    }
}

// ---- Reply data and success ---------------------------------------------------------------------

void LoginManager::State140()
{
    if (ReadNumber(1, m_replyLength, 150))
        m_watchdog = 0;
}

void LoginManager::State150()
{
    if (!Readable(static_cast<std::size_t>(m_replyLength)))
        return;
    net::Connection& connection = *Conn();
    net::Buffer& data = Take(static_cast<std::size_t>(m_replyLength));
    const std::int64_t now = m_host.NowMs();
    // The reply is read as a whole before anything is applied, so data that ends too early changes
    // neither the session nor the stored token.
    std::optional<LoginReply> reply = m_loginType == 2 ? ReadWorldReply(data, connection.GetIncomingKeys(), now)
                                                       : ReadLobbyReply(data, connection.GetIncomingKeys(), now);
    if (!reply) {
        core::Logger::Get().Write("login: reply data of " + std::to_string(m_replyLength) +
                                      " bytes ends before its layout does",
                                  kLogWarning);
        End(kLoginConnectionFailed);
        return;
    }
    ApplyReply(*reply);
    connection.ResetByteCounters();
    m_loginTick = m_host.GetTick();
    m_state = 0;
    if (m_loginType == 2) {
        m_gameResult = 2;
        LogEnd(2);
        // The main state changes last, when the session is installed and the result recorded, so
        // whatever reacts to it finds both in place.
        m_host.SetMainState(kMainGame);
    } else {
        m_lobbyResult = 2;
        LogEnd(2);
        core::Logger::Get().Write("lobby reached", kLogInfo);
        m_host.SetFullscreenMenu(true);
        m_host.SetMainState(kMainLobby);
    }
}

void LoginManager::ApplyReply(const LoginReply& reply)
{
    // A reply without a token leaves the stored one as it is.
    if (reply.rememberedToken)
        StoreRememberedToken(*reply.rememberedToken);
    m_userId = reply.userId;
    m_userHash = reply.userHash;
    m_session = reply.session;
    const bool world = m_loginType == 2;
    m_host.InstallSession(reply.session, world ? std::optional<WorldFlags>(reply.worldFlags) : std::nullopt,
                          reply.worldText);
    // Only the lobby layout holds a suggestion. A world reply has the default of -1 and an empty
    // host, which would replace the one from the lobby.
    if (!world)
        TakeSuggestedWorld(reply);
}

void LoginManager::TakeSuggestedWorld(const LoginReply& reply)
{
    // The server's host is checked against the directory before it can become a connection target.
    // A refused one leaves both the earlier suggestion and the chosen world untouched; an empty
    // host passes this test.
    if (!reply.suggestedHost.empty() && !m_directory->IsAllowedHost(reply.suggestedHost)) {
        core::Logger::Get().Write("login: the suggested world's host \"" + reply.suggestedHost +
                                      "\" is not an allowed server host: ignored",
                                  kLogWarning);
        return;
    }
    ServiceEndpoint suggested;
    suggested.number = reply.suggestedWorld;
    suggested.kind = 0;
    suggested.host = reply.suggestedHost;
    suggested.firstPort = reply.suggestedFirstPort;
    suggested.secondPort = reply.suggestedSecondPort;
    m_directory->SetSuggestedWorld(suggested);
    // The suggestion is recorded even when the world is to be kept, because State80 compares it
    // with the chosen world.
    if (m_keepWorld)
        return;
    const ServiceEndpoint& defaults = m_directory->GetDefaultWorldEndpoint();
    if (m_autoWorldSelectOff) {
        m_directory->SetSuggestedWorld(defaults);
        suggested = defaults;
    } else {
        // The suggestion replaces the chosen world only while that is still the default server, so
        // a world picked otherwise is not overwritten.
        const std::int32_t environment = m_host.GetEnvironment();
        if (environment == 4 || (environment == 2 && reply.session.accountValue1 > 1) ||
            !m_directory->GetWorldEndpoint().IsSameServer(defaults))
            return;
    }
    // The number -1 means that no world was suggested, and the present endpoint stays.
    if (suggested.number != -1)
        m_directory->SetWorldEndpoint(suggested.number, suggested.host, suggested.firstPort, suggested.secondPort);
}

// ---- Carried values, start data, pages ----------------------------------------------------------

void LoginManager::State190()
{
    // Code 29 has one byte behind it, code 45 the same byte and a 16-bit number.
    const std::size_t need = m_carriedCode == 29 ? 1 : 3;
    if (!Readable(need))
        return;
    net::Buffer& bytes = Take(need);
    m_worldChangeByte = bytes.ReadUInt8();
    if (m_carriedCode == 45)
        m_worldChangeValue = bytes.ReadUInt16();
    const std::int32_t code = m_carriedCode;
    End(code);
    if (m_host.GetMainState() == kMainLobby) {
        ReturnToLobbyOrTitle(true);
        m_gameResult = code;
    }
}

void LoginManager::State200()
{
    // The value -2 marks a length not read yet. It lets the handler wait for the data over several
    // ticks without reading the length twice, and it is put back below for the next login.
    if (m_startDataLength == -2) {
        if (!Readable(2))
            return;
        m_startDataLength = Take(2).ReadUInt16();
    }
    if (!Readable(static_cast<std::size_t>(m_startDataLength)))
        return;
    net::Buffer& data = Take(static_cast<std::size_t>(m_startDataLength));
    m_host.InitLocalPlayer({data.Data(), data.Size()});
    m_startDataLength = -2;
    // Result 15 brings no reply data, so the session from an earlier login is kept and only
    // marked, if there is one.
    if (m_session)
        m_session->placedInWorld = true;
    m_state = 0;
    m_gameResult = 15;
    m_reconnect = false;
    LogEnd(15);
    m_host.SetMainState(kMainGame);
}

void LoginManager::State210() { ReadNumber(2, m_result42Value, 90); }

void LoginManager::State220() { ReadNumber(2, m_pageLength, 230); }

void LoginManager::State230()
{
    if (!Readable(static_cast<std::size_t>(m_pageLength)))
        return;
    net::Connection& connection = *Conn();
    net::Buffer& bytes = Take(static_cast<std::size_t>(m_pageLength));
    std::vector<std::uint8_t> plain(bytes.Size());
    if (crypto::Isaac* keys = connection.GetIncomingKeys())
        bytes.ReadKeyedBytes(plain.data(), plain.size(), *keys);
    else
        bytes.ReadBytes(plain.data(), plain.size());
    m_webPageText = DecodeLoginText(plain);
    if (IsWebAddress(m_webPageText))
        m_host.OpenBrowser(m_webPageText);
    // In a lobby login outside the game the page is only a step on the way: 52 is recorded and the
    // next result code awaited. Otherwise it ends the login.
    if (m_loginType == 1 && m_host.GetMainState() != kMainGame) {
        m_lobbyResult = 52;
        m_state = 90;
    } else {
        End(52);
    }
}

void LoginManager::State240()
{
    if (!Readable(4))
        return;
    m_result53Value = Take(4).ReadInt32();
    End(53);
}

void LoginManager::State250() { ReadNumber(2, m_chunkLength, 260); }

void LoginManager::State260()
{
    if (!Readable(static_cast<std::size_t>(m_chunkLength)))
        return;
    net::Buffer& bytes = Take(static_cast<std::size_t>(m_chunkLength));
    m_worldData.assign(bytes.Data(), bytes.Data() + bytes.Size());
    m_state = 270;
}

void LoginManager::State270()
{
    m_host.ApplyWorldDataChunk(m_worldData);
    // The first byte of a chunk is 1 on the last one; it must be looked at before the data is
    // cleared. An empty chunk counts as not the last, and the next length is read.
    const bool last = !m_worldData.empty() && m_worldData[0] == 1;
    m_worldData.clear();
    if (!last) {
        m_state = 250;
        return;
    }
    SendContinue(130);
}

void LoginManager::State290()
{
    const bool browser = m_loginKind == 2;
    // m_web is needed for kind 2 as well, since refused tokens are cleared through it below.
    if (!m_web || (browser && !m_device)) {
        core::Logger::Get().Write("login: no web sign-on is available for this sign-in", kLogWarning);
        m_state = 0;
        SetResult(kLoginNoToken);
        LogEnd(kLoginNoToken);
        return;
    }
    const std::int32_t code = browser ? m_device->GetResultCode() : m_web->GetResultCode();
    if (code == auth::kWebNothing)
        return;
    if (code == auth::kWebSuccess) {
        hal::WipeText(m_oneTimeToken);
        m_oneTimeToken = browser ? m_device->TakeResult() : m_web->TakeResult();
        // Only now, with the token in hand, is the connection opened; State30 then goes straight
        // on to the login message.
        m_nextState = 80;
        m_state = 14;
        return;
    }
    ResetWebLogin();
    if (code == auth::kWebTimedOut) {
        End(kLoginTimedOut);
        return;
    }
    // Only a refusal of the tokens themselves forgets them: a service that failed or did not
    // answer leaves them good for the next attempt.
    if (code == auth::kWebNoToken)
        m_web->ClearTokens();
    End(code);
}

void LoginManager::State300() { ReadNumber(1, m_exchangeLength, 310); }

void LoginManager::State310()
{
    if (!Readable(static_cast<std::size_t>(m_exchangeLength)))
        return;
    net::Connection& connection = *Conn();
    net::Buffer& bytes = Take(static_cast<std::size_t>(m_exchangeLength));
    net::Buffer plain(std::max<std::size_t>(bytes.Size(), 1));
    plain.SetContent(bytes.Size());
    if (crypto::Isaac* keys = connection.GetIncomingKeys())
        bytes.ReadKeyedBytes(plain.Storage(), bytes.Size(), *keys);
    else
        bytes.ReadBytes(plain.Storage(), bytes.Size());
    std::optional<TokenExchange> exchange = ReadTokenExchange(plain);
    // The plain bytes hold tokens. They are overwritten before the result is tested, so a failed
    // read leaves none behind either.
    std::fill(plain.Storage(), plain.Storage() + plain.Capacity(), 0);
    if (!exchange) {
        core::Logger::Get().Write("login: token exchange of " + std::to_string(m_exchangeLength) +
                                      " bytes ends before its five texts",
                                  kLogWarning);
        End(kLoginConnectionFailed);
        return;
    }
    if (m_loginStore) {
        const char* key = m_host.GetEnvironment() == 0 ? "dn" : "dn-";
        if (m_loginStore->GetString(key).value_or("") != exchange->displayName)
            m_loginStore->SetString(key, exchange->displayName);
    }
    m_host.ExchangeToken(exchange->grantType, exchange->token, exchange->redirect, exchange->signature);
    // Wiped only after the host was given them. The display name is left out, as it is no secret
    // and may just have been stored.
    for (std::string* text : {&exchange->grantType, &exchange->token, &exchange->redirect, &exchange->signature})
        hal::WipeText(*text);
    m_state = 90;
}

}  // namespace kor::game
