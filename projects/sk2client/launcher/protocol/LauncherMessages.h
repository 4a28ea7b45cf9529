#pragma once

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The launcher connection's messages. Every message is one channel frame whose payload is:
//   opcode           u16 big-endian
//   message version  u16 big-endian
//   body             big-endian numbers; texts are bytes up to a zero byte
// Bodies come from another program: every reader here is bounds-checked, and a body that ends
// inside a field stops there (that field and the rest are ignored).
namespace kor::launcher {

// Client to launcher.
enum ClientOpcode : std::uint16_t {
    kHello = 0,
    kClientReady = 3,
    kMenuRemoved = 4,
    kMenuRestored = 5,
    kShutdown = 12,
    kProgress = 13,
    kFoldersApplying = 16,
    kFileMoving = 17,
    kFileMoved = 18,
    kFoldersApplied = 19,
    kDiskUsage = 21,
    kShutdownStage = 22,
    kReportFiled = 24,
    kWindowPlacement = 26,
    kMenuItem1 = 27,
    kMenuItem3 = 29,
    kMenuItem4 = 30,
    kCloseRequested = 32,
};

// Launcher to client.
enum LauncherOpcode : std::uint16_t {
    kHelloReply = 1,
    kKeepValue = 10,
    kStop = 11,
    kFolders = 14,
    kDiskUsageRequest = 20,
    kMenuCaptions = 28,
    kBringForward = 31,
};

// The client's protocol level (the hello's version) and the value its body carries.
constexpr std::uint16_t kHelloVersion = 4;
constexpr std::uint16_t kHelloValue = 3;
// Launchers below this protocol version are refused.
constexpr std::int32_t kMinLauncherVersion = 4;
// The placement record of the window (Window::SavePlacement).
constexpr std::size_t kPlacementSize = 34;

// Settings flags of the hello reply.
constexpr std::uint16_t kSettingsTitle = 1;
constexpr std::uint16_t kSettingsSizes = 2;
constexpr std::uint16_t kSettingsPlacement = 4;

// A writer holding the header of a message with room for bodySize more bytes (a body may be
// shorter: only the written bytes are sent).
io::ByteWriter BeginMessage(std::uint16_t opcode, std::uint16_t version, std::size_t bodySize);

struct MessageHeader {
    std::uint16_t opcode = 0;
    std::uint16_t version = 0;
};
// Reads the header; nothing when the payload is shorter than 4 bytes.
std::optional<MessageHeader> ReadHeader(io::ByteReader& reader);

// Reads bytes up to a zero byte, as they are (no code-page conversion), and moves past the zero.
// False, failing the reader, when no zero byte is left.
bool ReadRawText(io::ByteReader& reader, std::string& out);

// The launcher's folder pair (hello reply and message 14).
struct LauncherFolders {
    std::string cacheFolder;
    std::string userFolder;
};
// Both texts, or nothing when the body ends before or inside either.
std::optional<LauncherFolders> ReadFolders(io::ByteReader& reader);

// Hello reply (message 1) body:
//   reserved            8 bytes, not interpreted
//   cache folder        text, only when bytes remain after the reserved field
//   user folder         text (with the cache folder)
//   launcher version    u16; 1 when the body ends before it
//   preferences start   1 byte, only with message version 2 or more
//   settings flags      u16: bit 0 title, bit 1 sizes, bit 2 placement
//   title               text (bit 0)
//   sizes               6 x u16 (bit 1): four reserved values, client width, client height
//   placement           u16 n, n bytes (bit 2)
struct HelloReply {
    std::optional<LauncherFolders> folders;
    std::int32_t launcherVersion = 1;
    std::optional<bool> preferencesStart;
    std::uint16_t settingsFlags = 0;
    std::optional<std::string> title;
    std::optional<std::array<std::uint16_t, 6>> sizes;
    // Present only for a placement of exactly kPlacementSize bytes.
    std::optional<std::vector<std::uint8_t>> placement;
    // The placement length when it was not kPlacementSize (the record was ignored); 0 otherwise.
    std::uint16_t refusedPlacementLength = 0;
    // The body ended inside a field; the fields after it were not read.
    bool truncated = false;
};
HelloReply ReadHelloReply(io::ByteReader& reader, std::uint16_t messageVersion);

// Message 28: menu title and four item captions, Windows-1252 texts stored as UTF-8. Texts the
// body does not hold completely stay nothing.
using MenuCaptions = std::array<std::optional<std::string>, 5>;
MenuCaptions ReadMenuCaptions(io::ByteReader& reader);

}  // namespace kor::launcher
