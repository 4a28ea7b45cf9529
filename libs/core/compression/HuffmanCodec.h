#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kor::net {

// The prefix code of chat texts. Server and client derive the same codes from a shared table of
// code lengths (one byte per symbol), so the canonical assignment in BuildTables is exact to the
// bit. The table arrives as content and may come late: the codec loads it on first use.
//
// This is the 8-bit core of the chat codec: texts here are Windows-1252 bytes; the protocol layer
// converts from and to UTF-8 and moves its buffer positions by the byte counts returned here.
// Wire form of a text: the character count (one byte below 128, else two bytes big-endian holding
// count + 32768), then the codes packed from the most significant bit, the last byte zero-padded.
// One thread at a time.
class HuffmanCodec {
public:
    // Fills the vector with the code-length table; false while it is not available.
    using Loader = std::function<bool(std::vector<std::uint8_t>& lengthTable)>;

    static constexpr std::uint32_t kMaxCodeLength = 32;
    static constexpr std::size_t kMaxTextLength = 32767;

    // Keeps the loader and tries to load at once.
    explicit HuffmanCodec(Loader loader);

    // True when the tables are built; otherwise runs the loader and builds them from its bytes.
    // False while the loader fails or its table is rejected; the next call tries again.
    bool EnsureLoaded();
    bool IsLoaded() const { return m_isLoaded; }

    // Builds lengths, codes and the decoding tree from a length table. Rejects (false, tables left
    // empty) an empty table, a code length above 32, and lengths whose codes the tree cannot give
    // back (no prefix code: one code runs through or onto another's). Incomplete tables build and
    // leave some bit strings undecodable.
    bool BuildTables(std::span<const std::uint8_t> lengthTable);

    // Appends the compressed form of text to output and returns the bytes appended. Characters
    // without a code are left out and not counted. Returns 0, appending nothing, when the table is
    // not loaded or more than kMaxTextLength characters would be coded.
    std::int32_t Compress(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& output);

    // Reads one compressed text from the start of input into text (replacing it) and returns the
    // bytes it took: the count and every byte up to the one in which the last code ended.
    // Nothing (text left empty) when the table is not loaded, the input ends early, or the bits
    // lead nowhere in the tree.
    std::optional<std::size_t> Decompress(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& text);

    // Per symbol: the code left-aligned (first bit is bit 31) and its length (0: no code).
    const std::vector<std::uint32_t>& Codes() const { return m_codes; }
    const std::vector<std::uint32_t>& Lengths() const { return m_lengths; }
    // Decoding tree: node 0 is the root; from node k a 0 bit leads to k + 1 and a 1 bit to tree[k];
    // a negative value v marks the leaf of symbol ~v.
    const std::vector<std::int32_t>& Tree() const { return m_tree; }

private:
    // The first bits of a code looked up at once: the code's symbol and length when it is that
    // short, else the tree node those bits lead to (or Walk: they lead nowhere).
    static constexpr std::uint32_t kPeekBits = 10;
    struct PeekEntry {
        enum Kind : std::uint8_t { kWalk, kLeaf, kInner };
        Kind kind = kWalk;
        std::uint8_t length = 0;
        std::uint8_t symbol = 0;
        std::uint32_t node = 0;
    };

    void Clear();
    bool EveryCodeReachesItsLeaf() const;
    void BuildPeekTable();
    // The kPeekBits bits from a bit position, zeros past the end of input.
    static std::size_t PeekAt(std::span<const std::uint8_t> input, std::size_t bit);
    // Walks the tree from node, reading bits from bit on: the symbol reached, or -1 when the input
    // ends first or the bits lead nowhere.
    std::int32_t WalkFrom(std::size_t node, std::span<const std::uint8_t> input, std::size_t& bit) const;
    static std::optional<std::size_t> Unreadable(std::vector<std::uint8_t>& text);

    Loader m_loader;
    std::vector<std::uint32_t> m_codes;
    std::vector<std::uint32_t> m_lengths;
    std::vector<std::int32_t> m_tree;
    std::vector<PeekEntry> m_peek;
    bool m_isLoaded = false;
};

}  // namespace kor::net
