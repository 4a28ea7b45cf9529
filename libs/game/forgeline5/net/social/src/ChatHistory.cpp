/*
 * Keeps chat lines in a table by id, threads them into a doubly linked chain by id, and lists
 * their ids per type. A line is first stored and linked, then filed; filing is the step that trims
 * the type's list, erases what falls off it and marks the change. Lookups by type go through the
 * list to an id and then to the table. The table, the lists, the newest pointer and the id counter
 * describe one state and have to change together.
 */
#include "game/forgeline5/net/social/ChatHistory.h"

#include "game/forgeline5/net/ChangeTracker.h"

#include <utility>

namespace kor::game {

ChatHistory::ChatHistory(std::function<std::int32_t()> tick, std::function<std::int64_t()> clock,
                         std::function<ChangeTracker*()> tracker)
    : m_tick(std::move(tick)), m_clock(std::move(clock)), m_tracker(std::move(tracker))
{
    // Sizes the buckets for the inline messages up front, instead of regrowing them as lines
    // arrive.
    m_messages.reserve(kInlineMessages);
}

ChatMessage& ChatHistory::AddMessage(ChatLine line)
{
    const std::int32_t id = m_nextId++;
    // Filled in place: the node is the message's only copy.
    ChatMessage& message = m_messages.try_emplace(id).first->second;
    message.id = id;
    message.tick = m_tick ? m_tick() : 0;
    message.time = m_clock ? m_clock() : 0;
    message.type = line.type;
    message.value = line.value;
    message.shownName = std::move(line.shownName);
    message.shownSecondName = std::move(line.shownSecondName);
    message.plainName = std::move(line.plainName);
    message.channelName = std::move(line.channelName);
    message.phraseId = line.phraseId;
    message.text = std::move(line.text);
    message.rankImage = line.rankImage;
    message.channelByte = line.channelByte;
    // The newest message is the previous id whenever that one is still stored.
    if (m_newest && m_newest->id == id - 1) {
        // When the newest pointer is null, as after Clear, this is skipped and the line starts a
        // chain with previousId -1.
        m_newest->nextId = id;
        message.previousId = id - 1;
    }
    // Rehashing an unordered_map does not move its nodes, so this pointer holds until the message
    // is erased.
    m_newest = &message;
    return message;
}

void ChatHistory::FileByType(const ChatMessage& message)
{
    // The type's list is made (on the map's pool) only for a type not seen before.
    TypeList& list = m_types.try_emplace(message.type).first->second;
    list.push_front(message.id);
    // With 200 ids listed, the push makes 201 and the loop drops one from the back.
    while (list.size() > static_cast<std::size_t>(kMaxPerType)) {
        const std::int32_t oldest = list.back();
        list.pop_back();
        const auto found = m_messages.find(oldest);
        if (found == m_messages.end())
            continue;
        // Both links are read before the node goes. If 4, 5 and 6 are chained and 5 is dropped, 4
        // gets nextId 6 and 6 gets previousId 4.
        const std::int32_t next = found->second.nextId;
        const std::int32_t previous = found->second.previousId;
        if (next != -1)
            if (const auto after = m_messages.find(next); after != m_messages.end())
                after->second.previousId = previous;
        if (previous != -1)
            if (const auto before = m_messages.find(previous); before != m_messages.end())
                before->second.nextId = next;
        // Must come before the erase, or AddMessage would later read a freed node.
        if (&found->second == m_newest)
            m_newest = nullptr;
        m_messages.erase(found);
    }
    // Marked last, when the lists and links are already in their final shape.
    if (ChangeTracker* tracker = m_tracker ? m_tracker() : nullptr)
        tracker->Mark(kChatMarker);
}

const ChatMessage& ChatHistory::Add(ChatLine line)
{
    ChatMessage& message = AddMessage(std::move(line));
    FileByType(message);
    return message;
}

void ChatHistory::Clear()
{
    m_messages.clear();
    // Ids restart at 0, so the lists must go along with the messages; an old id left behind would
    // name a new line.
    m_types.clear();
    m_newest = nullptr;
    m_nextId = 0;
}

void ChatHistory::OnMainStateChanged(std::int32_t, std::int32_t newState)
{
    // The old state is ignored, so a report of state 10 clears even if that was already the state.
    if (newState == kLoginScreenState)
        Clear();
}

std::int32_t ChatHistory::CountOf(std::int32_t type) const
{
    const auto found = m_types.find(type);
    return found == m_types.end() ? 0 : static_cast<std::int32_t>(found->second.size());
}

const ChatMessage* ChatHistory::At(std::int32_t type, std::int32_t index) const
{
    const auto found = m_types.find(type);
    if (found == m_types.end() || index < 0 || static_cast<std::size_t>(index) >= found->second.size())
        return nullptr;
    return ById(found->second[static_cast<std::size_t>(index)]);
}

const ChatMessage* ChatHistory::ById(std::int32_t id) const
{
    const auto found = m_messages.find(id);
    return found == m_messages.end() ? nullptr : &found->second;
}

std::int32_t ChatHistory::NextIdOf(std::int32_t id) const
{
    const ChatMessage* message = ById(id);
    return message ? message->nextId : -1;
}

std::int32_t ChatHistory::PreviousIdOf(std::int32_t id) const
{
    const ChatMessage* message = ById(id);
    return message ? message->previousId : -1;
}

}  // namespace kor::game
