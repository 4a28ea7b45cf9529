#include "core/compression/HuffmanCodec.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kor::net {

HuffmanCodec::HuffmanCodec(Loader loader)
    : m_loader(std::move(loader))
{
    EnsureLoaded();
}

bool HuffmanCodec::EnsureLoaded()
{
    if (m_isLoaded)
        return true;
    if (!m_loader)
        return false;
    std::vector<std::uint8_t> table;
    if (!m_loader(table))
        return false;
    return BuildTables(table);
}

void HuffmanCodec::Clear()
{
    m_codes.clear();
    m_lengths.clear();
    m_tree.clear();
    m_peek.clear();
    m_isLoaded = false;
}

bool HuffmanCodec::BuildTables(std::span<const std::uint8_t> lengthTable)
{
    Clear();
    const std::size_t n = lengthTable.size();
    if (n == 0)
        return false;
    m_lengths.assign(lengthTable.begin(), lengthTable.end());
    m_codes.assign(n, 0);
    m_tree.assign(n, 0);
    std::size_t nodes = 0;

    // next[L]: the code the next symbol of length L receives.
    std::array<std::uint32_t, kMaxCodeLength + 1> next{};

    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t length = m_lengths[i];
        if (length == 0)
            continue;
        if (length > kMaxCodeLength) {
            Clear();
            return false;
        }

        const std::uint32_t code = next[length];
        m_codes[i] = code;
        const std::uint32_t bit = 1u << (kMaxCodeLength - length);
        std::uint32_t replacement;
        if (code & bit) {
            replacement = next[length - 1];
        } else {
            replacement = code | bit;
            for (std::uint32_t j = length - 1; j >= 1; --j) {
                if (next[j] != code)
                    break;
                const std::uint32_t jBit = 1u << (kMaxCodeLength - j);
                if (next[j] & jBit) {
                    next[j] = next[j - 1];
                    break;
                }
                next[j] |= jBit;
            }
        }
        next[length] = replacement;
        for (std::uint32_t m = length + 1; m <= kMaxCodeLength; ++m) {
            if (next[m] == code)
                next[m] = replacement;
        }

        // Walk the code's path from the root, creating one-branches as needed. Zero-branches are
        // implicit (k + 1), so the array grows as the path goes deeper. A path that runs through a
        // leaf, or ends on a node already in use, means the lengths are no prefix code.
        std::size_t k = 0;
        for (std::uint32_t b = 0; b < length; ++b) {
            if (k >= m_tree.size())
                m_tree.resize(std::max(m_tree.size() * 2, k + 1), 0);
            if (m_tree[k] < 0) {
                Clear();
                return false;
            }
            if (code & (0x80000000u >> b)) {
                if (m_tree[k] == 0)
                    m_tree[k] = static_cast<std::int32_t>(nodes);
                k = static_cast<std::size_t>(m_tree[k]);
            } else {
                ++k;
            }
        }
        if (k >= m_tree.size())
            m_tree.resize(std::max(m_tree.size() * 2, k + 1), 0);
        if (m_tree[k] != 0) {
            Clear();
            return false;
        }
        m_tree[k] = ~static_cast<std::int32_t>(i);
        if (k >= nodes)
            nodes = k + 1;
    }
    if (!EveryCodeReachesItsLeaf()) {
        Clear();
        return false;
    }
    BuildPeekTable();
    m_isLoaded = true;
    return true;
}

bool HuffmanCodec::EveryCodeReachesItsLeaf() const
{
    // Lengths that are no prefix code can leave paths that merge or loop back on themselves; then
    // decoding would not give back what Compress wrote. Walk each code as the decoder does.
    const std::size_t treeSize = m_tree.size();
    for (std::size_t i = 0; i < m_lengths.size(); ++i) {
        const std::uint32_t length = m_lengths[i];
        std::size_t node = 0;
        for (std::uint32_t b = 0; b < length; ++b) {
            if (m_tree[node] < 0)
                return false;
            if (m_codes[i] & (0x80000000u >> b)) {
                if (m_tree[node] <= 0)
                    return false;
                node = static_cast<std::size_t>(m_tree[node]);
            } else {
                ++node;
            }
            if (node >= treeSize)
                return false;
        }
        if (length != 0 && m_tree[node] != ~static_cast<std::int32_t>(i))
            return false;
    }
    return true;
}

std::int32_t HuffmanCodec::Compress(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& output)
{
    if (!EnsureLoaded())
        return 0;

    std::size_t count = 0;
    for (std::uint8_t c : text) {
        if (c < m_lengths.size() && m_lengths[c] != 0)
            ++count;
    }
    if (count > kMaxTextLength)
        return 0;

    const std::size_t start = output.size();
    if (count < 128) {
        output.push_back(static_cast<std::uint8_t>(count));
    } else {
        const std::size_t field = count + 32768;
        output.push_back(static_cast<std::uint8_t>(field >> 8));
        output.push_back(static_cast<std::uint8_t>(field));
    }

    // Bits gather in the top of a 64-bit word and leave it a byte at a time.
    std::uint64_t pending = 0;
    unsigned pendingBits = 0;
    for (std::uint8_t c : text) {
        if (c >= m_lengths.size() || m_lengths[c] == 0)
            continue;
        const unsigned length = m_lengths[c];
        pending |= (static_cast<std::uint64_t>(m_codes[c]) << 32) >> pendingBits;
        pendingBits += length;
        while (pendingBits >= 8) {
            output.push_back(static_cast<std::uint8_t>(pending >> 56));
            pending <<= 8;
            pendingBits -= 8;
        }
    }
    if (pendingBits > 0)
        output.push_back(static_cast<std::uint8_t>(pending >> 56));
    return static_cast<std::int32_t>(output.size() - start);
}

