// The test world's login server. Sections: the account and its digest; login-block decoding (RSA,
// XTEA, the client information part); answers and reply data; the world list; the poll loop.
#include "test-world/LoginServer.h"

#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "test-world/AnimationWorld.h"
#include "test-world/ModelWorld.h"
#include "test-world/CameraWorld.h"
#include "test-world/ChatWorld.h"
#include "test-world/ControlWorld.h"
#include "test-world/CutsceneWorld.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/LoginScripts.h"
#include "test-world/ParticleWorld.h"
#include "test-world/ModelWorld.h"
#include "test-world/RegionWorld.h"
#include "test-world/SocialWorld.h"
#include "test-world/SpriteWorld.h"

#include "core/compression/HuffmanCodec.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game-peer/GamePeer.h"
#include "game-peer/PeerFields.h"
#include "game-peer/PeerTestKey.h"
#include "game/forgeline5/entities/UpdateSchedule.h"
#include "game/forgeline5/net/LoginSeed.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace kor::testworld {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Deciphers the whole 8-byte blocks of a region in place; the bytes after the last whole block stay
// as sent. Returns how many those are.
std::uint32_t DecipherWholeBlocks(const std::array<std::uint32_t, 4>& keys, std::uint8_t* region, std::size_t size)
{
    for (std::size_t at = 0; at + 8 <= size; at += 8)
        peer::XteaDecipherBlock(keys, region + at);
    return static_cast<std::uint32_t>(size % 8);
}

// The account's password is known here only as Whirlpool(salt || password).
constexpr std::string_view kPasswordSalt = "skarnveil-test-world:tester:";
constexpr const char* kPasswordDigestHex =
    "0ebaa9f0d2fa5774412521dd953e9718446e4bc193e003681de8182a28c0c933"
    "8b9279c4f6f50cc109f3a7109d953b657aa5ec5fa186d166c36af47bf6fba972";

constexpr std::uint8_t kOpening = 14;
constexpr std::uint8_t kWorldLogin = 16;
constexpr std::uint8_t kLobbyLogin = 19;
constexpr std::uint8_t kContinue = 26;
constexpr std::uint8_t kBrowserStart = 29;
constexpr std::uint8_t kBrowserLogin = 30;
// The lobby session's message and its two answers.
constexpr std::uint8_t kLobbySessionMessage = 28;
constexpr std::uint8_t kSessionOpen = 2;
constexpr std::uint8_t kSessionRefused = 3;
constexpr std::int32_t kWorldListRequest = 125;
constexpr std::int32_t kAcknowledge = 1;
constexpr std::int32_t kWorldListMessage = 202;
constexpr std::int32_t kChatModesMessage = 80;
constexpr std::int32_t kPrivateChatMessage = 35;
constexpr std::int32_t kServerTablesMessage = 138;
constexpr std::int32_t kEchoMessage = 139;
constexpr std::int32_t kEchoReply = 9;
constexpr std::int32_t kOpenChat = 20;
constexpr std::int32_t kCutscenePlayMessage = 187;
constexpr std::int32_t kUidMessage = 90;
constexpr std::size_t kMachineUidSize = 24;
constexpr std::int32_t kCutsceneFinished = 61;
constexpr std::int32_t kCameraReport = 108;
constexpr std::int32_t kMusicEnded = 67;
constexpr std::int32_t kScriptedMoveMessage = 70;
// An NPC's sixth option ("Examine" on the world's NPCs): the NPC index, then the control flag.
constexpr std::int32_t kNpcExamineMessage = 47;
constexpr std::int32_t kRunScriptMessage = 7;
constexpr std::int32_t kGroundOptionMessages[] = {72, 65, 53, 17, 82, 95};
constexpr std::int32_t kTileTextMessage = 130;
constexpr std::int32_t kZoneBaseMessage = 77;
constexpr std::int32_t kRegionMessage = 45;
constexpr std::int32_t kZoneUpdateMessage = 123;
constexpr std::int32_t kPlayerUpdateMessage = 30;
constexpr std::int32_t kNpcUpdateMessage = 104;
constexpr std::int32_t kSequenceGroupStepMessage = 195;
constexpr std::int32_t kConsoleLineMessage = 50;
constexpr std::int32_t kServerConsoleLine = 140;
constexpr std::int32_t kServerConsoleMatches = 168;
constexpr std::int32_t kServerConsoleAction = 166;
constexpr std::size_t kMaxHeldInput = 64 * 1024;
constexpr int kPollMillis = 20;

