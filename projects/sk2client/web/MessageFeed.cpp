/*
 * Turns a feed document into shared cards grouped by location and says which card leads a
 * location. Parse filters the document's elements, ParseCard builds a card from each one kept, and
 * a final sort puts the highest priority first, so TopCard only takes the front of a list. The
 * readers are tolerant: a member of the wrong type is passed over and the card keeps its default
 * there. A finished Parse also starts the clock that IsFresh reads, and Reset stops it.
 */
#include "sk2client/web/MessageFeed.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>

namespace kor::crm {
namespace {

constexpr std::int64_t kFreshMs = 10 * 60 * 1000;

// JsonCpp's isInt also accepts a real such as 3.0, so the stored type is tested first and 3.0 is
// refused. An unsigned 5 passes, while 3000000000 fails because it does not fit 32 bits.
bool IsInt32(const Json::Value& value)
{
    return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt();
}

// The whole text as a base-10 32-bit integer.
bool ReadWholeInt(std::string_view text, std::int32_t& out)
{
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out);
    // from_chars stops at the first character it cannot use, so "12a" parses but leaves at short
    // of end and is refused. Empty text, a leading space or plus sign and an overflowing number
    // fail as well.
    return error == std::errc() && at == end;
}

// "centre" 1, "bottom" and "right" 2, anything else 0.
std::uint8_t Alignment(const Json::Value& value)
{
    if (!value.isString())
        return 0;
    const std::string_view text = value.asCString();
    if (text == "centre")
        return 1;
    return text == "bottom" || text == "right" ? 2 : 0;
}

// All four elements are checked before anything is written, so rect is either replaced whole or
// keeps what the caller put there. Elements past the fourth are ignored.
void ReadPlacement(const Json::Value& value, CardRect& rect)
{
    if (!value.isArray() || value.size() < 4)
        return;
    for (Json::ArrayIndex i = 0; i < 4; ++i)
        if (!value[i].isNumeric() || value[i].isBool())
            return;
    rect = {value[0u].asFloat(), value[1u].asFloat(), value[2u].asFloat(), value[3u].asFloat()};
}

// The source and its rectangle are added together, or neither is, which keeps imageSources and
// imageRects matched by index. Without a usable placement the rectangle stays 0, 0, 1, 1.
void ReadImage(const Json::Value& object, MessageCard& card)
{
    if (!object.isObject())
        return;
    const Json::Value& source = object["src"];
    if (!source.isString())
        return;
    card.imageSources.push_back(source.asString());
    CardRect& rect = card.card.imageRects.emplace_back(CardRect{0.0f, 0.0f, 1.0f, 1.0f});
    ReadPlacement(object["placement"], rect);
}

void ReadLabel(const Json::Value& object, MessageCard& card)
{
    if (!object.isObject())
        return;
    const Json::Value& text = object["text"];
    if (!text.isString())
        return;
    CardLabel& label = card.card.labels.emplace_back();
    label.text = text.asString();
    label.rect = {0.0f, 0.0f, 1.0f, 1.0f};
    if (const Json::Value& font = object["font"]; IsInt32(font))
        label.fontIndex = font.asInt();
    label.alignHorizontal = Alignment(object["align_x"]);
    label.alignVertical = Alignment(object["align_y"]);
    ReadPlacement(object["placement"], label.rect);
}

// JsonCpp keeps members sorted by name, so the meta entries come out in name order, not in the
// order of the document.
void ReadBehaviour(const Json::Value& object, MessageCard& card)
{
    if (!object.isObject())
        return;
    CardAction& action = card.card.action;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string name = it.name();
        const Json::Value& value = *it;
        if (name == "endpoint") {
            if (value.isString())
                action.endpoint = value.asString();
        } else if (name == "clickbounds") {
            ReadPlacement(value, action.clickBounds);
        } else if (IsInt32(value) || value.isBool()) {
            // A flag becomes the integer 1 or 0. Fractions, numbers beyond 32 bits and nested
            // values match no branch and are dropped.
            action.meta.push_back({name, CardMeta::Kind::Integer, value.isBool() ? (value.asBool() ? 1 : 0) : value.asInt(), {}});
        } else if (value.isString()) {
            action.meta.push_back({name, CardMeta::Kind::Text, 0, value.asString()});
        }
    }
}

// Text stays text here, so "12" is stored as a string, whereas ReadValue would store the number
// 12.
void ReadMeta(const Json::Value& object, MessageCard& card)
{
    if (!object.isObject())
        return;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const Json::Value& value = *it;
        if (IsInt32(value) || value.isBool())
            card.values[it.name()] = value.isBool() ? std::int32_t{value.asBool()} : value.asInt();
        else if (value.isString())
            card.values[it.name()] = value.asString();
    }
}

// Takes an object, not an array, and visits its members in name order: a member called "10" is
// read before one called "2".
void ReadEach(const Json::Value& object, MessageCard& card, void (*read)(const Json::Value&, MessageCard&))
{
    if (!object.isObject())
        return;
    for (const Json::Value& member : object)
        read(member, card);
}

// A member of a version-2 card that is none of the named ones.
void ReadValue(const std::string& name, const Json::Value& value, MessageCard& card)
{
    // Text that is wholly a number is stored as one: "42" becomes 42, "42px" stays text, and empty
    // text adds no entry.
    if (value.isString()) {
        std::string text = value.asString();
        if (text.empty())
            return;
        std::int32_t number = 0;
        if (ReadWholeInt(text, number))
            card.values[name] = number;
        else
            card.values[name] = std::move(text);
    } else if (IsInt32(value)) {
        card.values[name] = value.asInt();
    }
}

