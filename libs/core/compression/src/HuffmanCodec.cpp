#include "core/compression/HuffmanCodec.h"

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
    text.reserve(count);

    const std::size_t treeSize = m_tree.size();
    std::size_t node = 0;
    bool isBroken = false;
    for (; pos < input.size() && text.size() < count && !isBroken; ++pos) {
        const std::uint8_t byte = input[pos];
        for (int bit = 7; bit >= 0 && text.size() < count; --bit) {
            if (byte & (1u << bit)) {
                // Node 0 is never a one-branch target, so 0 marks a branch that no code takes.
                if (m_tree[node] <= 0) {
                    isBroken = true;
                    break;
                }
                node = static_cast<std::size_t>(m_tree[node]);
            } else {
                ++node;
            }
            if (node >= treeSize) {
                isBroken = true;
                break;
            }
            const std::int32_t value = m_tree[node];
            if (value < 0) {
                const auto symbol = static_cast<std::uint32_t>(~value);
                if (symbol > 0xFF) {
                    isBroken = true;
                    break;
                }
                text.push_back(static_cast<std::uint8_t>(symbol));
                node = 0;
            }
        }
    }
    if (isBroken || text.size() < count) {
        text.clear();
        return std::nullopt;
    }
    return pos;
}

}  // namespace kor::net
