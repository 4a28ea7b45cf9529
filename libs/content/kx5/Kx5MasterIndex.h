#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

// The public key that signs master indexes: RSA exponent and modulus as unsigned big-endian byte
// strings. A default-constructed key is "not configured", and a master index checked with it is
// refused. Accepting an unsigned index (the signature block is then the plain digest) has to be asked
// for explicitly and is honoured only in builds with assertions (tests, development servers).
class Kx5SignatureKey {
public:
    Kx5SignatureKey() = default;

    static Kx5SignatureKey Rsa(std::span<const std::uint8_t> exponent, std::span<const std::uint8_t> modulus);
    // Hexadecimal texts (no prefix); an empty key when either text is not hexadecimal.
    static Kx5SignatureKey RsaFromHex(std::string_view exponentHex, std::string_view modulusHex);
    static Kx5SignatureKey Unsigned();

    bool IsRsa() const { return !m_exponent.empty() && !m_modulus.empty(); }
    bool IsUnsigned() const { return m_unsigned; }
    bool IsConfigured() const { return IsRsa() || m_unsigned; }
    std::span<const std::uint8_t> GetExponent() const { return m_exponent; }
    std::span<const std::uint8_t> GetModulus() const { return m_modulus; }

private:
    std::vector<std::uint8_t> m_exponent;
    std::vector<std::uint8_t> m_modulus;
    bool m_unsigned = false;
};

// One archive's line of the master index: its reference table's CRC, version and digest.
struct Kx5MasterEntry {
    std::uint32_t crc = 0;
    std::uint32_t version = 0;
    std::array<std::uint8_t, 64> digest{};
    std::uint32_t groupCount = 0;
    std::uint32_t size = 0;
};

// The signed root of the content store: for every archive the CRC-32, version and Whirlpool digest
// of its reference table. Decoded and read on the content client's main thread.
class Kx5MasterIndex {
public:
    // Containers of 65,536 bytes or more are refused: the worker carries their length in 16 bits.
    static constexpr std::size_t kMaxSize = 0xFFFF;
    static constexpr std::size_t kEntrySize = 80;
    static constexpr std::size_t kHeaderSize = 6;
    static constexpr std::size_t kSignedSize = 65;

    enum class Status {
        Verified,     // entries installed
        BadSignature, // the signature does not match the entries: no entries
        NoKey,        // no key configured (or unsigned accepted only in development builds): no entries
        Malformed,    // lengths do not fit the bytes or the size limit: no entries
    };

    // Builds the index from a master index container. Whatever the status, the highest archive id
    // is the count the bytes give minus 1 (-1 when not even the count can be read); entries are
    // installed only when the signature verifies. error (when given) names a fault.
    Status Decode(std::span<const std::uint8_t> bytes, const Kx5SignatureKey& key, std::string* error = nullptr);

    // archive count - 1 (-1 for none).
    std::int32_t GetHighestArchiveId() const { return m_highestArchiveId; }
    std::size_t GetEntryCount() const { return m_entries.size(); }
    // The archive's entry; null when the archive is not below the entry count.
    const Kx5MasterEntry* GetEntry(std::uint32_t archive) const
    {
        return archive < m_entries.size() ? &m_entries[archive] : nullptr;
    }

private:
    std::int32_t m_highestArchiveId = -1;
    std::vector<Kx5MasterEntry> m_entries;
};

}  // namespace kor
