#include "game/forgeline5/net/handlers/ChatMessages.h"

#include "core/compression/HuffmanCodec.h"
#include "core/text/String.h"
#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/Readers.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/social/ChatCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/src/NetLog.h"

#include <algorithm>
#include <optional>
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
constexpr std::int32_t kClanNotice = 27;
constexpr std::int32_t kNamedMessage = 35;
constexpr std::int32_t kNamingMessage = 65;
constexpr std::int32_t kClanMessage = 68;
constexpr std::int32_t kChannelPhrase = 78;
constexpr std::int32_t kSpeech = 79;
constexpr std::int32_t kChatModes = 80;
constexpr std::int32_t kNamedPhrase = 99;
constexpr std::int32_t kClanPhrase = 101;
constexpr std::int32_t kNamingPhrase = 108;
constexpr std::int32_t kChannelNamedMessage = 124;
constexpr std::int32_t kGroupPhrase = 174;
constexpr std::int32_t kGroupMessage = 175;

constexpr std::int32_t kConsoleLineType = 99;
constexpr std::int32_t kConsoleDebugLineType = 96;
constexpr std::int32_t kConsoleInputType = 98;

// Speech effects: the top bit marks a phrase; the rest are the colour (high byte) and movement.
constexpr std::int32_t kPhraseSpeech = 0x8000;
constexpr std::uint64_t kShownBadge = 1ull << 33;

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

// A phrase's text with its values read at the read position; false (reader failed) when the values
// run past the payload. Phrase texts come from the definitions and keep their markup.
bool ReadPhraseText(Buffer& b, const config::QuickChatPhraseType& phrase, std::string& text)
{
    if (b.HasFailed())
        return false;
    io::ByteReader values(b.Data() + b.Position(), b.Remaining());
    text = phrase.BuildText(values);
    if (values.HasFailed()) {
        b.MarkFailed();
        return false;
    }
    b.SetPosition(b.Position() + values.Position());
    return true;
}

std::string ImageTag(std::int32_t imageId) { return "<img=" + std::to_string(imageId) + ">"; }

// The client's own markup followed by a name escaped like a text, so that a name cannot form tags.
std::string ShownName(std::string markup, std::string_view name)
{
    text::EscapeMarkup(markup, name);
    return markup;
}

// The line of a named sender: the rank image before the shown names, the plain name as sent.
game::ChatLine NamedLine(std::int32_t type, const ChatRankInfo* rank, const std::string& name,
                         const std::string& second, std::string text)
{
    const std::string image = rank && rank->imageId != -1 ? ImageTag(rank->imageId) : std::string();
    game::ChatLine line;
    line.type = type;
    line.plainName = name;
    line.shownName = ShownName(image, name);
    line.shownSecondName = ShownName(image, second);
    line.rankImage = rank ? rank->imageId : -1;
    line.text = std::move(text);
    return line;
}

void File(ChatMessageSink& sink, game::ChatLine line)
{
    if (game::ChatHistory* history = sink.GetHistory())
        history->Add(std::move(line));
}

enum class ChatFilter : std::uint8_t { IgnoreOnly, RestrictionAndIgnore };

// The duplicate check and, for a filtered rank, the filter on the compared name: true when the
// message may be shown. A rank byte without a rank is never shown.
bool Passes(ChatMessageSink& sink, const ChatRankInfo* rank, std::uint32_t key, std::string_view comparedName,
            ChatFilter filter)
{
    if (!rank || RecentChatIds::Get().Contains(key))
        return false;
    if (!rank->filtered)
        return true;
    if (filter == ChatFilter::RestrictionAndIgnore && sink.IsChatRestricted())
        return false;
    return !sink.IsIgnored(comparedName);
}

HandlerResult Defer() { return HandlerResult::Defer; }

bool CodecReady(ChatMessageSink& sink)
{
    HuffmanCodec* codec = sink.GetCodec();
    return codec && codec->EnsureLoaded();
}

// The phrase of an id into phrase; otherwise the answer: wait while the store is not ready, and
// drop an id the ready store does not have (waiting for it would stall every message behind it).
std::optional<HandlerResult> FetchPhrase(ChatMessageSink& sink, std::int32_t id, std::int32_t opcode,
                                         shared_ptr<config::QuickChatPhraseType>& phrase)
{
    ChatPhraseAnswer answer = sink.FindPhrase(id);
    if (!answer.ready)
        return HandlerResult::Defer;
    if (!answer.phrase) {
        NetLogLine(kLogWarning, "server message %d: no quick-chat phrase %d, dropped", opcode, id);
        return HandlerResult::Malformed;
    }
    phrase = std::move(answer.phrase);
    return std::nullopt;
}

