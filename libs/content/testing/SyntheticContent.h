#pragma once

#include "content/kx5/Kx5MasterIndex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Builders of synthetic content for tests, the loopback content server and benchmarks: containers
// in every compression type, multi-file groups, PNG image groups, reference tables, signed master
// indexes, and mutators that break them on purpose. Deterministic for a given input.
namespace kor::content::testing {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 64>;

// ---- Containers and group payloads --------------------------------------------------------------

// A container of the payload: compression 0 none, 1 bzip2, 2 gzip (fixed 10-byte header without a
// file name, raw deflate, CRC and size trailer), 3 LZMA (5 property bytes and the stream).
Bytes EncodeContainer(std::span<const std::uint8_t> payload, std::uint8_t compression);

// The decoded form of a multi-file group: each file cut into chunkCount chunks, chunk 0 of every file
// first, then the table of chunk size deltas and the chunk count byte.
Bytes EncodeMultiFileGroup(const std::vector<Bytes>& files, std::uint32_t chunkCount = 1);

// The indexed form the worker delivers for a multi-file group: byte 1, fileCount + 1 offsets, files.
Bytes IndexedMultiFileGroup(const std::vector<Bytes>& files);

// Deterministic bytes for tests: size bytes from a seed (a mix of runs and noise, so that they
// compress somewhat).
Bytes PatternBytes(std::size_t size, std::uint32_t seed);

// ---- Images -------------------------------------------------------------------------------------

enum class PngForm { Rgba, Rgb };

// A PNG of 8-bit RGBA pixels (width * height * 4 bytes); the Rgb form drops alpha, which the decoder
// restores as 255.
Bytes EncodePng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba, PngForm form = PngForm::Rgba);

// An image group payload (content kind 3) and the raw form the worker converts it to.
struct ImageGroup {
    Bytes payload;    // F, then per face M, then per mip 4 bytes and a PNG
    Bytes converted;  // M, width, height (big-endian), then RGBA face by face, mip by mip
};
ImageGroup MakeImageGroup(std::uint32_t faces, std::uint32_t mips, std::uint32_t width, std::uint32_t height,
                          std::uint32_t seed, PngForm form = PngForm::Rgba);

// ---- Reference tables ---------------------------------------------------------------------------

struct GroupSpec {
    std::uint32_t id = 0;
    std::vector<Bytes> files;            // one file: a single-file group
    std::vector<std::uint32_t> fileIds;  // empty: 0 to files.size() - 1
    std::uint8_t compression = 0;
    std::uint32_t version = 1;
    std::string name;                    // its name key goes into tables with names
    std::optional<std::uint32_t> nameKey;  // written as it is in place of the name's key
    std::uint32_t chunkCount = 1;
    std::uint32_t extraWord = 0;
    // Set instead of files for a group whose payload is given whole (an image group, for example).
    Bytes payload;
    bool usePayload = false;
};

struct BuiltGroup {
    std::uint32_t id = 0;
    std::uint32_t version = 0;
    std::uint32_t fileCount = 0;
    std::vector<std::uint32_t> fileIds;
    Bytes payload;       // what the container holds (a single file, or the chunked multi-file form)
    Bytes container;
    std::uint32_t crc = 0;
    Digest digest{};
    Bytes forUse;        // what the worker delivers for use (the file, or the indexed form)
};

struct SyntheticArchive {
    std::uint8_t id = 0;
    std::map<std::uint32_t, BuiltGroup> groups;
    Bytes table;           // the decoded reference table
    Bytes tableContainer;  // as served for 255/id
    std::uint32_t tableCrc = 0;
    Digest tableDigest{};
    std::uint32_t revision = 0;
};

class ArchiveBuilder {
public:
    explicit ArchiveBuilder(std::uint8_t archiveId) : m_archive(archiveId) {}

