/*
 * Stores world text labels in a doubly linked list and draws them through the text renderer. Add
 * takes a node from the inline free stack, or from the heap once that is empty, and links it at
 * the tail. Expire, Clear and a main state change all unlink through Remove, which returns the
 * node to where it came from and keeps the counts right.
 */
#include "sk2client/services/WorldTextList.h"

#include "graphics/ui/text/TextRenderer.h"

#include <utility>

namespace kor::game {
namespace {

// The server's labels are centred on their point, with a shadow of their colour's alpha over black.
constexpr std::uint8_t kCentred = 1;

}  // namespace

WorldTextList::WorldTextList()
{
    // Taken from the back, so the first label gets the first node.
    for (std::size_t i = 0; i < kInlineNodes; ++i) {
        m_inline[i].inlineNode = true;
        m_freeInline[kInlineNodes - 1 - i] = &m_inline[i];
    }
    m_freeCount = kInlineNodes;
}

WorldTextList::~WorldTextList() { Clear(); }

void WorldTextList::Add(WorldText label)
{
    // The oldest label goes before a node is taken, so if it held an inline node, the new label
    // reuses that one.
    if (m_size >= kMaxLabels)
        Remove(m_head);
    Node* node = nullptr;
    if (m_freeCount > 0) {
        node = m_freeInline[--m_freeCount];
    } else {
        node = new Node;
        ++m_heapNodes;
    }
    node->label = std::move(label);
    node->next = nullptr;
    node->prev = m_tail;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_size;
}

void WorldTextList::Remove(Node* node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        m_head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        m_tail = node->prev;
    --m_size;
    if (node->inlineNode) {
        // An inline node is not destroyed, so its label is reset to let go of the text. Its old
        // links may stay, as Add overwrites both.
        node->label = WorldText{};
        m_freeInline[m_freeCount++] = node;
    } else {
        delete node;
        --m_heapNodes;
    }
}

void WorldTextList::Expire(std::uint32_t tickNumber)
{
    for (Node* node = m_head; node;) {
        // Read before Remove, which may delete the node.
        Node* next = node->next;
        // A label with expiry tick 100 survives tick 100 and goes at 101. Labels are not sorted by
        // expiry, so the whole list is walked.
        if (node->label.expiryTick < tickNumber)
            Remove(node);
        node = next;
    }
}

void WorldTextList::Clear()
{
    while (m_head)
        Remove(m_head);
}

void WorldTextList::OnMainStateChanged(std::int32_t oldState, std::int32_t newState)
{
    if (oldState != newState)
        Clear();
}

void WorldTextList::ForEach(const std::function<void(const WorldText&)>& visit) const
{
    for (const Node* node = m_head; node; node = node->next)
        visit(node->label);
}

void WorldTextList::Draw(graphics::TextRenderer& renderer, const WorldTextFrame& frame) const
{
    if (!m_head || frame.fontId == -1 || !frame.font || !frame.world)
        return;
    graphics::Font* font = frame.font(frame.fontId);
    if (!font)
        return;
    const WorldMatrices* world = frame.world();
    if (!world)
        return;
    graphics::TextStyle style;
    style.font = font;
    style.horizontalAlign = kCentred;
    style.hasShadow = 1;
    for (const Node* node = m_head; node; node = node->next) {
        const WorldText& label = node->label;
        if (label.text.empty())
            continue;
        style.colour = label.colour;
        // Keeps only the alpha byte: 0xFF000080 gives the shadow 0x00000080, black with the
        // label's own alpha.
        style.shadowColour = label.colour & 0xFFu;
        renderer.DrawTextAtWorldPosition(label.x, label.y, label.z, world->projection.data(), world->view.data(),
                                         label.text, style);
    }
}

}  // namespace kor::game