// The channel name of a clan channel slot byte: 0 and 1 their slots, any negative value the separate
// slot; none for other values and for an empty slot.
std::optional<std::string> ChannelOfSlot(ChatMessageSink& sink, std::int8_t slot)
{
    if (slot > 1)
        return std::nullopt;
    return sink.GetClanChannelName(slot < 0 ? -1 : slot);
}

// The slot byte and the channel it selects; none when the payload ends first or the slot selects
// no channel (the message is then finished).
std::optional<std::string> ReadChannelSlot(ChatMessageSink& sink, Buffer& b, std::int8_t& slot)
{
    slot = b.ReadInt8();
    return b.HasFailed() ? std::nullopt : ChannelOfSlot(sink, slot);
}

// The type of a clan channel line: the first for slots 0 and 1, the second for the separate slot.
std::int32_t ClanType(std::int8_t slot, std::int32_t shared, std::int32_t separate)
{
    return slot >= 0 ? shared : separate;
}

// What the sender-naming messages read before their text.
struct ChatSender {
    std::string name;
    std::string second;
    std::uint32_t key = 0;
    const ChatRankInfo* rank = nullptr;
};

// The id and rank after the names.
void ReadIdAndRank(Buffer& b, ChatSender& sender)
{
    sender.key = ReadChatIdKey(b);
    sender.rank = FindChatRank(b.ReadUInt8());
}

// A single name (compared with the ignore list itself), the id and the rank.
void ReadSingleSender(Buffer& b, ChatSender& sender)
{
    b.ReadStringInto(sender.name);
    sender.second = sender.name;
    ReadIdAndRank(b, sender);
}

// The player group messages' sender and kind byte, and the group's name; none (nothing read: the
// message is dropped) without a player group.
std::optional<std::string> ReadGroupSender(ChatMessageSink& sink, Buffer& b, ChatSender& sender, std::uint8_t& kind)
{
    std::optional<std::string> group = sink.GetPlayerGroupName();
    if (group) {
        ReadSingleSender(b, sender);
        kind = b.ReadUInt8();
    }
    return group;
}

// Remembers a passed sender's id and files its line unless filed is clear (a clan channel slot
// below -1 passes the checks, but is not shown).
void FileSenderLine(ChatMessageSink& sink, const ChatSender& sender, game::ChatLine line, bool filed = true)
{
    RecentChatIds::Get().Remember(sender.key);
    if (filed)
        File(sink, std::move(line));
}

// Messages 35 and 124: name pair, the channel name (124), 5-byte id, rank byte, coded text. Filed
// once per id, past the restriction-and-ignore filter on the second name.
HandlerResult ReadNamedChat(ChatMessageSink& sink, Buffer& b, std::int32_t opcode, bool withChannel)
{
    if (!CodecReady(sink))
        return Defer();
    ChatSender sender;
    ReadNamePair(b, sender.name, sender.second);
    std::string channel;
    if (withChannel)
        b.ReadStringInto(channel);
    ReadIdAndRank(b, sender);
    std::string text;
    if (!ReadCodedText(b, *sink.GetCodec(), text))
        return handlers::Finish(b, opcode);
    if (!Passes(sink, sender.rank, sender.key, sender.second, ChatFilter::RestrictionAndIgnore))
        return HandlerResult::Done;
    const std::int32_t type = withChannel ? 9 : sender.rank->staff ? 7 : 3;
    game::ChatLine line = NamedLine(type, sender.rank, sender.name, sender.second, std::move(text));
    line.channelName = std::move(channel);
    FileSenderLine(sink, sender, std::move(line));
    return HandlerResult::Done;
}