    ArchiveBuilder& WithNames(bool on = true) { return Flag(1, on); }
    ArchiveBuilder& WithDigests(bool on = true) { return Flag(2, on); }
    ArchiveBuilder& WithSizes(bool on = true) { return Flag(4, on); }
    ArchiveBuilder& WithExtraWord(bool on = true) { return Flag(8, on); }
    ArchiveBuilder& Revision(std::uint32_t revision) { m_revision = revision; return *this; }
    ArchiveBuilder& TableCompression(std::uint8_t compression) { m_tableCompression = compression; return *this; }
    // Fault: the table claims this format byte (7 is the only valid one).
    ArchiveBuilder& Format(std::uint8_t format) { m_format = format; return *this; }
    ArchiveBuilder& AddGroup(GroupSpec group);

    SyntheticArchive Build() const;

private:
    ArchiveBuilder& Flag(std::uint8_t bit, bool on)
    {
        m_flags = on ? (m_flags | bit) : (m_flags & ~bit);
        return *this;
    }

    std::uint8_t m_archive;
    std::uint8_t m_flags = 0;
    std::uint32_t m_revision = 1;
    std::uint8_t m_tableCompression = 0;
    std::uint8_t m_format = 7;
    std::vector<GroupSpec> m_groups;
};

// ---- Master index -------------------------------------------------------------------------------

// The test key pair that signs master indexes (generated once for tests; never a real peer's key).
class TestSigningKey {
public:
    static const TestSigningKey& Get();
    // The public half as the client configures it.
    Kx5SignatureKey PublicKey() const;
    // The signature block for the signed bytes (archive count and entries): the 65-byte value
    // (firstByte, then their Whirlpool digest) raised to the private exponent.
    Bytes Sign(std::span<const std::uint8_t> signedBytes, std::uint8_t firstByte = 0x0A) const;
    // Raises any value to the private exponent (for signature edge cases).
    Bytes SignValue(std::span<const std::uint8_t> value) const;
    const std::string& ModulusHex() const { return m_modulusHex; }
    const std::string& PublicExponentHex() const { return m_exponentHex; }

private:
    TestSigningKey();
    std::string m_modulusHex;
    std::string m_exponentHex;
    std::string m_privateHex;
};

enum class Signing { TestKey, Unsigned };

// A master index container for the entries (archive 0 first). Signed with the test key, or carrying
// the plain 65-byte value (first byte 0x0A, then the digest) for the unsigned form.
Bytes EncodeMasterIndex(const std::vector<Kx5MasterEntry>& entries, Signing signing = Signing::TestKey);
// The bytes the signature covers: the archive count and the entries.
Bytes MasterIndexSignedBytes(const std::vector<Kx5MasterEntry>& entries);
// A master index container with a given signature block.
Bytes EncodeMasterIndexWithBlock(const std::vector<Kx5MasterEntry>& entries, std::span<const std::uint8_t> block);
// The master entry of an archive's table.
Kx5MasterEntry MasterEntryFor(const SyntheticArchive& archive);

// A set of archives with their master index, as a content server serves it.
struct ContentWorld {
    std::map<std::uint8_t, SyntheticArchive> archives;
    Bytes masterIndex;

    void Add(SyntheticArchive archive) { archives[archive.id] = std::move(archive); }
    // Builds the master index over archives 0 to the highest id (absent ones get empty entries).
    void Finish(Signing signing = Signing::TestKey);
};

// A small world of three archives: 0 (every compression type, single and multi-file groups, names,
// digests and sizes), 1 (sparse group and file ids) and 2 (image groups).
ContentWorld MakeDefaultWorld(std::uint32_t seed = 1);

// ---- Fault mutators ----------------------------------------------------------------------------

// Flips bits of one byte (offset taken modulo the size; nothing for empty bytes).
void FlipByte(Bytes& bytes, std::size_t offset, std::uint8_t mask = 0x01);
// Rewrites a decoded reference table's format byte or revision.
void SetTableFormat(Bytes& table, std::uint8_t format);
void SetTableRevision(Bytes& table, std::uint32_t revision);

// CRC-32 and Whirlpool of bytes.
std::uint32_t CrcOf(std::span<const std::uint8_t> bytes);
Digest DigestOf(std::span<const std::uint8_t> bytes);

}  // namespace kor::content::testing
