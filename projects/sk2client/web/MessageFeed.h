#pragma once

#include "ui/components/MessageCardView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Json {
class Value;
}

// Message cards: small server-driven notices (images, labels, a link target) that card views show,
// and the one feed of them the whole process shares. Main thread.
namespace kor::crm {

using CardValue = std::variant<std::int32_t, std::string>;

struct MessageCard {
    std::string id;
    std::int32_t priority = 0;
    // The card's named values, as the view's script commands read them.
    std::map<std::string, CardValue, std::less<>> values;
    // One address per image, in the order of card.imageRects.
    std::vector<std::string> imageSources;
    // What the view draws and clicks: image placements, labels, the endpoint with its behaviour
    // entries and click bounds.
    Card card;

    const CardValue* FindValue(std::string_view name) const;
};

// Cards are shared: the feed, the views and their events hold the same one.
using CardHandle = std::shared_ptr<const MessageCard>;

// The 32-bit FNV-1a hash of the bytes, read as signed.
std::int32_t CardIdHash(std::string_view id);

// One card of a feed or a single-card answer; version 2 and above read every member, 0 and 1 only
// "images", "labels", "behaviour" and "meta".
CardHandle ParseCard(const Json::Value& object, std::uint32_t version);

class MessageFeed {
public:
    static constexpr std::string_view kGameKey = "skarnveil";

    // nowMs: a monotonic clock in milliseconds.
    explicit MessageFeed(std::function<std::int64_t()> nowMs);

    // Replaces every card with those of the document that belong to this game on the desktop and
    // are not removed, each location's list ordered by priority, highest first (stable).
    void Parse(const Json::Value& document, std::uint32_t version);
    // The location's first card; empty when it has none.
    CardHandle TopCard(std::string_view location) const;
    // The first card of the location with exactly this id.
    void RemoveCard(std::string_view location, std::string_view id);
    void Reset();

    std::uint32_t GetVersion() const { return m_version; }
    std::uint64_t GetLastFullSync() const { return m_lastFullSync; }
    std::uint64_t GetLastCardUpdate() const { return m_lastCardUpdate; }
    // Parsed less than ten whole minutes ago.
    bool IsFresh() const;

    // The card request fetching the feed now; null when none does.
    const void* GetActiveFetcher() const { return m_activeFetcher; }
    void SetActiveFetcher(const void* fetcher) { m_activeFetcher = fetcher; }

private:
    std::function<std::int64_t()> m_nowMs;
    std::map<std::string, std::vector<CardHandle>, std::less<>> m_cards;
    std::uint32_t m_version = 0;
    std::uint64_t m_lastFullSync = 0;
    std::uint64_t m_lastCardUpdate = 0;
    bool m_parsed = false;
    std::int64_t m_parseTimeMs = 0;
    const void* m_activeFetcher = nullptr;
};

}  // namespace kor::crm