std::string ToHex(std::span<const std::uint8_t> bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

bool PasswordMatches(const std::string& password)
{
    Bytes salted(kPasswordSalt.begin(), kPasswordSalt.end());
    salted.insert(salted.end(), password.begin(), password.end());
    const crypto::Whirlpool::Digest digest = crypto::Whirlpool::Compute(salted);
    std::fill(salted.begin(), salted.end(), 0);
    return ToHex(digest) == kPasswordDigestHex;
}

void PutBigEndian64(Bytes& out, std::uint64_t value)
{
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// ---- Login-block decoding ------------------------------------------------------------------------

std::string ReadText(io::ByteReader& reader, bool versioned = false)
{
    std::string text;
    reader.ReadString(text, versioned);
    return text;
}

// The client information message (version 9): fixed head (the memory in it kept), four versioned
// texts (the renderer, the second, kept), the driver date (its year kept), two texts, the processor
// words and two more texts.
bool ReadClientInfoMessage(io::ByteReader& reader, LoginServer::LoginRecord& record)
{
    if (reader.ReadUInt8() != 9)
        return false;
    reader.Skip(12);
    record.memoryMb = reader.ReadUInt24();
    reader.Skip(2);
    for (int i = 0; i < 4; ++i) {
        std::string text = ReadText(reader, true);
        if (i == 1)
            record.glRenderer = std::move(text);
    }
    reader.Skip(1);
    record.driverYear = reader.ReadUInt16();
    ReadText(reader, true);
    ReadText(reader, true);
    reader.Skip(18);
    ReadText(reader, true);
    ReadText(reader, true);
    return !reader.HasFailed();
}

// Checks every field of the client information part; the first fault, or empty.
std::string CheckClientInfo(io::ByteReader& r, bool world, LoginServer::LoginRecord& record)
{
    if (!world) {
        r.ReadUInt8();  // launch byte A
        if (r.ReadUInt8() > 6)
            return "language index above 6";
    }
    const std::uint8_t windowMode = r.ReadUInt8();
    if (windowMode != 2 && windowMode != 3)
        return "window mode " + std::to_string(windowMode);
    r.Skip(5);  // width, height, options byte
    r.ReadBytes(record.uid.data(), record.uid.size());
    ReadText(r);
    if (world)
        r.ReadUInt32();
    r.Skip(r.ReadUInt8());
    if (!ReadClientInfoMessage(r, record))
        return "client information message";
    r.ReadUInt32();  // update counter
    if (world)
        r.Skip(16);
    r.Skip(4u * r.ReadUInt8());
    ReadText(r);
    if (world) {
        if (r.ReadUInt8() == 1)
            ReadText(r);
        if (r.ReadUInt8() != 1)
            return "world constant not 1";
        if (r.ReadUInt8() > 1)
            return "launch flag above 1";
        r.Skip(2);  // launch mode, platform
        r.ReadUInt32();
        ReadText(r);
        if (r.ReadUInt8() > 1)
            return "world-changed byte above 1";
        r.ReadUInt16();
    } else {
        r.Skip(8);
        ReadText(r);
        r.Skip(2);
        if (r.ReadUInt8() > 1)
            return "sign-on hint above 1";
    }
    for (std::uint32_t& word : record.archiveWords)
        word = r.ReadUInt32();
    if (r.HasFailed())
        return "client information part ends early";
    if (r.Remaining() != 0)
        return std::to_string(r.Remaining()) + " bytes after the archive words";
    return {};
}

// The head of a login or browser-start message: build and sub-build, the reconnect byte of a world
// login, the secure block's frame; then the recovered block's marker, key words and server value.
// The key words, with block positioned after the server value; nothing (the fault recorded) when
// the block cannot be read at all.
std::optional<std::array<std::uint32_t, 4>> ReadBlockHead(io::ByteReader& r, const Bytes& body, bool world,
                                                          std::uint64_t serverValue, Bytes& plain,
                                                          LoginServer::LoginRecord& record)
{
    record.world = world;
    if (r.ReadUInt32() != 945 || r.ReadUInt32() != 1) {
        record.error = "client build";
        return std::nullopt;
    }
    if (world)
        record.reconnect = r.ReadUInt8() == 1;
    const std::uint16_t length = r.ReadUInt16();
    if (r.ReadUInt8() != 0 || length < 1 || r.Remaining() < length - 1u) {
        record.error = "secure block frame";
        return std::nullopt;
    }
    plain = peer::RecoverWithTestKey({body.data() + r.Position(), length - 1u});
    r.Skip(length - 1u);
    io::ByteReader block(plain.data(), plain.size());
    if (block.ReadUInt8() != 10) {
        record.error = "secure block marker";
        return std::nullopt;
    }
    std::array<std::uint32_t, 4> keys{};
    for (std::uint32_t& word : keys)
        word = block.ReadUInt32();
    if (block.ReadUInt64() != serverValue) {
        record.error = "server value";
        return std::nullopt;
    }
    return keys;
}

// The whole login message body; the key words when the block could be recovered.
std::optional<std::array<std::uint32_t, 4>> DecodeLogin(Bytes& body, bool world, std::uint64_t serverValue,
                                                         LoginServer::LoginRecord& record)
{
    io::ByteReader r(body.data(), body.size());
    Bytes plain;
    const auto keys = ReadBlockHead(r, body, world, serverValue, plain, record);
    if (!keys)
        return std::nullopt;
    io::ByteReader block(plain.data(), plain.size());
    block.Skip(1 + 16 + 8);
    // A login that replaces a lost game connection carries the previous key words and no
    // credentials: a block of exactly 46 bytes.
    constexpr std::size_t kReplacingBlockBytes = 1 + 16 + 8 + 16 + 5;
    const bool replacing = world && record.reconnect && plain.size() == kReplacingBlockBytes;
    if (replacing) {
        record.hasPreviousKeys = true;
        block.Skip(16);
    }
    record.authenticatorKind = block.ReadUInt8();
    block.ReadBytes(record.authenticatorBytes.data(), 4);
    if (record.authenticatorKind > 3)
        record.error = "authenticator kind";
    if (!replacing) {
        record.hasCredentials = true;
        if (block.ReadUInt8() != 0) {
            record.oneTimeToken = ReadText(block);
            if (record.oneTimeToken.empty())
                record.error = "token login without a token";
        } else {
            std::string password = ReadText(block);
            record.passwordMatches = PasswordMatches(password);
            std::fill(password.begin(), password.end(), '\0');
            block.Skip(16);  // web session value, client random
        }
    }
    std::fill(plain.begin(), plain.end(), 0);
    if (block.HasFailed() || block.Remaining() != 0) {
        record.error = "secure block length";
        return keys;
    }

    std::uint8_t* region = body.data() + r.Position();
    const std::size_t regionSize = r.Remaining();
    record.plainTail = DecipherWholeBlocks(*keys, region, regionSize);
    io::ByteReader info(region, regionSize);
    if (info.ReadUInt8() == 1)
        record.userName = ReadText(info);
    else
        record.resumeValue = info.ReadInt64();
    const std::string fault = CheckClientInfo(info, world, record);
    if (record.error.empty())
        record.error = fault;
    return keys;
}

// The start of a browser login (message 29): build, sub-build, the reconnect byte of a world login,
// then a secure block of the head, the authenticator and 36 bytes of launch values, no credentials.
std::optional<std::array<std::uint32_t, 4>> DecodeBrowserStart(const Bytes& body, bool world, std::uint64_t serverValue,
                                                               LoginServer::LoginRecord& record)
{
    record.browserStart = true;
    io::ByteReader r(body.data(), body.size());
    Bytes plain;
    const auto keys = ReadBlockHead(r, body, world, serverValue, plain, record);
    if (!keys || r.Remaining() != 0) {
        record.error = record.error.empty() ? "bytes after the secure block" : record.error;
        return std::nullopt;
    }
    io::ByteReader block(plain.data(), plain.size());
    block.Skip(1 + 16 + 8);
    record.authenticatorKind = block.ReadUInt8();
    block.ReadBytes(record.authenticatorBytes.data(), 4);
    // Target, language, launch number, five generator words, client random, launch byte, filler.
    block.Skip(1 + 1 + 4 + 20 + 8 + 1 + 1);
    if (record.error.empty() && (block.HasFailed() || block.Remaining() != 0))
        record.error = "browser start block length";
    return *keys;
}

// The login after a browser login (message 30): the client information part alone, all of it the
// XTEA region.
void DecodeBrowserLogin(Bytes& body, bool world, const std::array<std::uint32_t, 4>& keys, LoginServer::LoginRecord& record)
{
    record.world = world;
    record.browserLogin = true;
    record.plainTail = DecipherWholeBlocks(keys, body.data(), body.size());
    io::ByteReader info(body.data(), body.size());
    record.error = CheckClientInfo(info, world, record);
}

// The lobby session's message (login-stage 28): u16 945 and u16 1, the RSA frame of the 59-byte
// key block (mark 10, the four key words, 42 filler bytes), then the XTEA region: the launch values,
// the uid, the optional launch text, the client information message and 7 padding bytes, of which
// the whole blocks from the region's start are enciphered. The key words when the block could be
// recovered; every fault lands in the record.
std::optional<std::array<std::uint32_t, 4>> DecodeLobbySession(Bytes& body, LoginServer::LoginRecord& record)
{
    constexpr std::size_t kKeyBlockBytes = 59;
    constexpr std::size_t kPaddingBytes = 7;
    record.lobbySession = true;
    io::ByteReader r(body.data(), body.size());
    if (r.ReadUInt16() != 945 || r.ReadUInt16() != 1) {
        record.error = "client build";
        return std::nullopt;
    }
    const std::uint16_t length = r.ReadUInt16();
    if (r.ReadUInt8() != 0 || length < 1 || r.Remaining() < length - 1u) {
        record.error = "secure block frame";
        return std::nullopt;
    }
    Bytes plain = peer::RecoverWithTestKey({body.data() + r.Position(), length - 1u});
    r.Skip(length - 1u);
    io::ByteReader block(plain.data(), plain.size());
    if (plain.size() != kKeyBlockBytes || block.ReadUInt8() != 10) {
        record.error = "session key block";
        return std::nullopt;
    }
    std::array<std::uint32_t, 4> keys{};
    for (std::uint32_t& word : keys)
        word = block.ReadUInt32();
    std::fill(plain.begin(), plain.end(), 0);

    std::uint8_t* region = body.data() + r.Position();
    const std::size_t regionSize = r.Remaining();
    record.plainTail = DecipherWholeBlocks(keys, region, regionSize);
    io::ByteReader info(region, regionSize);
    ReadText(info);     // launch text D
    info.Skip(2 + 8);   // launch number A, launch pair
    ReadText(info);     // launch text B
    info.Skip(2);       // launch bytes B and A
    info.ReadBytes(record.uid.data(), record.uid.size());
    if (info.ReadUInt8() == 1)
        ReadText(info);
    if (!ReadClientInfoMessage(info, record))
        record.error = "client information message";
    else if (info.HasFailed() || info.Remaining() != kPaddingBytes)
        record.error = "session region of " + std::to_string(regionSize) + " bytes";
    return keys;
}

// The browser-login answer: u16 N and N enciphered bytes (version 0, the sign-in address), the
// byte 1 once the player is done, then 16 enciphered bytes: the resume and web session values.
Bytes BrowserAnswer(const std::array<std::uint32_t, 4>& keys)
{
    Bytes text{0};
    text.insert(text.end(), kBrowserSignInAddress, kBrowserSignInAddress + std::strlen(kBrowserSignInAddress) + 1);
    text.resize((text.size() + 7) / 8 * 8, 0);
    for (std::size_t at = 0; at < text.size(); at += 8)
        peer::XteaEncipherBlock(keys, text.data() + at);
    Bytes out{static_cast<std::uint8_t>(text.size() >> 8), static_cast<std::uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(1);
    Bytes values;
    PutBigEndian64(values, static_cast<std::uint64_t>(kTestResumeValue));
    PutBigEndian64(values, 0x5E55);
    peer::XteaEncipherBlock(keys, values.data());
    peer::XteaEncipherBlock(keys, values.data() + 8);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

// ---- Reply data ------------------------------------------------------------------------------------

void PutToken(io::ByteWriter& w, const std::optional<std::uint32_t>& token, peer::PeerKeyStream& toClient)
{
    if (!token) {
        w.WriteUInt8(0);
        return;
    }
    w.WriteUInt8(1);
    for (int i = 0; i < 4; ++i)
        w.WriteUInt8(static_cast<std::uint8_t>((*token >> (24 - 8 * i)) + toClient.Take()));
}

Bytes LobbyReply(const std::optional<std::uint32_t>& token, const LoginServer::SuggestedWorld& suggested,
               peer::PeerKeyStream& toClient)
{
    io::ByteWriter w = io::ByteWriter::Growable(128);
    PutToken(w, token, toClient);
    w.WriteUInt8(1);           // account value 1
    w.WriteUInt8(0);           // account value 2
    w.WriteUInt8(1);           // account flag 1
    w.WriteUInt24(0xFFFFFE);   // account value 3: -2
    w.WriteUInt8(7);           // lobby value 12
    w.WriteUInt8(1);           // account flag 3: lifts flag 1's chat restriction, so the lobby chat shows
    w.WriteUInt8(1);
    w.WriteInt64(1700000000000);  // server time
    w.WriteUInt8(0);
    w.WriteUInt32(0);
    w.WriteUInt8(3);           // member and second member
    w.WriteUInt32(6);
    w.WriteUInt32(7);
    w.WriteUInt16(1);
    w.WriteUInt16(2);
    w.WriteUInt16(8);
    w.WriteUInt32(0x0100007Fu);  // the player's address, least significant byte first: 127.0.0.1
    w.WriteUInt8(3);
    w.WriteUInt16(4);
    w.WriteUInt16(5);
    w.WriteUInt8(0);
    w.WriteStringCp1252("Tester", true);
    w.WriteUInt8(11);
    w.WriteUInt32(10);
    w.WriteUInt16(suggested.number < 0 ? 0xFFFF : static_cast<std::uint16_t>(suggested.number));
    w.WriteStringCp1252(suggested.host, true);
    w.WriteUInt16(suggested.firstPort);
    w.WriteUInt16(suggested.secondPort);
    w.WriteInt64(4242);        // user id
    w.WriteInt64(0x1234);      // user hash
    return Bytes(w.Written().begin(), w.Written().end());
}

Bytes WorldReply(const std::optional<std::uint32_t>& token, peer::PeerKeyStream& toClient)
{
    io::ByteWriter w = io::ByteWriter::Growable(96);
    PutToken(w, token, toClient);
    w.WriteUInt8(2);           // rights level: a tester's, so the client's developer commands exist in the world
    w.WriteUInt8(0);
    w.WriteUInt8(1);
    w.WriteUInt8(0);
    w.WriteUInt8(0);
    w.WriteUInt8(1);           // world flag
    w.WriteUInt16(static_cast<std::uint16_t>(kWorldLocalPlayerIndex));
    w.WriteUInt8(1);           // member
    w.WriteUInt24(5);
    w.WriteUInt8(1);           // members content: the client's definitions stay whole
    w.WriteStringCp1252("Local test world");
    w.WriteUInt16(0x18B);
    w.WriteUInt32(0xCC2A1000u);
    w.WriteInt64(4242);
    w.WriteInt64(0x1234);
    return Bytes(w.Written().begin(), w.Written().end());
}

// ---- The world list --------------------------------------------------------------------------------

Bytes WorldListData()
{
    io::ByteWriter w = io::ByteWriter::Growable(512);
    w.WriteUInt8(2);  // version
    w.WriteUInt8(1);  // full
    w.WriteUInt8(2);  // locations
    w.WriteUInt16(1);
    w.WriteStringCp1252("Local", true);
    w.WriteUInt16(2);
    w.WriteStringCp1252("Loopback", true);
    w.WriteUInt16(1);   // lowest id
    w.WriteUInt16(4);   // highest id
    w.WriteUInt16(3);   // worlds
    const struct {
        std::uint8_t offset;
        std::uint8_t location;
        std::uint32_t flags;
        const char* activity;
    } worlds[] = {{0, 0, 1, "Trade"}, {1, 1, 8, "-"}, {3, 0, 2, "Quests"}};
    for (const auto& world : worlds) {
        w.WriteUInt8(world.offset);
        w.WriteUInt8(world.location);
        w.WriteUInt32(world.flags);
        w.WriteUInt8(0);  // no custom location
        w.WriteStringCp1252(world.activity, true);
        w.WriteStringCp1252("127.0.0.1", true);
    }
    w.WriteUInt32(0x5EED0001u);
    for (const auto& world : worlds) {
        w.WriteUInt8(world.offset);
        w.WriteUInt16(static_cast<std::uint16_t>(world.offset * 100 + 12));
    }
    return Bytes(w.Written().begin(), w.Written().end());
}

void AppendServerMessage(Bytes& out, std::int32_t opcode, const Bytes& payload, peer::PeerKeyStream& toClient)
{
    const auto code = static_cast<std::uint32_t>(opcode);
    if (code < 128) {
        out.push_back(static_cast<std::uint8_t>(code + toClient.Take()));
    } else {
        out.push_back(static_cast<std::uint8_t>(0x80u + (code >> 8) + toClient.Take()));
        out.push_back(static_cast<std::uint8_t>((code & 0xFF) + toClient.Take()));
    }
    // The length field by the message's size kind; a fixed size has none.
    const std::int32_t kind = peer::ServerSizeKind(opcode);
    if (kind == -2)
        out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    if (kind == -1 || kind == -2)
        out.push_back(static_cast<std::uint8_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// What the game world starts with after a world login (see MakeWorldScriptMessages), then the
// player variables' fresh start (message 9, which also asks for status reports: the world panel's
// load script starts them), the world panel (see MakeWorldPanelMessages) and the script giving the
// walk markers their look (kWalkMarkerLookScript).
void AppendWorldScript(Bytes& out, peer::PeerKeyStream& toClient)
{
    constexpr std::int32_t kPlayerVarResetMessage = 9;
    for (const auto& [opcode, payload] : MakeWorldScriptMessages())
        AppendServerMessage(out, opcode, payload, toClient);
    AppendServerMessage(out, kPlayerVarResetMessage, {}, toClient);
    for (const auto& [opcode, payload] : MakeWorldPanelMessages())
        AppendServerMessage(out, opcode, payload, toClient);
    // No arguments (an empty signature), then the script's id.
    AppendServerMessage(out, kRunScriptMessage,
                        peer::PeerFields().Byte(0).Field(kWalkMarkerLookScript, "q0 q1 q2 q3").Take(), toClient);
}

// What the lobby shows once signed in, set by the server: first the machine's uid (its check value
// the CRC-32 of its bytes; the lobby's card view names the machine by it), then the lobby as the
// root, the panel mounted in it, the account name, the watched variable (its hook colours the
// lobby's swatch), the name's colour, the swatch shown, and the world's cutscene (with its sound) in
// the lobby's cutscene layer.
void AppendLobbyScript(Bytes& out, peer::PeerKeyStream& toClient)
{
    const std::uint32_t parent = kLobbyInterface << 16 | kLobbyPanelParent;
    const std::uint32_t account = kLobbyInterface << 16 | kLobbyAccountComponent;
    const std::uint32_t swatch = kLobbyInterface << 16 | kLobbySwatchComponent;
    const Bytes zeros(17, 0);
    Bytes uid(kMachineUidSize);
    for (std::size_t i = 0; i < uid.size(); ++i)
        uid[i] = static_cast<std::uint8_t>(0x51 + 7 * i);
    AppendServerMessage(out, kUidMessage, peer::PeerFields().Raw(uid).Field(hash::Crc32(uid), "q0 q1 q2 q3").Take(),
                        toClient);
    AppendServerMessage(out, 74, peer::PeerFields().Field(kLobbyInterface, "q1 q0+").Raw(zeros).Take(), toClient);
    AppendServerMessage(out, 8,
                        peer::PeerFields().Field(kLobbyPanelInterface, "q0 q1").Raw(Bytes(8, 0)).Sub128(0)
                            .Field(parent, "q1 q0 q3 q2").Raw(Bytes(8, 0)).Take(),
                        toClient);
    std::string signedIn = std::string("Signed in as ") + kTestAccountName;
    AppendServerMessage(out, 122, peer::PeerFields().Field(account, "q1 q0 q3 q2").String(signedIn).Take(), toClient);
    AppendServerMessage(out, 71,
                        peer::PeerFields().Field(kLobbyWatchedVariable, "q1 q0+").Field(kLobbyWatchedValue, "q2 q3 q0 q1")
                            .Take(),
                        toClient);
    AppendServerMessage(out, 5, peer::PeerFields().Field(account, "q0 q1 q2 q3").Field(kLobbyAccountColour15, "q0 q1").Take(),
                        toClient);
    AppendServerMessage(out, 1, peer::PeerFields().Field(swatch, "q1 q0 q3 q2").Byte(0).Take(), toClient);
    AppendServerMessage(out, kCutscenePlayMessage,
                        peer::PeerFields().Byte(kWorldCutscene >> 8).Add128(kWorldCutscene & 255).Take(), toClient);
}

// Three chunks of message 202; the first byte of each is the last-chunk flag.
void AppendWorldList(Bytes& out, peer::PeerKeyStream& toClient)
{
    const Bytes data = WorldListData();
    const std::size_t third = data.size() / 3;
    const std::size_t cuts[] = {0, third, 2 * third, data.size()};
    for (int i = 0; i < 3; ++i) {
        Bytes chunk{static_cast<std::uint8_t>(i == 2 ? 1 : 0)};
        chunk.insert(chunk.end(), data.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                     data.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1]));
        AppendServerMessage(out, kWorldListMessage, chunk, toClient);
    }
}

}  // namespace

// The player list's block (the local player at the region's centre, level 0, then nothing for the
// other indexes: 20 zero bits each), then centre z and x in chunks, the NPC coordinate width, the
// marker 251, the map set and the corners of the region world's squares.
Bytes MakeWorldRegionBody()
{
    Bytes body((30 + 2046 * 20 + 7) / 8, 0);
    const std::uint32_t centre = static_cast<std::uint32_t>(kWorldRegionCentreChunk * 8);
    const std::uint32_t position = centre << 14 | centre;  // 30 bits, level 0
    const std::uint32_t top = position << 2;
    for (int i = 0; i < 4; ++i)
        body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(top >> (24 - 8 * i));
    const auto corner = [](std::int32_t square) {
        const auto tile = static_cast<std::uint32_t>(square * 64);
        return tile << 14 | tile;
    };
    const Bytes fields = peer::PeerFields()
                             .Field(static_cast<std::uint32_t>(kWorldRegionCentreChunk), "q1 q0+")
                             .Field(static_cast<std::uint32_t>(kWorldRegionCentreChunk), "q0 q1+")
                             .Byte(kWorldNpcCoordinateBits).Byte(0).Byte(251).Byte(0)
                             .Field(static_cast<std::uint32_t>(kRegionMapSetId), "q0 q1")
                             .Field(corner(kRegionMin), "q0 q1 q2 q3")
                             .Field(corner(kRegionMax) | (63u << 14) | 63u, "q0 q1 q2 q3")
                             .Take();
    body.insert(body.end(), fields.begin(), fields.end());
    return body;
}

// The zone kWorldZoneStep zones on from the region's base on level 0, then: two coins, the lantern oil and a lantern on the
// ground, a wall with its corner piece, the other location changes (a decoration with its value
// list, a removal, the wall's animation), a projectile across the zone, a spot animation, a sound and
// the crate's model preload.
Bytes MakeWorldZoneUpdateBody()
{
    constexpr std::int32_t decoration = kWorldZoneDecorationShape << 2 | 1;
    return peer::PeerFields()
        .Add128(kWorldZoneStep).Negated(kWorldZoneStep).Byte(0)
        .Byte(3).Sub128(0x22).Field(2, "q0 q1").Field(kWorldZoneCoinsItem, "q0 q1")
        .Byte(3).Sub128(0x22).Field(kWorldZoneOilAmount, "q0 q1").Field(kWorldZoneOilItem, "q0 q1")
        .Byte(3).Sub128(0x25).Field(1, "q0 q1").Field(kWorldZoneLanternItem, "q0 q1")
        .Byte(16).Byte(0x08).Byte(0x44).Field(kWorldZoneWallLocation, "q1 q0 q3 q2")
        .Byte(9).Byte(0x66).Field(kWorldZoneWallLocation, "q2 q3 q0 q1").Add128(decoration).Negated(0x02)
        .Byte(1).Field(kWorldZoneDecorationValue, "q3 q2 q1 q0")
        .Byte(5).Negated(kWorldZoneDecorationShape << 2).Sub128(0x77)
        .Byte(8).Field(static_cast<std::uint32_t>(kWorldZoneWallAnimation), "q3 q2 q1 q0").Negated(0x44).Byte(0x08).Negated(0)
        .Byte(12).Byte(0x09).Byte(5).Byte(5).Field(0x7F0000, "q0 q1 q2").Field(kWorldZoneGraphic, "q0 q1").Byte(2).Byte(2)
        .Field(0, "q0 q1").Field(30, "q0 q1").Byte(32).Field(16, "q0 q1").Raw({0, 0, 0})
        .Byte(10).Byte(0x66).Field(kWorldZoneGraphic, "q0 q1").Field(0, "q0 q1").Field(0, "q0 q1").Byte(0).Raw({0, 0, 0})
        .Byte(4).Byte(0x33).Field(kWorldZoneSound, "q0 q1 q2 q3").Byte(0x80).Byte(0).Byte(255).Field(256, "q0 q1")
        .Byte(7).Field(kWorldZonePreloadLocation, "q0 q1 q2 q3").Byte(10)
        .Take();
}

// u16 inventory id, flags 0, u16 slot count, then per slot u16 item + 1 (0 empty) and a count byte.
Bytes MakeWorldInventoryBody()
{
    return peer::PeerFields()
        .Field(kWorldInventory, "q0 q1").Byte(0).Field(3, "q0 q1")
        .Field(kWorldZoneOilItem + 1, "q0 q1").Byte(10)
        .Field(0, "q0 q1").Byte(0)
        .Field(kWorldZoneCoinsItem + 1, "q0 q1").Byte(100)
        .Take();
}

// The zone update's coins at (2, 2) taken away (item id little-endian with its low byte + 128, the
// position negated) and put back, then its sound again.
Bytes MakeWorldZoneRefreshBody()
{
    return peer::PeerFields()
        .Add128(kWorldZoneStep).Negated(kWorldZoneStep).Byte(0)
        .Byte(2).Field(kWorldZoneCoinsItem, "q1 q0+").Negated(0x22)
        .Byte(3).Sub128(0x22).Field(2, "q0 q1").Field(kWorldZoneCoinsItem, "q0 q1")
        .Byte(4).Byte(0x33).Field(kWorldZoneSound, "q0 q1 q2 q3").Byte(0x80).Byte(0).Byte(255).Field(256, "q0 q1")
        .Take();
}

namespace {

// Player update bits, most significant first.
class PlayerUpdateBits {
public:
    void Put(std::uint32_t n, std::uint32_t value)
    {
        for (std::uint32_t i = n; i-- > 0; ++m_count) {
            if (m_count % 8 == 0)
                m_bytes.push_back(0);
            if (value >> i & 1)
                m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (m_count % 8));
        }
    }
    // A run of n skipped indexes: its first one reads the run's header, which counts the rest.
    void SkipRun(std::uint32_t n)
    {
        if (n == 0)
            return;
        const std::uint32_t rest = n - 1;
        Put(1, 0);
        if (rest == 0)
            Put(2, 0);
        else if (rest < 32)
            Put(2, 1), Put(5, rest);
        else if (rest < 256)
            Put(2, 2), Put(8, rest);
        else
            Put(2, 3), Put(11, rest);
    }
    // Each pass ends on a byte.
    void Align() { m_count = (m_count + 7) / 8 * 8; }
    Bytes Take() { return std::move(m_bytes); }

private:
    Bytes m_bytes;
    std::uint32_t m_count = 0;
};

// The local player's tile (the region's centre) and its map square.
constexpr std::uint32_t kLocalTile = static_cast<std::uint32_t>(kWorldRegionCentreChunk * 8);

// A byte as a block's kind stores it (the reader's kinds undone).
std::uint8_t StoreNpcBlockByte(std::uint8_t kind, std::int32_t value)
{
    const auto v = static_cast<std::uint8_t>(value);
    switch (kind) {
    case 1: return static_cast<std::uint8_t>(v - 128);
    case 2: return static_cast<std::uint8_t>(256 - v);
    case 3: return static_cast<std::uint8_t>(128 - v);
    default: return v;
    }
}

// The entering visitor's sequences block (bit 4): kWalkSequence as its action, no other ids (two
// bytes each), then the delay 0 as the block's first byte kind stores it.
Bytes MakeVisitorSequencesBlock()
{
    const game::UpdateSchedule& schedule = game::UpdateSchedule::Shared();
    Bytes block{static_cast<std::uint8_t>(kWalkSequence >> 8), static_cast<std::uint8_t>(kWalkSequence)};
    for (int i = 0; i < 3; ++i)
        block.insert(block.end(), {0x7f, 0xff});
    block.push_back(StoreNpcBlockByte(schedule.kinds[schedule.playerStart[4]], 0));
    return block;
}

// The entering visitor's head-icon block (bit 11): its length and bytes in the block's byte kinds
// (kinds 1 and 3 store the bytes reversed, 2 and 3 less 128). Slot 0 only: the picture, the set
// (two bytes), then flags, fade-in and fade-out times and value as two-byte smarts, all 0.
Bytes MakeVisitorHeadIconBlock()
{
    const game::UpdateSchedule& schedule = game::UpdateSchedule::Shared();
    const std::size_t at = schedule.playerStart[11];
    const Bytes icons{1, static_cast<std::uint8_t>(kWorldVisitorHeadIcon), static_cast<std::uint8_t>(kHeadIconSet >> 8),
                      static_cast<std::uint8_t>(kHeadIconSet), 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes block{StoreNpcBlockByte(schedule.kinds[at], static_cast<std::int32_t>(icons.size()))};
    const std::uint8_t kind = schedule.kinds[at + 1];
    const bool reversed = kind == 1 || kind == 3;
    const std::uint8_t less = kind >= 2 ? 128 : 0;
    for (std::size_t i = 0; i < icons.size(); ++i)
        block.push_back(static_cast<std::uint8_t>(icons[reversed ? icons.size() - 1 - i : i] - less));
    return block;
}

}  // namespace

ClientPlayerLists::ClientPlayerLists()
{
    Entry& local = m_entries[kWorldLocalPlayerIndex];
    local.inView = true;
    local.skippedLast = false;
    local.squareX = local.squareZ = kLocalTile / 64;
}

Bytes MakeWorldAppearanceBody()
{
    // Slot 0 holds the NPC form's mark, then the NPC (two bytes) and team 0; no slots or masks follow,
    // then the movement set.
    static_assert(kWorldPlayerMovementSet == kNpcMovementSet);
    return {0xFF, 0xFF, static_cast<std::uint8_t>(kWorldNpcDefinition >> 8), static_cast<std::uint8_t>(kWorldNpcDefinition),
            0, static_cast<std::uint8_t>(kWorldPlayerMovementSet >> 8), static_cast<std::uint8_t>(kWorldPlayerMovementSet)};
}

Bytes MakeWorldAppearanceBlock(const std::string& name)
{
    Bytes block{0, 0};  // flags, visibility
    const Bytes body = MakeWorldAppearanceBody();
    block.insert(block.end(), body.begin(), body.end());
    block.insert(block.end(), name.begin(), name.end());
    block.insert(block.end(), {0, 3, 3, 255});  // combat level, with bonus, no range
    // The ambient sounds: the radius, the same sound for all four movement states, the volume.
    block.push_back(kWorldPlayerSoundTiles);
    for (int i = 0; i < 4; ++i)
        block.insert(block.end(), {0, static_cast<std::uint8_t>(kWorldPlayerAmbientSound)});
    block.push_back(160);
    return block;
}

Bytes ClientPlayerLists::Next(bool moveVisitor, bool localAppearance, std::int32_t localStep)
{
    PlayerUpdateBits bits;
    std::array<bool, 2048> skipped{};
    // The appearance blocks, in the order of their players' records.
    // The visitor's come with its sequences block.
    std::vector<std::pair<Bytes, bool>> blocks;
    // The passes in the client's order: in view and not skipped last, in view and skipped, out of
    // view and skipped, out of view and not skipped.
    for (const auto& [inView, skippedLast] : {std::pair{true, false}, {true, true}, {false, true}, {false, false}}) {
        std::uint32_t run = 0;
        for (std::size_t index = 1; index < m_entries.size(); ++index) {
            Entry& entry = m_entries[index];
            if (entry.inView != inView || entry.skippedLast != skippedLast)
                continue;
            const bool visitor = moveVisitor && index == kWorldVisitorIndex;
            const bool local = (localAppearance || localStep >= 0) && index == kWorldLocalPlayerIndex;
            if (!visitor && !local) {
                ++run;
                skipped[index] = true;
                continue;
            }
            bits.SkipRun(run);
            run = 0;
            bits.Put(1, 1);
            if (local && !localAppearance) {
                // Walks a tile, without blocks.
                bits.Put(1, 0), bits.Put(2, 1), bits.Put(3, static_cast<std::uint32_t>(localStep)), bits.Put(1, 0);
                continue;
            }
            if (local) {
                // Stands, with blocks.
                bits.Put(1, 1), bits.Put(2, 0);
                blocks.push_back({MakeWorldAppearanceBlock(kWorldLocalPlayerName), false});
                continue;
            }
            if (entry.inView) {
                // Leaves: no blocks, movement type 0, no new record.
                bits.Put(1, 0), bits.Put(2, 0), bits.Put(1, 0);
                continue;
            }
            // Enters with blocks, its record first jumping to the local player's square (speed index 1).
            const Entry& own = m_entries[kWorldLocalPlayerIndex];
            bits.Put(2, 0), bits.Put(1, 1);
            bits.Put(2, 3);
            bits.Put(20, 1u << 18 | ((own.squareX - entry.squareX) & 0xff) << 8 | ((own.squareZ - entry.squareZ) & 0xff));
            entry.squareX = own.squareX, entry.squareZ = own.squareZ;
            bits.Put(6, (kLocalTile + kWorldVisitorOffset) % 64), bits.Put(6, kLocalTile % 64), bits.Put(1, 1);
            blocks.push_back({MakeWorldAppearanceBlock(kWorldVisitorName), true});
            skipped[index] = true;  // an entering record counts as skipped
        }
        bits.SkipRun(run);
        bits.Align();
    }
    for (std::size_t index = 1; index < m_entries.size(); ++index) {
        m_entries[index].skippedLast = skipped[index];
        if (moveVisitor && index == kWorldVisitorIndex)
            m_entries[index].inView = !m_entries[index].inView;
    }
    // Each listed player: two unused bytes, the mask (bit 2; the entering visitor's also bits 4
    // and 11, the latter in the second mask byte after continuation bit 6), the visitor's head
    // icons and sequences, the block's length and bytes in the schedule's byte kinds (kind 1: the
    // length less 128, the bytes in reverse).
    Bytes message = bits.Take();
    static_assert(kAppearanceBlockKinds[0] == 1 && kAppearanceBlockKinds[1] == 1);
    for (const auto& [block, sequences] : blocks) {
        if (sequences) {
            message.insert(message.end(), {0, 0, 0x54, 0x08});
            const Bytes icons = MakeVisitorHeadIconBlock();
            message.insert(message.end(), icons.begin(), icons.end());
            const Bytes played = MakeVisitorSequencesBlock();
            message.insert(message.end(), played.begin(), played.end());
        } else {
            message.insert(message.end(), {0, 0, 0x04});
        }
        message.push_back(static_cast<std::uint8_t>(block.size() - 128));
        message.insert(message.end(), block.rbegin(), block.rend());
    }
    return message;
}

// Body type 0, then the body.
Bytes MakeWorldLocalAppearanceBody()
{
    Bytes message{0};
    const Bytes body = MakeWorldAppearanceBody();
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

namespace {

// Direction codes of the NPC update: north, east, south, west.
constexpr std::uint32_t kNpcLoopDirections[4] = {0, 2, 4, 6};

}  // namespace

std::pair<std::int32_t, std::int32_t> WorldNpcWalk::StartOffset(std::int32_t k)
{
    constexpr std::pair<std::int32_t, std::int32_t> kStarts[kWorldNpcCount] = {{-4, 2}, {3, 3}, {2, -5}, {3, 3}};
    return kStarts[k];
}

namespace {

// Each new NPC's blocks: the skipped 16-bit field, then the mask with the level block (bit 16,
// reached through the continuation bits 2 and 13), then the visible level kWorldNpcLevel as two
// bytes in the byte order the block's schedule gives.
// With an attachment, the attachments block (bit 32, reached through the continuation bits 22 and
// 24) follows: one attachment in slot kNpcHandAnchorKey at no offset, either a model (item
// kWorldNpcAttachedItem) or an effect (particle definition kWorldNpcAttachedEffect).
enum class NpcAttachment { None, Item, Effect };

static_assert(kWorldNpcAttachedEffect == static_cast<std::int32_t>(kParticleFire));

void AppendNpcLevelBlock(Bytes& out, NpcAttachment attachment)
{
    constexpr std::uint32_t kLevelBlock = 16;
    constexpr std::uint32_t kAttachmentsBlock = 32;
    constexpr std::uint64_t kModelAttachment = 0x400;
    constexpr std::uint64_t kEffectAttachment = 0x800;
    std::uint64_t mask = 1ull << 2 | 1ull << 13 | 1ull << kLevelBlock;
    if (attachment != NpcAttachment::None)
        mask |= 1ull << 22 | 1ull << 24 | 1ull << kAttachmentsBlock;
    game::testing::UpdateEncoder blocks;
    blocks.BeginNpc(mask);
    blocks.Block(kLevelBlock), blocks.S16(static_cast<std::uint32_t>(kWorldNpcLevel));
    if (attachment != NpcAttachment::None) {
        const bool item = attachment == NpcAttachment::Item;
        blocks.Block(kAttachmentsBlock), blocks.S8(1);
        blocks.S16(item ? kModelAttachment : kEffectAttachment);
        blocks.S16(static_cast<std::uint32_t>(kNpcHandAnchorKey));
        blocks.S32(static_cast<std::uint32_t>(item ? kWorldNpcAttachedItem : kWorldNpcAttachedEffect));
    }
    const Bytes written = blocks.Take();
    out.insert(out.end(), written.begin(), written.end());
}

// An NPC's hits-and-bars block (bit 6): the skipped 16-bit field and the one-byte mask, one hit
// (kWorldHitMarkType, amount, no delay), then one bar (kWorldHealthBarType over
// kWorldHealthBarTicks from now, from one fill to the next, no second bar). Small values are
// one-byte smarts.
void AppendNpcHitBlock(Bytes& out, std::int32_t amount, std::int32_t from, std::int32_t to)
{
    constexpr std::uint32_t kHitsBlock = 6;
    const game::UpdateSchedule& schedule = game::UpdateSchedule::Shared();
    const std::size_t at = schedule.npcStart[kHitsBlock];
    const auto kind = [&schedule, at](std::size_t i) { return schedule.kinds[at + i]; };
    out.insert(out.end(), {0, 0, 1 << kHitsBlock});
    out.push_back(StoreNpcBlockByte(kind(0), 1));
    out.insert(out.end(), {static_cast<std::uint8_t>(kWorldHitMarkType), static_cast<std::uint8_t>(amount), 0});
    out.push_back(StoreNpcBlockByte(kind(1), 1));
    out.insert(out.end(), {static_cast<std::uint8_t>(kWorldHealthBarType), static_cast<std::uint8_t>(kWorldHealthBarTicks), 0});
    out.push_back(StoreNpcBlockByte(kind(2), from));
    out.push_back(StoreNpcBlockByte(kind(3), to));
    out.push_back(0);  // no second bar
}

}  // namespace

Bytes WorldNpcWalk::Next()
{
    PlayerUpdateBits bits;
    if (!m_inView) {
        // No local NPCs yet; new records: index, facing 0, level 0, no teleport, definition, the
        // offsets around the local player, with blocks.
        bits.Put(8, 0);
        for (std::int32_t k = 0; k < kWorldNpcCount; ++k) {
            const auto [dx, dz] = StartOffset(k);
            constexpr std::uint32_t mask = (1u << kWorldNpcCoordinateBits) - 1;
            bits.Put(16, static_cast<std::uint32_t>(kWorldFirstNpcIndex + k));
            bits.Put(3, 0), bits.Put(2, 0), bits.Put(1, 0), bits.Put(16, kWorldNpcDefinition);
            bits.Put(kWorldNpcCoordinateBits, static_cast<std::uint32_t>(dx) & mask);
            bits.Put(1, 1);
            bits.Put(kWorldNpcCoordinateBits, static_cast<std::uint32_t>(dz) & mask);
        }
        bits.Put(16, 65535);
        m_inView = true;
        Bytes update = bits.Take();
        for (std::int32_t k = 0; k < kWorldNpcCount; ++k)
            AppendNpcLevelBlock(update, k == 0   ? NpcAttachment::Item
                                        : k == 1 ? NpcAttachment::Effect
                                                 : NpcAttachment::None);
        return update;
    }
    // Every local NPC: changed, one step (type 1) in its side's direction; blocks for the one hit. A
    // resting NPC is unchanged, or changed without a step (type 0) when it takes the hit.
    const std::int32_t hit = HitAt(m_steps);
    bits.Put(8, kWorldNpcCount);
    for (std::int32_t k = 0; k < kWorldNpcCount; ++k) {
        if (IsResting(k, m_steps)) {
            bits.Put(1, k == hit ? 1 : 0);
            if (k == hit)
                bits.Put(2, 0);
            continue;
        }
        const std::int32_t side = (m_steps / kWorldNpcLoopSide + (k == kWorldNpcCount - 1 ? 1 : k)) % 4;
        bits.Put(1, 1), bits.Put(2, 1), bits.Put(3, kNpcLoopDirections[side]), bits.Put(1, k == hit ? 1 : 0);
    }
    // With blocks after them the bits end with the empty new-NPC index.
    if (hit >= 0)
        bits.Put(16, 65535);
    Bytes update = bits.Take();
    if (hit >= 0) {
        const std::int32_t count = m_steps / kWorldNpcHitEvery / kWorldNpcCount;
        const std::int32_t bars = 255 / kWorldHealthBarStep;
        const std::int32_t from = 255 - (count % bars) * kWorldHealthBarStep;
        AppendNpcHitBlock(update, 1 + count % kWorldHitAmounts, from, from - kWorldHealthBarStep);
    }
    ++m_steps;
    return update;
}

bool WorldNpcWalk::IsResting(std::int32_t k, std::int32_t step)
{
    return k == kWorldRestingNpc && step / (4 * kWorldNpcLoopSide) % 2 == 0;
}

std::int32_t WorldNpcWalk::HitAt(std::int32_t step)
{
    if (step % kWorldNpcHitEvery != kWorldNpcHitEvery - 1)
        return -1;
    return step / kWorldNpcHitEvery % kWorldNpcCount;
}

std::vector<std::pair<std::int32_t, Bytes>> MakeWorldScriptMessages()
{
    const auto zoneStep = static_cast<std::uint8_t>(-kWorldZoneStep);
    // The player update as a client with the region's local player reads it: pass 1 the local
    // player standing with its appearance, pass 3 the 2,046 other indexes, out of view since the
    // region's block, in one skip run (11-bit count 2,045); then the appearance block.
    const Bytes players = ClientPlayerLists().Next(false, true);
    return {
        {kRegionMessage, MakeWorldRegionBody()},
        {171, MakeEnvironmentOverrideBodies().front()},
        {kZoneBaseMessage, {0, zoneStep, zoneStep}},
        {kTileTextMessage, MakeWorldLabelBody()},
        {kZoneUpdateMessage, MakeWorldZoneUpdateBody()},
        {2, MakeWorldInventoryBody()},
        {kPlayerUpdateMessage, players},
        {156, MakeWorldLocalAppearanceBody()},
        {47, peer::PeerFields().Add128(255).Field(kWorldMusicTrack, "q1 q0 q3 q2").Take()},
        {kSequenceGroupStepMessage, {}},
        // Height 100 (400 above the ground), speed 4, acceleration 10.
        {33, peer::PeerFields().Field(100, "q0 q1").Add128(kWorldCameraTile).Byte(4).Add128(10).Sub128(kWorldCameraTile).Take()},
        // Pitch 300, yaw 1024.
        {72, peer::PeerFields().Field(300, "q1 q0").Field(1024, "q0 q1+").Take()},
        {11, MakeWorldHintBody()},
        {49, MakeWorldTilePathBody()},
    };
}

// Version 0, names on; the update counter, id, name and the group's three values; each member's
// name, flags, no stats, no variables, world 1, rank, status and last byte; no texts, no variables.
Bytes MakeWorldPlayerGroupBody()
{
    peer::PeerFields fields;
    fields.Byte(0).Byte(4).Field(1, "q0 q1 q2 q3").Field64(0, "q0 q1 q2 q3").String(kWorldGroupName)
        .Field(0, "q0 q1").Field(0, "q0 q1 q2 q3").Field64(0, "q0 q1 q2 q3");
    const auto count = static_cast<std::uint32_t>(std::size(kWorldGroupMembers));
    fields.Field(count, "q0 q1");
    for (std::uint32_t i = 0; i < count; ++i)
        fields.String(kWorldGroupMembers[i]).Byte(0).Byte(0).Field(0, "q0 q1").Field(1, "q0 q1")
            .Byte(kWorldGroupRanks[i]).Byte(0).Byte(0);
    return fields.Field(0, "q0 q1").Field(0, "q0 q1").Take();
}

std::vector<std::pair<std::int32_t, Bytes>> MakeWorldPanelMessages()
{
    // No body: the game camera follows the local player again.
    constexpr std::int32_t kFollowLocalPlayerMessage = 118;
    const std::uint32_t frame = kLobbyInterface << 16 | kLobbyWorldFrameComponent;
    return {
        {128, MakeWorldPlayerGroupBody()},
        {74, peer::PeerFields().Field(kLobbyInterface, "q1 q0+").Raw(Bytes(17, 0)).Take()},
        {8, peer::PeerFields().Field(kWorldPanelInterface, "q0 q1").Raw(Bytes(8, 0)).Sub128(0)
                .Field(frame, "q1 q0 q3 q2").Raw(Bytes(8, 0)).Take()},
        {kFollowLocalPlayerMessage, {}},
    };
}

// The mount: eight bytes of padding, the mount type (negated), four bytes, the interface
// (little-endian, low byte + 128), four bytes, the NPC index (the same form), the parent component
// (big-endian).
std::vector<std::pair<std::int32_t, Bytes>> MakeNpcTagMessages()
{
    const std::uint32_t parent = kLobbyInterface << 16 | kLobbyNpcTagLayer;
    return {{kNpcMountMessage, peer::PeerFields()
                                   .Raw(Bytes(8, 0))
                                   .Negated(1)
                                   .Raw(Bytes(4, 0))
                                   .Field(kNpcTagInterface, "q1 q0+")
                                   .Raw(Bytes(4, 0))
                                   .Field(static_cast<std::uint32_t>(kWorldFirstNpcIndex), "q1 q0+")
                                   .Field(parent, "q0 q1 q2 q3")
                                   .Take()}};
}

std::vector<std::pair<std::int32_t, Bytes>> MakeNpcEffectMessages()
{
    constexpr std::int32_t kEntityProjectileMessage = 179;
    // Zones of 8 tiles from the region's first tile to the local player's, negated.
    const auto playerZone = static_cast<std::uint8_t>(-(kWorldRegionCentreChunk * 8 - (kWorldRegionCentreChunk - 16) * 8) / 8);
    const auto worldZone = static_cast<std::uint8_t>(-kWorldZoneStep);
    const auto npc = [](std::int32_t k) { return static_cast<std::uint32_t>(1 << 16 | (kWorldFirstNpcIndex + k)); };
    // Slot 1, kind 1 (an NPC); icon 0, the NPC's index, blink value 0, four unread bytes, no companion.
    const Bytes hint = peer::PeerFields()
                           .Byte(1 << 5 | 1).Byte(0)
                           .Field(npc(0) & 0xFFFF, "q0 q1").Field(0, "q0 q1").Raw({0, 0, 0, 0})
                           .Raw({0xFF, 0xFF, 0xFF, 0xFF})
                           .Take();
    // Half-tile (1, 1) of the zone (the player's tile centre), flags 0, four half-tiles east; source
    // and target (kind 1 and the index), the graphic, heights 2 and 2 (x 16), delays 0 and the
    // flight's end, pitch 16, start distance 16 (x 4).
    const auto projectile = [&npc](std::int32_t from, std::int32_t to, std::int32_t graphic) {
        return peer::PeerFields()
            .Byte(0x11).Byte(0).Byte(4).Byte(0)
            .Field(npc(from), "q0 q1 q2").Field(npc(to), "q0 q1 q2")
            .Field(static_cast<std::uint32_t>(graphic), "q0 q1").Byte(2).Byte(2)
            .Field(0, "q0 q1").Field(kWorldNpcProjectileCycles, "q0 q1").Byte(16)
            .Field(16, "q0 q1")
            .Take();
    };
    // The packed offset (x and z + 1023 in 11 bits each), angle 0, timing 0, the player, the
    // effect, height 0 and the slot.
    constexpr std::uint32_t offset = static_cast<std::uint32_t>(kWorldSpotAnimOffset + 1023) | 1023u << 11;
    const Bytes spotAnim = peer::PeerFields()
                               .Field(offset, "q1 q0 q2").Sub128(0).Field(0, "q0 q1+")
                               .Field(static_cast<std::uint32_t>(kWorldLocalPlayerIndex), "q1 q0 q3 q2")
                               .Field(static_cast<std::uint32_t>(kSpotAnimEffect), "q1 q0").Field(0, "q0 q1+")
                               .Byte(kWorldSpotAnimSlot)
                               .Take();
    // The NPC (high byte, low byte + 128), the picture (16 bits) and the sprite set (32 bits)
    // little-endian, the entry taken from 128.
    const Bytes headIcon = peer::PeerFields()
                               .Field(static_cast<std::uint32_t>(kWorldFirstNpcIndex), "q0 q1+")
                               .Field(static_cast<std::uint32_t>(kHeadIconFrame), "q1 q0")
                               .Field(static_cast<std::uint32_t>(kHeadIconSet), "q3 q2 q1 q0")
                               .Sub128(kWorldNpcOverrideEntry)
                               .Take();
    return {
        {11, hint},
        {151, spotAnim},
        {kZoneBaseMessage, {0, playerZone, playerZone}},
        {kEntityProjectileMessage, projectile(0, 1, kWorldProjectileGraphic)},
        {kEntityProjectileMessage, projectile(1, 0, kWorldStillProjectileGraphic)},
        {kZoneBaseMessage, {0, worldZone, worldZone}},
        {159, headIcon},
    };
}

std::vector<std::pair<std::int32_t, Bytes>> MakeNearPileMessages()
{
    constexpr std::int32_t kGroundItemAddMessage = 117;
    const auto nearZone = static_cast<std::uint8_t>(-kWorldNearPileStep);
    const auto worldZone = static_cast<std::uint8_t>(-kWorldZoneStep);
    // The tile within the zone (x << 4 | z) taken from 128, the amount, the item.
    const Bytes item = peer::PeerFields()
                           .Sub128(kWorldNearPileTile << 4 | kWorldNearPileTile)
                           .Field(kWorldZoneOilAmount, "q0 q1").Field(kWorldZoneOilItem, "q0 q1")
                           .Take();
    return {
        {kZoneBaseMessage, {0, nearZone, nearZone}},
        {kGroundItemAddMessage, item},
        {kZoneBaseMessage, {0, worldZone, worldZone}},
    };
}

// Slot 0, kind 2 (the tile's centre); icon 0; level 0, tile x and z, height byte 4, the radius;
// the companion model.
Bytes MakeWorldHintBody()
{
    static_assert(kWorldHintCompanionModel == kItemModel && kWorldTilePathId == kItemModel);
    const auto tile = static_cast<std::uint32_t>(kWorldRegionCentreChunk * 8 + kWorldHintTiles);
    return peer::PeerFields()
        .Byte(2).Byte(0).Byte(0)
        .Field(tile, "q0 q1").Field(tile, "q0 q1").Byte(4)
        .Field(static_cast<std::uint32_t>(kWorldHintRadius), "q0 q1")
        .Field(static_cast<std::uint32_t>(kWorldHintCompanionModel), "q0 q1 q2 q3")
        .Take();
}

// Slot 0, the two-byte id; the point count (one byte, value + 64), the base tile (the local
// player's), then one step east per point.
Bytes MakeWorldTilePathBody()
{
    const auto base = static_cast<std::uint32_t>(kWorldRegionCentreChunk * 8);
    peer::PeerFields fields;
    fields.Byte(0).Field(static_cast<std::uint32_t>(kWorldTilePathId), "q0 q1")
        .Byte(static_cast<std::uint8_t>(kWorldTilePathLength + 1 + 64))
        .Field(base, "q0 q1").Field(base, "q0 q1");
    for (std::int32_t step = 0; step <= kWorldTilePathLength; ++step)
        fields.Byte(static_cast<std::uint8_t>(step)).Byte(0);
    return fields.Take();
}

// A skipped byte, the tile (x in bits 4-6, z in bits 0-2), the lifetime in ticks, the height, red,
// green and blue, and the zero-terminated text.
Bytes MakeWorldLabelBody()
{
    Bytes body = {0, static_cast<std::uint8_t>(kWorldLabelTileX << 4 | kWorldLabelTileZ),
                  static_cast<std::uint8_t>(kWorldLabelTicks >> 8), static_cast<std::uint8_t>(kWorldLabelTicks & 0xFF),
                  0, static_cast<std::uint8_t>(kWorldLabelColour >> 16), static_cast<std::uint8_t>(kWorldLabelColour >> 8),
                  static_cast<std::uint8_t>(kWorldLabelColour)};
    for (const char c : std::string_view(kWorldLabelText))
        body.push_back(static_cast<std::uint8_t>(c));
    body.push_back(0);
    return body;
}

// ---- Sessions and the poll loop ----------------------------------------------------------------------

struct LoginServer::Session {
    enum class Phase { Opening, Login, BrowserLogin, AfterCode, AwaitContinue, Keyed, Silent };
    int fd = -1;
    bool world = false;
    bool closed = false;
    Phase phase = Phase::Opening;
    Bytes in;
    Bytes out;
    std::uint64_t serverValue = 0;
    std::array<std::uint32_t, 4> keys{};
    std::optional<peer::PeerKeyStream> toClient;
    std::optional<peer::PeerKeyStream> fromClient;
    Bytes held;
    // When the online friend logs out, in a lobby session after the sign-in.
    std::optional<std::chrono::steady_clock::time_point> friendLogoutAt;
    // When a world session gets its next zone refresh.
    std::optional<std::chrono::steady_clock::time_point> zoneRefreshAt;
    // The client's player lists after a world login.
    std::optional<ClientPlayerLists> players;
    // The local player's tile as the player updates left it.
    std::int32_t localTileX = kWorldRegionCentreChunk * 8;
    std::int32_t localTileZ = kWorldRegionCentreChunk * 8;
    // The NPCs' walk after a world login, and when its next update is due.
    std::optional<WorldNpcWalk> npcs;
    std::optional<std::chrono::steady_clock::time_point> npcStepAt;
    // Whether the world's root and the NPC tag were sent (after the first NPC update).
    bool npcTagMounted = false;

    // The key words of an accepted login or session: from here on both directions are keyed.
    void Key(const std::array<std::uint32_t, 4>& words)
    {
        keys = words;
        std::array<std::uint32_t, 4> toClientSeed = keys;
        for (std::uint32_t& word : toClientSeed)
            word += net::kIncomingSeedOffset;
        toClient.emplace(toClientSeed);
        fromClient.emplace(keys);
    }

    ~Session()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

LoginServer::LoginServer()
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wakeRead = pipeFds[0];
        m_wakeWrite = pipeFds[1];
    }
    m_thread = std::thread([this] { Run(); });
}

LoginServer::~LoginServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (const auto& [fd, world] : m_listeners)
        ::close(fd);
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

const char* LoginServer::GetModulusHex() { return peer::kTestModulusHex; }

void LoginServer::Listen(int boundFd, bool world)
{
    ::fcntl(boundFd, F_SETFL, ::fcntl(boundFd, F_GETFL) | O_NONBLOCK);
    if (::listen(boundFd, 8) != 0) {
        ::close(boundFd);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_listeners.emplace_back(boundFd, world);
}

void LoginServer::TakeConnection(int fd, std::vector<std::uint8_t> received, bool world)
{
    auto session = std::make_unique<Session>();
    session->fd = fd;
    session->world = world;
    session->in = std::move(received);
    ++m_connections;
    {
        std::lock_guard lock(m_mutex);
        m_sessions.push_back(std::move(session));
    }
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    }
}

void LoginServer::ScriptNext(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(answer));
}

std::vector<std::vector<std::uint8_t>> LoginServer::GetEchoReplies() const
{
    const std::lock_guard lock(m_mutex);
    return m_echoReplies;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> LoginServer::GetCutsceneEnds() const
{
    const std::lock_guard lock(m_mutex);
    return m_cutsceneEnds;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> LoginServer::GetCameraReports() const
{
    const std::lock_guard lock(m_mutex);
    return m_cameraReports;
}

std::vector<LoginServer::OpenChat> LoginServer::GetOpenChats() const
{
    const std::lock_guard lock(m_mutex);
    return m_openChats;
}

std::vector<std::int32_t> LoginServer::GetMusicEnds() const
{
    const std::lock_guard lock(m_mutex);
    return m_musicEnds;
}

std::vector<LoginServer::GroundOption> LoginServer::GetGroundOptions() const
{
    const std::lock_guard lock(m_mutex);
    return m_groundOptions;
}

std::vector<LoginServer::ConsoleLine> LoginServer::GetConsoleLines() const
{
    const std::lock_guard lock(m_mutex);
    return m_consoleLines;
}

std::vector<std::int32_t> LoginServer::GetExaminedNpcs() const
{
    const std::lock_guard lock(m_mutex);
    return m_examinedNpcs;
}

std::vector<LoginServer::ScriptedMove> LoginServer::GetScriptedMoves() const
{
    const std::lock_guard lock(m_mutex);
    return m_scriptedMoves;
}

void LoginServer::SendConsoleAction(std::uint16_t code)
{
    {
        std::lock_guard lock(m_mutex);
        m_consoleActions.push_back(code);
    }
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    }
}

void LoginServer::ReleaseHeld()
{
    std::lock_guard lock(m_mutex);
    m_releaseHeld = true;
}

void LoginServer::IssueOneTimeToken(std::string token)
{
    const std::lock_guard lock(m_mutex);
    m_oneTimeTokens.insert(std::move(token));
}

void LoginServer::SetRememberedToken(std::optional<std::uint32_t> token)
{
    std::lock_guard lock(m_mutex);
    m_token = token;
}

void LoginServer::SetZoneRefreshInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_mutex);
    m_zoneRefreshInterval = interval;
}

void LoginServer::SetNpcStepInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_mutex);
    m_npcStepInterval = interval;
}

