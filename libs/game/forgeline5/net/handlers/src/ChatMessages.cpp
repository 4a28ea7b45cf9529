#include "game/forgeline5/net/handlers/ChatMessages.h"

#include "core/compression/HuffmanCodec.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/Readers.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/src/HandlerFields.h"
#include "game/forgeline5/net/social/ChatCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/src/NetLog.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kor::net {
namespace {

constexpr std::array<ChatRankInfo, 13> kChatRanks{{
    {0, -1, false, true},  {1, 0, true, true},    {2, 1, true, false},   {3, 8, true, true},
    {4, 9, false, true},   {5, 10, true, true},   {6, 11, false, true},  {7, 12, false, true},
    {8, 13, false, true},  {9, 16, false, true},  {10, 17, false, true}, {11, 18, false, true},
    {12, 19, false, true},
}};

constexpr std::int32_t kGameMessage = 14;
constexpr std::int32_t kNamedMessage = 35;
constexpr std::int32_t kNamingMessage = 65;
constexpr std::int32_t kChatModes = 80;
constexpr std::int32_t kChannelNamedMessage = 124;

constexpr std::int32_t kConsoleLineType = 99;
constexpr std::int32_t kConsoleDebugLineType = 96;
constexpr std::int32_t kConsoleInputType = 98;

// A name, and the second name only when the flag byte is 1 (else the name again).
void ReadNamePair(Buffer& b, std::string& name, std::string& second)
{
    const std::uint8_t flag = b.ReadUInt8();
    b.ReadStringInto(name);
    if (flag == 1)
        b.ReadStringInto(second);
    else
        second = name;
}

std::uint32_t ReadChatIdKey(Buffer& b)
{
    const std::uint32_t high = b.ReadUInt16();
    const std::uint32_t low = b.ReadUInt24();
    return RecentChatIds::KeyOf(high, low);
}

// A coded text at the read position, decoded and escaped; false (reader failed) when its count runs
// past the payload or its bits lead nowhere.
bool ReadCodedText(Buffer& b, HuffmanCodec& codec, std::string& text)
{
    if (b.HasFailed())
        return false;
    std::string decoded;
    const auto taken = DecompressChatText(codec, std::span(b.Data() + b.Position(), b.Remaining()), decoded);
    if (!taken) {
        b.MarkFailed();
        return false;
    }
    b.SetPosition(b.Position() + *taken);
    text.clear();
    text::EscapeMarkup(text, decoded);
    return true;
}

std::string ImageTag(std::int32_t imageId) { return "<img=" + std::to_string(imageId) + ">"; }

// The line of a named sender: the rank image before the shown names, the plain name as sent.
game::ChatLine NamedLine(std::int32_t type, const ChatRankInfo* rank, const std::string& name,
                         const std::string& second, std::string text)
{
    game::ChatLine line;
    line.type = type;
    line.plainName = name;
    line.shownName = name;
    line.shownSecondName = second;
    if (rank && rank->imageId != -1) {
        line.shownName = ImageTag(rank->imageId) + name;
        line.shownSecondName = ImageTag(rank->imageId) + second;
    }
    line.rankImage = rank ? rank->imageId : -1;
    line.text = std::move(text);
    return line;
}

void File(ChatMessageSink& sink, game::ChatLine line)
{
    if (game::ChatHistory* history = sink.GetHistory())
        history->Add(std::move(line));
}

// The restriction-and-ignore filter of a filtered rank: true when the line must not be shown.
bool Restricted(ChatMessageSink& sink, const ChatRankInfo& rank, std::string_view comparedName)
{
    return rank.filtered && (sink.IsChatRestricted() || sink.IsIgnored(comparedName));
}

HandlerResult Defer() { return HandlerResult::Defer; }

// Messages 35 and 124: name pair, the channel name (124), 5-byte id, rank byte, coded text. Filed
// once per id, past the restriction-and-ignore filter on the second name.
HandlerResult ReadNamedChat(ChatMessageSink& sink, Buffer& b, std::int32_t opcode, bool withChannel)
{
    HuffmanCodec* codec = sink.GetCodec();
    if (!codec || !codec->EnsureLoaded())
        return Defer();
    std::string name;
    std::string second;
    ReadNamePair(b, name, second);
    std::string channel;
    if (withChannel)
        b.ReadStringInto(channel);
    const std::uint32_t key = ReadChatIdKey(b);
    const std::uint32_t rankByte = b.ReadUInt8();
    std::string text;
    if (!ReadCodedText(b, *codec, text))
        return handlers::Finish(b, opcode);
    const ChatRankInfo* rank = FindChatRank(rankByte);
    RecentChatIds& recent = RecentChatIds::Get();
    if (!rank || recent.Contains(key) || Restricted(sink, *rank, second))
        return HandlerResult::Done;
    recent.Remember(key);
    const std::int32_t type = withChannel ? 9 : rank->staff ? 7 : 3;
    game::ChatLine line = NamedLine(type, rank, name, second, std::move(text));
    line.channelName = std::move(channel);
    File(sink, std::move(line));
    return HandlerResult::Done;
}

}  // namespace