// The object must already be known to be one. Members arrive sorted by name, and where two of them
// write the same key in card.values the later one wins.
void ReadCurrent(const Json::Value& object, MessageCard& card)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string name = it.name();
        const Json::Value& value = *it;
        // An id or a priority of another type makes no sense of the card's keys: the member is
        // skipped, the rest of the card kept.
        if (name == "id") {
            if (!value.isString())
                continue;
            card.id = value.asString();
            card.values["id"] = card.id;
            card.values["idhash"] = CardIdHash(card.id);
        } else if (name == "priority") {
            if (!value.isString())
                continue;
            // The priority is sent as text and, unlike in ReadWholeInt, trailing characters are
            // tolerated: "10abc" gives 10. Text without leading digits, or a number too large,
            // leaves 0.
            const std::string text = value.asString();
            std::int32_t priority = 0;
            std::from_chars(text.data(), text.data() + text.size(), priority);
            card.priority = priority;
        } else if (name == "image") {
            ReadImage(value, card);
        } else if (name == "label") {
            ReadLabel(value, card);
        } else if (name == "behaviour") {
            ReadBehaviour(value, card);
        } else if (name == "meta") {
            ReadMeta(value, card);
        } else if (name != "removed") {
            ReadValue(name, value, card);
        }
    }
}

bool IsMember(const Json::Value& object, const char* name, std::string_view text)
{
    const Json::Value& value = object[name];
    return value.isString() && std::string_view(value.asCString()) == text;
}

}  // namespace

// The pointer leads into the card's own map, so it is good only while the caller holds the card.
const CardValue* MessageCard::FindValue(std::string_view name) const
{
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

std::int32_t CardIdHash(std::string_view id)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : id) {
        // The cast keeps bytes of 0x80 and above from being sign-extended, which would change the
        // hash. The product wraps modulo 2^32, as the algorithm requires.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return static_cast<std::int32_t>(hash);
}

// The handle is never null: a value that is no object gives a card with nothing but defaults.
// Below version 2 the id stays empty and the priority 0.
CardHandle ParseCard(const Json::Value& object, std::uint32_t version)
{
    auto card = std::make_shared<MessageCard>();
    if (!object.isObject())
        return card;
    if (version >= 2) {
        ReadCurrent(object, *card);
        return card;
    }
    ReadEach(object["images"], *card, ReadImage);
    ReadEach(object["labels"], *card, ReadLabel);
    ReadBehaviour(object["behaviour"], *card);
    ReadMeta(object["meta"], *card);
    return card;
}

MessageFeed::MessageFeed(std::function<std::int64_t()> nowMs) : m_nowMs(std::move(nowMs)) {}

void MessageFeed::Parse(const Json::Value& document, std::uint32_t version)
{
    m_cards.clear();
    const bool object = document.isObject();
    auto stamp = [&](const char* name) {
        // A stamp that is missing, negative or stored as a real counts as 0.
        const Json::Value& value = object ? document[name] : Json::Value::nullSingleton();
        return value.isUInt64() && value.type() != Json::realValue ? value.asUInt64() : std::uint64_t{0};
    };
    m_lastFullSync = stamp("lastfullsyncat");
    m_lastCardUpdate = stamp("lastcardupdatedat");
    m_version = version;
    if (object) {
        const Json::Value& cards = document["crmcomponents"];
        if (cards.isArray()) {
            for (const Json::Value& element : cards) {
                if (!element.isObject() || !IsMember(element, "game", kGameKey))
                    continue;
                if (!IsMember(element, "platform", "all") && !IsMember(element, "platform", "desktop"))
                    continue;
                const Json::Value& removed = element["removed"];
                // The flag must be present and false; an element without it is dropped just like a
                // removed one.
                if (!removed.isBool() || removed.asBool())
                    continue;
                CardHandle card = ParseCard(element, version);
                if (card->card.action.endpoint.empty())
                    continue;
                const Json::Value& location = element["location"];
                // Cards without a location text share the list under the empty name.
                m_cards[location.isString() ? location.asString() : std::string()].push_back(std::move(card));
            }
        }
    }
    // Stability matters for equal priorities: cards of 1, 5 and 5 end as the first 5, the second
    // 5, then 1. Version 0 and 1 cards all have priority 0 and so keep the document's order.
    for (auto& [location, list] : m_cards)
        std::stable_sort(list.begin(), list.end(),
                         [](const CardHandle& a, const CardHandle& b) { return a->priority > b->priority; });
    m_parsed = true;
    m_parseTimeMs = m_nowMs();
}

CardHandle MessageFeed::TopCard(std::string_view location) const
{
    const auto found = m_cards.find(location);
    // A list can be empty while its location is still in the map, since RemoveCard erases cards
    // but not the entry.
    return found == m_cards.end() || found->second.empty() ? CardHandle() : found->second.front();
}

void MessageFeed::RemoveCard(std::string_view location, std::string_view id)
{
    const auto found = m_cards.find(location);
    if (found == m_cards.end())
        return;
    std::vector<CardHandle>& list = found->second;
    const auto card = std::find_if(list.begin(), list.end(), [id](const CardHandle& c) { return c->id == id; });
    // Erasing keeps the order of the rest, so the next card moves up for TopCard. Whoever still
    // holds the erased card's handle can go on using it.
    if (card != list.end())
        list.erase(card);
}

// The version and the active fetcher are left as they were.
void MessageFeed::Reset()
{
    m_cards.clear();
    m_lastFullSync = 0;
    m_lastCardUpdate = 0;
    m_parsed = false;
    m_parseTimeMs = 0;
}

// At exactly 600000 ms the feed is already stale; at 599999 it is still fresh.
bool MessageFeed::IsFresh() const { return m_parsed && m_nowMs() - m_parseTimeMs < kFreshMs; }

}  // namespace kor::crm