void LoginServer::SetSuggestedWorld(SuggestedWorld world)
{
    std::lock_guard lock(m_mutex);
    m_suggested = std::move(world);
}

std::vector<LoginServer::LoginRecord> LoginServer::GetLogins() const
{
    std::lock_guard lock(m_mutex);
    return m_logins;
}

void LoginServer::Run()
{
    std::uint64_t serverValues = 0x5EC0DE0000000001ull;
    while (!m_stop) {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(m_mutex);
            fds.push_back({m_wakeRead, POLLIN, 0});
            for (const auto& [fd, world] : m_listeners)
                fds.push_back({fd, POLLIN, 0});
            for (const auto& session : m_sessions)
                fds.push_back({session->fd, static_cast<short>(POLLIN | (session->out.empty() ? 0 : POLLOUT)), 0});
        }
        ::poll(fds.data(), fds.size(), kPollMillis);
        char drain[64];
        while (m_wakeRead >= 0 && ::read(m_wakeRead, drain, sizeof drain) > 0) {
        }
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_listeners.size(); ++i) {
            if (1 + i >= fds.size() || !(fds[1 + i].revents & POLLIN))
                continue;
            const int fd = ::accept4(m_listeners[i].first, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            auto session = std::make_unique<Session>();
            session->fd = fd;
            session->world = m_listeners[i].second;
            m_sessions.push_back(std::move(session));
            ++m_connections;
        }
        for (auto& session : m_sessions) {
            if (session->serverValue == 0)
                session->serverValue = serverValues++;
            std::uint8_t chunk[16384];
            for (;;) {
                const ssize_t n = ::recv(session->fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) {
                    session->in.insert(session->in.end(), chunk, chunk + n);
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    session->closed = true;
                break;
            }
            if (session->in.size() > kMaxHeldInput)
                session->closed = true;
            if (!session->closed)
                Serve(*session);
            if (session->phase == Session::Phase::Keyed)
                for (const std::uint16_t code : m_consoleActions)
                    AppendServerMessage(session->out, kServerConsoleAction,
                                        {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)},
                                        *session->toClient);
            if (m_releaseHeld) {
                session->out.insert(session->out.end(), session->held.begin(), session->held.end());
                session->held.clear();
            }
            while (!session->out.empty() && !session->closed) {
                const ssize_t n = ::send(session->fd, session->out.data(), session->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0) {
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        session->closed = true;
                    break;
                }
                session->out.erase(session->out.begin(), session->out.begin() + n);
            }
        }
        m_releaseHeld = false;
        m_consoleActions.clear();
        std::erase_if(m_sessions, [](const auto& session) { return session->closed; });
    }
}