// Messages 27 (a notice: no sender, no rank) and 68 (a named sender): slot, the sender's name, id,
// the sender's rank, coded text. Only the slots 0, 1 and -1 are filed; a slot below -1 passes the
// checks and its id is remembered.
HandlerResult ReadClanChat(ChatMessageSink& sink, Buffer& b, std::int32_t opcode, bool withSender)
{
    if (!CodecReady(sink))
        return Defer();
    std::int8_t slot = 0;
    std::optional<std::string> channel = ReadChannelSlot(sink, b, slot);
    if (!channel)
        return handlers::Finish(b, opcode);
    ChatSender sender;
    if (withSender)
        ReadSingleSender(b, sender);
    else
        sender.key = ReadChatIdKey(b);
    std::string text;
    if (!ReadCodedText(b, *sink.GetCodec(), text))
        return handlers::Finish(b, opcode);
    const bool passes = withSender
                            ? Passes(sink, sender.rank, sender.key, sender.name, ChatFilter::RestrictionAndIgnore)
                            : !RecentChatIds::Get().Contains(sender.key);
    if (!passes)
        return HandlerResult::Done;
    const std::int32_t type = withSender ? ClanType(slot, 41, 44) : ClanType(slot, 43, 46);
    game::ChatLine line = NamedLine(type, sender.rank, sender.name, sender.second, std::move(text));
    line.channelByte = slot;
    line.channelName = std::move(*channel);
    FileSenderLine(sink, sender, std::move(line), slot >= -1);
    return HandlerResult::Done;
}

// The phrase messages of a named sender (78, 99, 101, 174) once their names, id and rank are read
// and their channel known: the duplicate check and the ignore-only filter, the phrase (waiting for
// the store), then its text and the line.
HandlerResult FilePhraseLine(ChatMessageSink& sink, Buffer& b, std::int32_t opcode, const ChatSender& sender,
                             std::int32_t type, std::int8_t channelByte, std::string channel, bool filed = true)
{
    const std::int32_t phraseId = b.ReadUInt16();
    if (b.HasFailed())
        return handlers::Finish(b, opcode);
    if (!Passes(sink, sender.rank, sender.key, sender.second, ChatFilter::IgnoreOnly))
        return HandlerResult::Done;
    shared_ptr<config::QuickChatPhraseType> phrase;
    if (const auto answer = FetchPhrase(sink, phraseId, opcode, phrase))
        return *answer;
    std::string text;
    if (!ReadPhraseText(b, *phrase, text))
        return handlers::Finish(b, opcode);
    game::ChatLine line = NamedLine(type, sender.rank, sender.name, sender.second, std::move(text));
    line.channelByte = channelByte;
    line.channelName = std::move(channel);
    line.phraseId = phraseId;
    FileSenderLine(sink, sender, std::move(line), filed);
    return HandlerResult::Done;
}

// Leading and trailing spaces and tabs go: a speech of blanks is shown empty.
void TrimSpeech(std::string& text)
{
    text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));
    text::TrimRight(text);
}