const ChatRankInfo* FindChatRank(std::uint32_t rankByte)
{
    return rankByte < kChatRanks.size() ? &kChatRanks[rankByte] : nullptr;
}

RecentChatIds& RecentChatIds::Get()
{
    static RecentChatIds ids;
    return ids;
}

bool RecentChatIds::Contains(std::uint32_t key) const
{
    return std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end();
}

void RecentChatIds::Remember(std::uint32_t key)
{
    if (m_write == m_keys.size())
        m_keys.push_back(key);
    else
        m_keys[m_write] = key;
    m_write = (m_write + 1) % kCapacity;
}

void RecentChatIds::Reset()
{
    m_keys.clear();
    m_write = 0;
}

void AttachChatHandlers(ServerConnection& server, std::shared_ptr<ChatMessageSink> sink)
{
    const std::shared_ptr<ChatMessageSink> out = std::move(sink);
    using handlers::Finish;

    server.AttachHandler(kGameMessage, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        const std::int32_t type = b.ReadSmart();
        const std::int32_t value = b.ReadInt32();
        const std::uint8_t flags = b.ReadUInt8();
        std::string name;
        std::string second;
        if (flags & 1) {
            b.ReadStringInto(name);
            if (flags & 2)
                b.ReadStringInto(second);
            else
                second = name;
        }
        std::string text;
        b.ReadStringInto(text);
        if (b.HasFailed())
            return Finish(b, kGameMessage);
        if (type == kConsoleLineType || type == kConsoleDebugLineType) {
            out->PrintToConsole(type == kConsoleLineType ? 1 : 5, text);
        } else if (type == kConsoleInputType) {
            // A server must not pre-type commands into a live client's console.
            if (out->IsLiveEnvironment())
                NetLogLine(kLogWarning, "server message %d: console input line refused in the live environment",
                           kGameMessage);
            else
                out->SetConsoleInput(text);
        } else if (second.empty() || !out->IsIgnored(second)) {
            game::ChatLine line;
            line.type = type;
            line.value = value;
            line.shownName = name;
            line.shownSecondName = second;
            line.plainName = name;
            line.text = std::move(text);
            File(*out, std::move(line));
        }
        return HandlerResult::Done;
    });

    server.AttachHandler(kNamedMessage, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        return ReadNamedChat(*out, b, kNamedMessage, false);
    });

    server.AttachHandler(kNamingMessage, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        HuffmanCodec* codec = out->GetCodec();
        if (!codec || !codec->EnsureLoaded())
            return Defer();
        std::string name;
        b.ReadStringInto(name);
        std::string text;
        if (!ReadCodedText(b, *codec, text))
            return Finish(b, kNamingMessage);
        File(*out, NamedLine(6, nullptr, name, name, std::move(text)));
        return HandlerResult::Done;
    });

    server.AttachHandler(kChannelNamedMessage, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        return ReadNamedChat(*out, b, kChannelNamedMessage, true);
    });

    handlers::Attach(server, kChatModes, [out](Buffer& b) {
        const std::uint8_t first = b.ReadUInt8();
        const std::uint8_t third = b.ReadUInt8();
        if (b.HasFailed())
            return false;
        if (game::ChatHistory* history = out->GetHistory()) {
            history->firstChatMode = (first + 128) % 256;
            history->thirdChatMode = third;
        }
        return true;
    });
}

}  // namespace kor::net