// Called with m_mutex held.
void LoginServer::Serve(Session& s)
{
    if (s.zoneRefreshAt && s.toClient && std::chrono::steady_clock::now() >= *s.zoneRefreshAt) {
        s.zoneRefreshAt = std::chrono::steady_clock::now() + m_zoneRefreshInterval;
        AppendServerMessage(s.out, kZoneUpdateMessage, MakeWorldZoneRefreshBody(), *s.toClient);
        ++m_zoneRefreshes;
        if (s.players) {
            AppendServerMessage(s.out, kPlayerUpdateMessage, s.players->Next(true), *s.toClient);
            // The entering visitor's appearance joins the sequence group being filled; the group step
            // after it closes the group, which then starts.
            if (s.players->IsVisitorInView())
                AppendServerMessage(s.out, kSequenceGroupStepMessage, {}, *s.toClient);
        }
    }
    if (s.npcs && s.npcStepAt && s.toClient && std::chrono::steady_clock::now() >= *s.npcStepAt) {
        s.npcStepAt = std::chrono::steady_clock::now() + m_npcStepInterval;
        AppendServerMessage(s.out, kNpcUpdateMessage, s.npcs->Next(), *s.toClient);
        if (!s.npcTagMounted) {
            s.npcTagMounted = true;
            for (const auto& [opcode, payload] : MakeNpcTagMessages())
                AppendServerMessage(s.out, opcode, payload, *s.toClient);
            for (const auto& [opcode, payload] : MakeNpcEffectMessages())
                AppendServerMessage(s.out, opcode, payload, *s.toClient);
            for (const auto& [opcode, payload] : MakeNearPileMessages())
                AppendServerMessage(s.out, opcode, payload, *s.toClient);
        }
    }
    if (s.friendLogoutAt && s.toClient && std::chrono::steady_clock::now() >= *s.friendLogoutAt) {
        s.friendLogoutAt.reset();
        const auto [opcode, payload] = MakeFriendLogoutMessage();
        AppendServerMessage(s.out, opcode, payload, *s.toClient);
    }
    auto nextAnswer = [this](bool atOpening) -> Answer {
        if (m_script.empty() || m_script.front().atOpening != atOpening)
            return {};
        Answer answer = std::move(m_script.front());
        m_script.pop_front();
        return answer;
    };
    auto accept = [this, &s] {
        if (s.world) {
            // One world data chunk: the last, with no variables; the reply data follows the client's continue.
            s.out.insert(s.out.end(), {2, 0, 1, 1});
            s.phase = Session::Phase::AwaitContinue;
            return;
        }
        const Bytes reply = LobbyReply(m_token, m_suggested, *s.toClient);
        s.out.push_back(2);
        s.out.push_back(static_cast<std::uint8_t>(reply.size()));
        s.out.insert(s.out.end(), reply.begin(), reply.end());
        AppendWorldList(s.out, *s.toClient);
        AppendLobbyScript(s.out, *s.toClient);
        AppendServerMessage(s.out, kChatModesMessage, MakeChatModesPayload(), *s.toClient);
        AppendServerMessage(s.out, kPrivateChatMessage, MakeFriendMessagePayload(), *s.toClient);
        for (const auto& [opcode, payload] : MakeSocialSignInMessages())
            AppendServerMessage(s.out, opcode, payload, *s.toClient);
        s.friendLogoutAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFriendLogoutDelayMs);
        AppendServerMessage(s.out, kServerTablesMessage, MakeServerTablePayload(), *s.toClient);
        AppendServerMessage(s.out, kEchoMessage, MakeEchoPayload(), *s.toClient);
        s.phase = Session::Phase::Keyed;
    };
    auto play = [&](Answer answer) {
        switch (answer.kind) {
        case Answer::Accept: accept(); break;
        case Answer::Code:
            s.out.insert(s.out.end(), answer.bytes.begin(), answer.bytes.end());
            for (std::uint8_t byte : answer.masked)
                s.out.push_back(static_cast<std::uint8_t>(byte + (s.toClient ? s.toClient->Take() : 0)));
            if (answer.holdTail)
                s.held.insert(s.held.end(), answer.tail.begin(), answer.tail.end());
            else
                s.out.insert(s.out.end(), answer.tail.begin(), answer.tail.end());
            s.phase = Session::Phase::AfterCode;
            break;
        case Answer::Silence: s.phase = Session::Phase::Silent; break;
        case Answer::Close: s.closed = true; break;
        }
    };

    while (!s.closed && !s.in.empty()) {
        switch (s.phase) {
        case Session::Phase::Silent: s.in.clear(); return;
        case Session::Phase::Opening: {
            if (!s.world && s.in[0] == kLobbySessionMessage) {
                if (s.in.size() < 3)
                    return;
                const std::size_t length = static_cast<std::size_t>(s.in[1]) << 8 | s.in[2];
                if (s.in.size() < 3 + length)
                    return;
                Bytes body(s.in.begin() + 3, s.in.begin() + 3 + static_cast<std::ptrdiff_t>(length));
                s.in.erase(s.in.begin(), s.in.begin() + 3 + static_cast<std::ptrdiff_t>(length));
                LoginRecord record;
                const auto keys = DecodeLobbySession(body, record);
                m_logins.push_back(record);
                if (!keys || !record.error.empty()) {
                    s.out.push_back(kSessionRefused);
                    s.phase = Session::Phase::Silent;
                    return;
                }
                s.Key(*keys);
                s.out.push_back(kSessionOpen);
                s.phase = Session::Phase::Keyed;
                if (m_logging)
                    std::fprintf(stderr, "login server: lobby session established\n");
                break;
            }
            if (s.in[0] != kOpening) {
                s.closed = true;
                return;
            }
            s.in.erase(s.in.begin());
            Answer answer = nextAnswer(true);
            if (answer.kind != Answer::Accept) {
                play(std::move(answer));
                break;
            }
            s.out.push_back(0);
            PutBigEndian64(s.out, s.serverValue);
            s.phase = Session::Phase::Login;
            break;
        }
        case Session::Phase::Login:
        case Session::Phase::BrowserLogin: {
            if (s.in.size() < 3)
                return;
            const std::uint8_t opcode = s.in[0];
            const std::size_t length = static_cast<std::size_t>(s.in[1]) << 8 | s.in[2];
            const bool browserPhase = s.phase == Session::Phase::BrowserLogin;
            const bool expected = browserPhase ? opcode == kBrowserLogin
                                               : opcode == kBrowserStart || opcode == (s.world ? kWorldLogin : kLobbyLogin);
            if (!expected) {
                s.closed = true;
                return;
            }
            if (s.in.size() < 3 + length)
                return;
            Bytes body(s.in.begin() + 3, s.in.begin() + 3 + static_cast<std::ptrdiff_t>(length));
            s.in.erase(s.in.begin(), s.in.begin() + 3 + static_cast<std::ptrdiff_t>(length));
            LoginRecord record;
            if (opcode == kBrowserStart) {
                const auto keys = DecodeBrowserStart(body, s.world, s.serverValue, record);
                m_logins.push_back(record);
                if (!keys || !record.error.empty()) {
                    s.closed = true;
                    return;
                }
                s.keys = *keys;
                const Bytes answer = BrowserAnswer(s.keys);
                s.out.insert(s.out.end(), answer.begin(), answer.end());
                s.phase = Session::Phase::BrowserLogin;
                break;
            }
            std::optional<std::array<std::uint32_t, 4>> keys;
            if (browserPhase) {
                DecodeBrowserLogin(body, s.world, s.keys, record);
                keys = s.keys;
            } else {
                keys = DecodeLogin(body, s.world, s.serverValue, record);
            }
            // A one-time token is good once, and only for the account name it stands in for (none).
            const bool tokenAccepted = !record.oneTimeToken.empty() && m_oneTimeTokens.erase(record.oneTimeToken) == 1;
            record.tokenAccepted = tokenAccepted;
            if (tokenAccepted && m_logging)
                std::fprintf(stderr, "login server: one-time token used\n");
            const bool knownAccount = (record.userName == kTestAccountName && record.passwordMatches) ||
                                      record.resumeValue == kTestResumeValue || tokenAccepted;
            if (record.error.empty() && record.hasCredentials && !knownAccount)
                record.error = "unknown account or wrong password";
            m_logins.push_back(record);
            if (!keys) {
                s.closed = true;
                return;
            }
            s.Key(*keys);
            if (!record.error.empty()) {
                s.out.push_back(3);  // invalid credentials
                s.phase = Session::Phase::Silent;
                return;
            }
            play(nextAnswer(false));
            break;
        }
        case Session::Phase::AfterCode:
        case Session::Phase::AwaitContinue: {
            // The key streams are in place from the login message on: the continue comes keyed.
            if (static_cast<std::uint8_t>(s.in[0] - s.fromClient->Peek()) != kContinue) {
                s.closed = true;
                return;
            }
            s.fromClient->Take();
            s.in.erase(s.in.begin());
            ++m_continues;
            if (s.phase == Session::Phase::AfterCode) {
                play(nextAnswer(false));
                break;
            }
            const Bytes reply = WorldReply(m_token, *s.toClient);
            s.out.push_back(2);
            s.out.push_back(static_cast<std::uint8_t>(reply.size()));
            s.out.insert(s.out.end(), reply.begin(), reply.end());
            AppendWorldScript(s.out, *s.toClient);
            // The client's player lists as the world script's player update leaves them.
            s.players.emplace();
            s.players->Next(false, true);
            s.zoneRefreshAt = std::chrono::steady_clock::now() + m_zoneRefreshInterval;
            s.npcs.emplace();
            s.npcStepAt = std::chrono::steady_clock::now() + m_npcStepInterval;
            s.phase = Session::Phase::Keyed;
            break;
        }
        case Session::Phase::Keyed: {
            const std::int32_t opcode = static_cast<std::uint8_t>(s.in[0] - s.fromClient->Peek());
            const std::int32_t kind = peer::ClientSizeKind(opcode);
            if (kind == peer::kNoSuchMessage) {
                s.closed = true;
                return;
            }
            std::size_t header = 1;
            std::size_t body = kind >= 0 ? static_cast<std::size_t>(kind) : 0;
            if (kind == -1) {
                if (s.in.size() < 2)
                    return;
                header = 2;
                body = s.in[1];
            } else if (kind == -2) {
                if (s.in.size() < 3)
                    return;
                header = 3;
                body = static_cast<std::size_t>(s.in[1]) << 8 | s.in[2];
            }
            if (s.in.size() < header + body)
                return;
            s.fromClient->Take();
            // An acknowledgement carries the client's running count of updates, big-endian.
            std::uint32_t acknowledged = 0;
            if (opcode == kAcknowledge && body == 4)
                for (std::size_t i = 0; i < 4; ++i)
                    acknowledged = acknowledged << 8 | s.in[header + i];
            if (opcode == kEchoReply) {
                Bytes reply(s.in.begin() + static_cast<std::ptrdiff_t>(header),
                            s.in.begin() + static_cast<std::ptrdiff_t>(header + body));
                std::string hex;
                for (const std::uint8_t byte : reply) {
                    char digits[4];
                    std::snprintf(digits, sizeof digits, " %02X", byte);
                    hex += digits;
                }
                std::fprintf(stderr, "test-world: echo reply%s\n", hex.c_str());
                m_echoReplies.push_back(std::move(reply));
            }
            if (opcode == kCutsceneFinished && body == 3) {
                // The reason, then the id's low byte + 128 and its high byte.
                const std::uint32_t id = static_cast<std::uint32_t>(s.in[header + 2]) << 8 |
                                         ((s.in[header + 1] - 128u) & 255u);
                std::fprintf(stderr, "test-world: the client ended cutscene %u (reason %u)\n", id, s.in[header]);
                m_cutsceneEnds.emplace_back(id, s.in[header]);
            }
            if (opcode == kCameraReport && body == 4)
                m_cameraReports.emplace_back(static_cast<std::uint32_t>(s.in[header]) << 8 | s.in[header + 1],
                                             static_cast<std::uint32_t>(s.in[header + 2]) << 8 | s.in[header + 3]);
            if (opcode == kOpenChat && body >= 2) {
                // Colour, effect, then the text compressed with the world's chat code table.
                net::HuffmanCodec codec([](std::vector<std::uint8_t>& lengths) {
                    lengths = MakeChatCodeTable();
                    return true;
                });
                const std::span<const std::uint8_t> packed(s.in.data() + header + 2, body - 2);
                std::vector<std::uint8_t> text;
                if (codec.Decompress(packed, text)) {
                    OpenChat chat{s.in[header], s.in[header + 1], std::string(text.begin(), text.end())};
                    if (chat.text == kCameraChatStart || chat.text == kCameraChatEnd) {
                        const bool start = chat.text == kCameraChatStart;
                        AppendServerMessage(s.out, kCameraStateMessage,
                                            start ? MakeCameraSequenceBody() : MakeCameraHandBackBody(), *s.toClient);
                        std::fprintf(stderr, "test-world: %s\n",
                                     start ? "camera sequence sent (two-spline paths with a 2 s wait, an oscillation)"
                                           : "camera control handed back");
                    }
                    std::fprintf(stderr, "test-world: open chat (colour %d, effect %d): %s\n", chat.colour, chat.effect,
                                 chat.text.c_str());
                    m_openChats.push_back(std::move(chat));
                }
            }
            if (opcode == kConsoleLineMessage && body >= 3) {
                // The relay and completion flags, then a zero-terminated Windows-1252 line.
                const auto first = s.in.begin() + static_cast<std::ptrdiff_t>(header + 2);
                const auto last = s.in.begin() + static_cast<std::ptrdiff_t>(header + body);
                ConsoleLine line{s.in[header] != 0, s.in[header + 1] != 0, std::string(first, std::find(first, last, 0))};
                peer::PeerFields reply;
                if (line.completion) {
                    std::vector<std::string> matches;
                    for (const char* name : kConsoleCompletions)
                        if (std::string_view(name).starts_with(line.text))
                            matches.emplace_back(name);
                    // The line, the prefix before the matched word, the total and the listed count.
                    reply.String(line.text).String("").Field(static_cast<std::uint32_t>(matches.size()), "q0 q1 q2 q3");
                    reply.Field(static_cast<std::uint32_t>(matches.size()), "q0 q1");
                    for (const std::string& match : matches)
                        reply.String(match);
                    AppendServerMessage(s.out, kServerConsoleMatches, reply.Take(), *s.toClient);
                } else if (line.text.starts_with(kConsoleActionLine) &&
                           line.text.size() > kConsoleActionLine.size()) {
                    const auto code = static_cast<std::uint16_t>(
                        std::strtoul(line.text.c_str() + kConsoleActionLine.size(), nullptr, 10));
                    AppendServerMessage(s.out, kServerConsoleAction,
                                        {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)},
                                        *s.toClient);
                } else if (line.text == kScriptedMoveLine) {
                    // No arguments (an empty signature), then the script's id.
                    AppendServerMessage(s.out, kRunScriptMessage,
                                        peer::PeerFields().Byte(0).Field(kScriptedMoveScript, "q0 q1 q2 q3").Take(),
                                        *s.toClient);
                } else if (line.text == kImportantSceneryLine) {
                    AppendServerMessage(s.out, kRunScriptMessage,
                                        peer::PeerFields().Byte(0).Field(kImportantSceneryScript, "q0 q1 q2 q3").Take(),
                                        *s.toClient);
                } else if (line.text == kCameraChatStart || line.text == kCameraChatEnd) {
                    // The camera sequence as the open chat asks for it.
                    AppendServerMessage(s.out, kCameraStateMessage,
                                        line.text == kCameraChatStart ? MakeCameraSequenceBody()
                                                                      : MakeCameraHandBackBody(),
                                        *s.toClient);
                } else {
                    AppendServerMessage(s.out, kServerConsoleLine, reply.String(line.text).Take(), *s.toClient);
                }
                std::fprintf(stderr, "test-world: console line%s%s: %s\n", line.relayed ? " (relayed)" : "",
                             line.completion ? " (completion)" : "", line.text.c_str());
                m_consoleLines.push_back(std::move(line));
            }
            if (std::find(std::begin(kGroundOptionMessages), std::end(kGroundOptionMessages), opcode) !=
                    std::end(kGroundOptionMessages) &&
                body == 7) {
                // z (low byte + 128, high byte), the control flag, x (high byte, low byte + 128), the
                // item id (high byte, low byte + 128).
                const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(s.in[header + i]); };
                GroundOption option{opcode, static_cast<std::int32_t>(at(5) << 8 | ((at(6) - 128u) & 255u)),
                                    static_cast<std::int32_t>(at(3) << 8 | ((at(4) - 128u) & 255u)),
                                    static_cast<std::int32_t>(at(1) << 8 | ((at(0) - 128u) & 255u)), at(2) != 0};
                std::fprintf(stderr, "test-world: ground option (message %d): item %d at (%d, %d)%s\n", opcode,
                             option.itemId, option.x, option.z, option.control ? " with control" : "");
                m_groundOptions.push_back(option);
            }
            if (opcode == kNpcExamineMessage && body == 3) {
                // The index (low byte, high byte); answered with the examine script run on it (one
                // int argument: its signature, then the value, then the script's id).
                const std::int32_t index = s.in[header] | s.in[header + 1] << 8;
                AppendServerMessage(s.out, kRunScriptMessage,
                                    peer::PeerFields()
                                        .String("i")
                                        .Field(static_cast<std::uint32_t>(index), "q0 q1 q2 q3")
                                        .Field(kNpcExamineScript, "q0 q1 q2 q3")
                                        .Take(),
                                    *s.toClient);
                std::fprintf(stderr, "test-world: NPC %d examined\n", index);
                m_examinedNpcs.push_back(index);
            }
            if (opcode == kScriptedMoveMessage && body == 5 && s.players) {
                // z (low byte + 128, high byte), x (high byte, low byte), 128 - the speed.
                const auto at = [&](std::size_t i) { return static_cast<std::int32_t>(s.in[header + i]); };
                const ScriptedMove move{at(2) << 8 | at(3), at(1) << 8 | ((at(0) - 128) & 255), 128 - at(4)};
                // The local player's tile as the world's player updates left it.
                const std::int32_t dx = (move.x > s.localTileX) - (move.x < s.localTileX);
                const std::int32_t dz = (move.z > s.localTileZ) - (move.z < s.localTileZ);
                // The player update's walk directions run through the 3 x 3 neighbourhood by z, then x,
                // leaving out the centre: (-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), ...
                const std::int32_t cell = (dz + 1) * 3 + (dx + 1);
                const std::int32_t step = cell == 4 ? -1 : (cell < 4 ? cell : cell - 1);
                if (step >= 0) {
                    s.localTileX += dx;
                    s.localTileZ += dz;
                    AppendServerMessage(s.out, kPlayerUpdateMessage, s.players->Next(false, false, step), *s.toClient);
                }
                std::fprintf(stderr, "test-world: scripted move to (%d, %d) at speed %d\n", move.x, move.z, move.speed);
                m_scriptedMoves.push_back(move);
            }
            if (opcode == kMusicEnded && body == 4) {
                std::uint32_t track = 0;
                for (std::size_t i = 0; i < 4; ++i)
                    track = track << 8 | s.in[header + i];
                std::fprintf(stderr, "test-world: the client's music track %d ended\n", static_cast<std::int32_t>(track));
                m_musicEnds.push_back(static_cast<std::int32_t>(track));
            }
            s.in.erase(s.in.begin(), s.in.begin() + static_cast<std::ptrdiff_t>(header + body));
            if (opcode == kWorldListRequest) {
                ++m_listRequests;
                if (!s.world)
                    AppendWorldList(s.out, *s.toClient);
            } else if (opcode == kAcknowledge) {
                ++m_acks;
                m_lastAcknowledged = acknowledged;
                std::fprintf(stderr, "test-world: the client acknowledged %u updates\n", acknowledged);
            }
            break;
        }
        }
    }
}

}  // namespace kor::testworld