// Message 79: a player's speech, coded or a phrase, shown above the player and filed.
HandlerResult ReadSpeech(ChatMessageSink& sink, Buffer& b)
{
    if (!CodecReady(sink))
        return Defer();
    const std::int32_t index = b.ReadUInt16();
    if (b.HasFailed())
        return handlers::Finish(b, kSpeech);
    // The player may not have arrived yet.
    const std::optional<ChatSpeaker> speaker = sink.FindSpeaker(index);
    if (!speaker)
        return Defer();
    std::int32_t effects = b.ReadUInt16();
    const ChatRankInfo* rank = FindChatRank(b.ReadUInt8());
    const bool isPhrase = (effects & kPhraseSpeech) != 0;
    std::int32_t phraseId = -1;
    std::string text;
    if (isPhrase) {
        effects &= ~kPhraseSpeech;
        phraseId = b.ReadUInt16();
        if (b.HasFailed())
            return handlers::Finish(b, kSpeech);
        shared_ptr<config::QuickChatPhraseType> phrase;
        if (const auto answer = FetchPhrase(sink, phraseId, kSpeech, phrase))
            return *answer;
        if (!ReadPhraseText(b, *phrase, text))
            return handlers::Finish(b, kSpeech);
    } else if (!ReadCodedText(b, *sink.GetCodec(), text)) {
        return handlers::Finish(b, kSpeech);
    }
    if (speaker->name.empty() || !rank)
        return HandlerResult::Done;
    if (rank->filtered) {
        const bool ignored = sink.IsIgnored(speaker->secondName);
        // Free text needs a session without a chat restriction; phrases only pass the ignore list.
        if (ignored || (!isPhrase && (!sink.HasAccountSession() || sink.IsChatRestricted())))
            return HandlerResult::Done;
    }
    TrimSpeech(text);
    sink.ShowOverheadText(index, text, effects >> 8, effects & 0xFF);

    std::string badges;
    for (const std::uint64_t badge : speaker->badges)
        if (badge & kShownBadge)
            badges += "<sprite=" + std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(badge))) + "> ";
    const std::string image = rank->imageId != -1 ? ImageTag(rank->imageId) : std::string();
    game::ChatLine line;
    line.type = isPhrase ? 17 : rank->staff ? 1 : 2;
    line.plainName = speaker->name;
    line.shownName = ShownName((image.empty() ? image : image + " ") + badges, speaker->displayName);
    line.shownSecondName = ShownName(image, speaker->name);
    line.rankImage = rank->imageId;
    line.phraseId = phraseId;
    line.text = std::move(text);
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
            line.shownName = ShownName({}, name);
            line.shownSecondName = ShownName({}, second);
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
        if (!CodecReady(*out))
            return Defer();
        std::string name;
        b.ReadStringInto(name);
        std::string text;
        if (!ReadCodedText(b, *out->GetCodec(), text))
            return Finish(b, kNamingMessage);
        File(*out, NamedLine(6, nullptr, name, name, std::move(text)));
        return HandlerResult::Done;
    });

    server.AttachHandler(kChannelNamedMessage, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        return ReadNamedChat(*out, b, kChannelNamedMessage, true);
    });

    server.AttachHandler(kClanNotice, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        return ReadClanChat(*out, b, kClanNotice, false);
    });

    server.AttachHandler(kClanMessage, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        return ReadClanChat(*out, b, kClanMessage, true);
    });

    server.AttachHandler(kChannelPhrase, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        ChatSender sender;
        ReadNamePair(b, sender.name, sender.second);
        std::string channel;
        b.ReadStringInto(channel);
        ReadIdAndRank(b, sender);
        return FilePhraseLine(*out, b, kChannelPhrase, sender, 20, 0, std::move(channel));
    });

    server.AttachHandler(kSpeech, [out](Buffer& b, std::int32_t&, crypto::Isaac*) { return ReadSpeech(*out, b); });

    server.AttachHandler(kNamedPhrase, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        ChatSender sender;
        ReadNamePair(b, sender.name, sender.second);
        ReadIdAndRank(b, sender);
        return FilePhraseLine(*out, b, kNamedPhrase, sender, 18, 0, {});
    });

    // Clan channel phrase; a slot below -1 passes the checks and is remembered, but not filed.
    server.AttachHandler(kClanPhrase, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        std::int8_t slot = 0;
        std::optional<std::string> channel = ReadChannelSlot(*out, b, slot);
        if (!channel)
            return Finish(b, kClanPhrase);
        ChatSender sender;
        ReadSingleSender(b, sender);
        return FilePhraseLine(*out, b, kClanPhrase, sender, ClanType(slot, 42, 45), slot, std::move(*channel),
                              slot >= -1);
    });

    // A phrase naming one person: no id, no rank, no filter.
    server.AttachHandler(kNamingPhrase, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        std::string name;
        b.ReadStringInto(name);
        const std::int32_t phraseId = b.ReadUInt16();
        if (b.HasFailed())
            return Finish(b, kNamingPhrase);
        shared_ptr<config::QuickChatPhraseType> phrase;
        if (const auto answer = FetchPhrase(*out, phraseId, kNamingPhrase, phrase))
            return *answer;
        std::string text;
        if (!ReadPhraseText(b, *phrase, text))
            return Finish(b, kNamingPhrase);
        game::ChatLine line = NamedLine(19, nullptr, name, name, std::move(text));
        line.phraseId = phraseId;
        File(*out, std::move(line));
        return HandlerResult::Done;
    });

    server.AttachHandler(kGroupPhrase, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        ChatSender sender;
        std::uint8_t kind = 0;
        std::optional<std::string> group = ReadGroupSender(*out, b, sender, kind);
        if (!group)
            return HandlerResult::Done;
        return FilePhraseLine(*out, b, kGroupPhrase, sender, kind == 1 ? 23 : 25, 0, std::move(*group));
    });

    server.AttachHandler(kGroupMessage, [out](Buffer& b, std::int32_t&, crypto::Isaac*) {
        if (!CodecReady(*out))
            return Defer();
        ChatSender sender;
        std::uint8_t kind = 0;
        std::optional<std::string> group = ReadGroupSender(*out, b, sender, kind);
        if (!group)
            return HandlerResult::Done;
        std::string text;
        if (!ReadCodedText(b, *out->GetCodec(), text))
            return Finish(b, kGroupMessage);
        if (!Passes(*out, sender.rank, sender.key, sender.name, ChatFilter::RestrictionAndIgnore))
            return HandlerResult::Done;
        game::ChatLine line = NamedLine(kind == 1 ? 22 : 24, sender.rank, sender.name, sender.second, std::move(text));
        line.channelName = std::move(*group);
        FileSenderLine(*out, sender, std::move(line));
        return HandlerResult::Done;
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