std::optional<std::size_t> HuffmanCodec::Decompress(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& text)
{
    text.clear();
    if (!EnsureLoaded() || input.empty())
        return std::nullopt;

    std::size_t count = input[0];
    std::size_t pos = 1;
    if (count & 0x80) {
        if (input.size() < 2)
            return std::nullopt;
        count = ((count << 8) | input[1]) - 32768;
        pos = 2;
    }
    // Each code starts with one look-up of its first kPeekBits bits; only codes longer than that
    // (and bit strings that lead nowhere, so that the walk finds where) go on through the tree one
    // bit at a time. Every code takes a bit at least, so a count beyond the bits fails at once.
    const std::size_t totalBits = input.size() * 8;
    std::size_t bit = pos * 8;
    if (count > totalBits - std::min(bit, totalBits))
        return std::nullopt;
    text.resize(count);
    for (std::size_t out = 0; out < count; ++out) {
        const PeekEntry entry = m_peek[PeekAt(input, bit)];
        std::size_t node = 0;
        if (entry.kind == PeekEntry::kLeaf) {
            // The look-up reads zeros past the end: the code must end inside the input.
            if (bit + entry.length > totalBits)
                return Unreadable(text);
            text[out] = entry.symbol;
            bit += entry.length;
            continue;
        }
        if (entry.kind == PeekEntry::kInner) {
            if (bit + kPeekBits > totalBits)
                return Unreadable(text);
            node = entry.node;
            bit += kPeekBits;
        }
        const std::int32_t symbol = WalkFrom(node, input, bit);
        if (symbol < 0 || symbol > 0xFF)
            return Unreadable(text);
        text[out] = static_cast<std::uint8_t>(symbol);
    }
    return (bit + 7) / 8;
}

std::optional<std::size_t> HuffmanCodec::Unreadable(std::vector<std::uint8_t>& text)
{
    text.clear();
    return std::nullopt;
}

std::int32_t HuffmanCodec::WalkFrom(std::size_t node, std::span<const std::uint8_t> input, std::size_t& bit) const
{
    const std::size_t totalBits = input.size() * 8;
    while (bit < totalBits) {
        const bool one = (input[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        if (one) {
            // Node 0 is never a one-branch target, so 0 marks a branch that no code takes.
            if (m_tree[node] <= 0)
                return -1;
            node = static_cast<std::size_t>(m_tree[node]);
        } else {
            ++node;
        }
        if (node >= m_tree.size())
            return -1;
        if (m_tree[node] < 0)
            return ~m_tree[node];
    }
    return -1;
}

std::size_t HuffmanCodec::PeekAt(std::span<const std::uint8_t> input, std::size_t bit)
{
    const std::size_t byte = bit / 8;
    std::uint32_t window = 0;
    if (byte + 3 <= input.size()) {
        window = static_cast<std::uint32_t>(input[byte]) << 16 | static_cast<std::uint32_t>(input[byte + 1]) << 8 |
                 input[byte + 2];
    } else {
        for (std::size_t i = 0; i < 3; ++i)
            window = window << 8 | (byte + i < input.size() ? input[byte + i] : 0u);
    }
    return (window >> (24 - kPeekBits - bit % 8)) & ((1u << kPeekBits) - 1);
}

void HuffmanCodec::BuildPeekTable()
{
    m_peek.assign(std::size_t{1} << kPeekBits, PeekEntry{});
    for (std::uint32_t prefix = 0; prefix < m_peek.size(); ++prefix) {
        PeekEntry& entry = m_peek[prefix];
        std::size_t node = 0;
        for (std::uint32_t depth = 1; depth <= kPeekBits; ++depth) {
            if (prefix & (1u << (kPeekBits - depth))) {
                if (m_tree[node] <= 0)
                    break;  // leads nowhere: the walk says so
                node = static_cast<std::size_t>(m_tree[node]);
            } else {
                ++node;
            }
            if (node >= m_tree.size())
                break;
            if (m_tree[node] < 0) {
                const std::int32_t symbol = ~m_tree[node];
                if (symbol <= 0xFF)
                    entry = {PeekEntry::kLeaf, static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(symbol), 0};
                break;
            }
            if (depth == kPeekBits)
                entry = {PeekEntry::kInner, 0, 0, static_cast<std::uint32_t>(node)};
        }
    }
}

}  // namespace kor::net
