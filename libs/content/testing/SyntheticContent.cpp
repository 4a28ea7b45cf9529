/*
 * Builds complete archives in memory, together with the checksums that tie their layers to each
 * other. Data flows upwards: file bytes are joined into a group payload, packed into a container
 * and hashed; those hashes go into the archive's reference table, which is packed and hashed in
 * turn; the table hashes go into the master index, which is signed last. A change at one layer
 * therefore needs the layers above it rebuilt. Encoders throw when a compressor fails. The fault
 * functions at the end edit bytes in place and update no recorded hash.
 */
#include "content/testing/SyntheticContent.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/testing/BigEndian.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"
#include "core/io/ByteWriter.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

// Sections: containers and group payloads; images; reference tables; master index; worlds; faults.
namespace kor::content::testing {
namespace {

// Gzip's trailer needs this order, low byte first, while the container and table fields around it
// are big-endian.
void PutLittleEndian32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes Bzip2(std::span<const std::uint8_t> payload)
{
    // libbz2 asks for room of the input size plus 1% plus 600 bytes, which makes a single call
    // enough: 3,000 bytes in gives a buffer of 3,630. The call replaces size with the length
    // really written, and the resize below trims to it.
    unsigned int size = static_cast<unsigned int>(payload.size() + payload.size() / 100 + 600);
    Bytes out(size);
    const int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                                const_cast<char*>(reinterpret_cast<const char*>(payload.data())),
                                                static_cast<unsigned int>(payload.size()), 9, 0, 0);
    if (result != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    out.resize(size);
    return out;
}

Bytes Gzip(std::span<const std::uint8_t> payload)
{
    // Fixed header: magic, deflate, no flags (so no file name), no time, no extra flags, unknown OS.
    Bytes out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
    z_stream stream{};
    // Negative window bits select raw deflate without zlib's own header and checksum, since the
    // gzip header above and the trailer below are written by hand.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate set-up failed");
    const std::size_t header = out.size();
    // deflateBound gives the worst-case output size, so one deflate call with Z_FINISH can reach
    // the end of the stream without a loop.
    out.resize(header + deflateBound(&stream, static_cast<uLong>(payload.size())));
    stream.next_in = const_cast<Bytef*>(payload.data());
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = out.data() + header;
    stream.avail_out = static_cast<uInt>(out.size() - header);
    const int result = deflate(&stream, Z_FINISH);
    // The stream is released before the result is tested, so the throw below leaks nothing.
    // deflateEnd leaves total_out readable for the resize.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(header + stream.total_out);
    // The checksum and the length both describe the uncompressed payload, not the deflated bytes,
    // and must come in this order.
    PutLittleEndian32(out, static_cast<std::uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size()))));
    PutLittleEndian32(out, static_cast<std::uint32_t>(payload.size()));
    return out;
}

// Encodes to the stand-alone LZMA form and then cuts the length field out of its header. What
// remains is 5 property bytes (one for the coder parameters, four for the dictionary size)
// followed directly by the compressed stream.
Bytes Lzma(std::span<const std::uint8_t> payload)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = 1u << 20;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        throw std::runtime_error("LZMA set-up failed");
    // This is a first guess and not a bound; the loop doubles the buffer whenever it fills up.
    Bytes out(payload.size() + payload.size() / 2 + 1024);
    stream.next_in = payload.data();
    stream.avail_in = payload.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        if (stream.avail_out == 0) {
            const std::size_t done = out.size();
            out.resize(done * 2);
            // The resize may move the buffer, so next_out has to be set again from out.data(). The
            // old size marks where the output continues.
            stream.next_out = out.data() + done;
            stream.avail_out = out.size() - done;
        }
        result = lzma_code(&stream, LZMA_FINISH);
    }
    const std::size_t total = stream.total_out;
    lzma_end(&stream);
    // The header alone takes 13 bytes, so anything shorter could not survive the erase below.
    if (result != LZMA_STREAM_END || total < 13)
        throw std::runtime_error("LZMA compression failed");
    out.resize(total);
    // The stand-alone form carries an 8-byte length after the 5 property bytes; containers do not.
    out.erase(out.begin() + 5, out.begin() + 13);
    return out;
}

}  // namespace

// ---- Containers and group payloads --------------------------------------------------------------

Bytes EncodeContainer(std::span<const std::uint8_t> payload, std::uint8_t compression)
{
    // The result is the type byte, the packed size, the unpacked size for types 1 to 3, then the
    // data. A 100-byte payload stored with type 0 thus gives 105 bytes, and a compressed one costs
    // 9 bytes beyond its packed data.
    Bytes data;
    switch (compression) {
    case 0:
        data.assign(payload.begin(), payload.end());
        break;
    case 1:
        data = Bzip2(payload);
        break;
    case 2:
        data = Gzip(payload);
        break;
    case 3:
        data = Lzma(payload);
        break;
    default:
        throw std::invalid_argument("compression type above 3");
    }
    Bytes out;
    out.reserve(data.size() + 9);
    out.push_back(compression);
    PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    if (compression != 0)
        PutBigEndian32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes EncodeMultiFileGroup(const std::vector<Bytes>& files, std::uint32_t chunkCount)
{
    // The count is stored in the single last byte, from which a decoder finds the size table, so
    // it has to fit there and cannot be 0.
    if (chunkCount == 0 || chunkCount > 255)
        throw std::invalid_argument("chunk count must be 1 to 255");
    Bytes out;
    // chunkSize[c][f]: file f's bytes cut into chunkCount nearly equal pieces.
    std::vector<std::vector<std::uint32_t>> sizes(chunkCount, std::vector<std::uint32_t>(files.size()));
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::size_t n = files[f].size();
        std::size_t start = 0;
        for (std::uint32_t c = 0; c < chunkCount; ++c) {
            // Cutting at multiples of n / chunkCount, rounded down, makes the last cut land
            // exactly on n, so no byte is lost. A 10-byte file in 3 chunks is cut at 3, 6 and 10,
            // giving sizes 3, 3 and 4. A file shorter than the chunk count gets some empty chunks.
            const std::size_t end = n * (c + 1) / chunkCount;
            sizes[c][f] = static_cast<std::uint32_t>(end - start);
            start = end;
        }
    }
    // at[f] is how much of file f has been written; it carries over from one chunk to the next.
    std::vector<std::size_t> at(files.size(), 0);
    for (std::uint32_t c = 0; c < chunkCount; ++c) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            out.insert(out.end(), files[f].begin() + static_cast<std::ptrdiff_t>(at[f]),
                       files[f].begin() + static_cast<std::ptrdiff_t>(at[f] + sizes[c][f]));
            at[f] += sizes[c][f];
        }
    }
    for (std::uint32_t c = 0; c < chunkCount; ++c) {
        // Deltas run across the files of one chunk and restart from 0 for the next. Sizes 5 and 3
        // are stored as 5 and -2, the latter as 0xFFFFFFFE, so a reader has to add them as signed
        // or wrapping 32-bit values.
        std::int64_t previous = 0;
        for (std::size_t f = 0; f < files.size(); ++f) {
            PutBigEndian32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(sizes[c][f] - previous)));
            previous = sizes[c][f];
        }
    }
    out.push_back(static_cast<std::uint8_t>(chunkCount));
    return out;
}

Bytes IndexedMultiFileGroup(const std::vector<Bytes>& files)
{
    Bytes out;
    out.push_back(1);
    // Offsets count from the start of the result: one leading byte plus 4 * (files + 1) bytes of
    // offsets. Files of 3 and 4 bytes give 13, 16 and 20.
    std::uint32_t offset = static_cast<std::uint32_t>(5 + 4 * files.size());
    for (const Bytes& file : files) {
        PutBigEndian32(out, offset);
        offset += static_cast<std::uint32_t>(file.size());
    }
    // The extra offset is the total size, so file i always spans offset i to offset i + 1 and the
    // last file needs no special case.
    PutBigEndian32(out, offset);
    for (const Bytes& file : files)
        out.insert(out.end(), file.begin(), file.end());
    return out;
}

// The sequence depends on the seed and the position alone, so a longer result begins with the same
// bytes as a shorter one of the same seed. Seed 1 gives 64 bytes of value 1 at the start and 64 of
// value 5 from byte 256.
Bytes PatternBytes(std::size_t size, std::uint32_t seed)
{
    Bytes out(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        // The state advances in the constant runs too. The noise uses its top byte because the low
        // bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        // Every fourth run of 64 bytes is constant, so compressors find something to do.
        out[i] = ((i / 64) % 4 == 0) ? static_cast<std::uint8_t>(seed + i / 64) : static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

// ---- Images -------------------------------------------------------------------------------------

Bytes EncodePng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba, PngForm form)
{
    // rgba must hold width * height * 4 bytes in both forms, which is not checked here. The source
    // step stays 4 bytes per pixel while 3 or 4 of them are copied.
    const std::uint32_t channels = form == PngForm::Rgba ? 4 : 3;
    Bytes raw;
    raw.reserve((std::size_t{width} * channels + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = rgba.data() + (std::size_t{y} * width + x) * 4;
            raw.insert(raw.end(), pixel, pixel + channels);
        }
    }
    // PNG image data is a zlib stream, header and checksum included, so compress2 fits here where
    // Gzip needs raw deflate.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::runtime_error("PNG data compression failed");
    packed.resize(packedSize);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A chunk's length counts its data alone, but its CRC covers the type and the data. Hence
    // typeAt is taken after the length is written.
    const auto chunk = [&out](const char* type, const Bytes& data) {
        PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
        const std::size_t typeAt = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        PutBigEndian32(out, static_cast<std::uint32_t>(
                                crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
    };
    Bytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header.push_back(8);                                       // bit depth
    header.push_back(form == PngForm::Rgba ? 6 : 2);           // colour type
    // The last three header bytes are the compression method, the filter method and the absence of
    // interlacing.
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// Builds the PNG payload and the expected conversion in the same pass from the same pixels, so the
// two cannot drift apart. The face count goes into payload alone; converted starts with the mip
// count and the top level's size.
ImageGroup MakeImageGroup(std::uint32_t faces, std::uint32_t mips, std::uint32_t width, std::uint32_t height,
                          std::uint32_t seed, PngForm form)
{
    ImageGroup group;
    group.payload.push_back(static_cast<std::uint8_t>(faces));
    group.converted.push_back(static_cast<std::uint8_t>(mips));
    PutBigEndian32(group.converted, width);
    PutBigEndian32(group.converted, height);
    for (std::uint32_t face = 0; face < faces; ++face) {
        group.payload.push_back(static_cast<std::uint8_t>(mips));
        for (std::uint32_t level = 0; level < mips; ++level) {
            // Each level halves the one before, so 16 by 16 with 3 mips gives sides of 16, 8 and
            // 4. The caller must choose mips so that neither side reaches 0.
            const std::uint32_t w = width >> level;
            const std::uint32_t h = height >> level;
            // The seed differs by face and level, which makes a swapped face or mip visible: with
            // seed 1, face 0 level 1 uses 2 and face 1 level 0 uses 32.
            Bytes pixels = PatternBytes(std::size_t{w} * h * 4, seed + face * 31 + level);
            // Rgb drops alpha from the PNG, so the expected pixels must be made opaque to match
            // what comes back from decoding.
            if (form == PngForm::Rgb) {
                for (std::size_t i = 3; i < pixels.size(); i += 4)
                    pixels[i] = 0xFF;
            }
            const Bytes png = EncodePng(w, h, pixels, form);
            PutBigEndian32(group.payload, static_cast<std::uint32_t>(png.size()));
            group.payload.insert(group.payload.end(), png.begin(), png.end());
            group.converted.insert(group.converted.end(), pixels.begin(), pixels.end());
        }
    }
    return group;
}

// ---- Reference tables ---------------------------------------------------------------------------

ArchiveBuilder& ArchiveBuilder::AddGroup(GroupSpec group)
{
    m_groups.push_back(std::move(group));
    return *this;
}

// Works on a copy of the specs, so the builder can be reused or extended afterwards. The first
// loop finishes each group, because the table written next needs their hashes and sizes.
SyntheticArchive ArchiveBuilder::Build() const
{
    SyntheticArchive archive;
    archive.id = m_archive;
    archive.revision = m_revision;
    std::vector<GroupSpec> groups = m_groups;
    // Ids are stored as differences from the one before, so the groups have to be in ascending
    // order. They must also be distinct, since archive.groups keeps one entry per id while the
    // table gets one row per spec.
    std::sort(groups.begin(), groups.end(), [](const GroupSpec& a, const GroupSpec& b) { return a.id < b.id; });

    for (const GroupSpec& spec : groups) {
        BuiltGroup built;
        built.id = spec.id;
        built.version = spec.version;
        if (spec.usePayload) {
            built.payload = spec.payload;
            built.forUse = spec.payload;
            built.fileCount = 1;
            built.fileIds = spec.fileIds.empty() ? std::vector<std::uint32_t>{0} : spec.fileIds;
        } else {
            built.fileCount = static_cast<std::uint32_t>(spec.files.size());
            built.fileIds = spec.fileIds;
            if (built.fileIds.empty()) {
                for (std::uint32_t f = 0; f < built.fileCount; ++f)
                    built.fileIds.push_back(f);
            }
            // A lone file is stored bare, without a chunk table, so its stored and delivered forms
            // are equal. With more files they differ: chunked in the container, indexed for use.
            if (built.fileCount == 1) {
                built.payload = spec.files[0];
                built.forUse = spec.files[0];
            } else {
                built.payload = EncodeMultiFileGroup(spec.files, spec.chunkCount);
                built.forUse = IndexedMultiFileGroup(spec.files);
            }
        }
        // The id list decides the count in the end, so a whole payload given with several file ids
        // is counted by those ids.
        built.fileCount = static_cast<std::uint32_t>(built.fileIds.size());
        built.container = EncodeContainer(built.payload, spec.compression);
        // Both hashes cover the container with its header, so the same payload under another
        // compression type gets different ones.
        built.crc = CrcOf(built.container);
        built.digest = DigestOf(built.container);
        archive.groups[spec.id] = std::move(built);
    }

    io::ByteWriter w = io::ByteWriter::Growable(1024);
    w.WriteUInt8(m_format);
    w.WriteUInt32(m_revision);
    w.WriteUInt8(m_flags);
    w.WriteBigSmart(static_cast<std::int32_t>(groups.size()));
    std::uint32_t previous = 0;
    // The table is stored by column: one field for all groups, then the next field. Rows are
    // matched by position alone, so the loops below must keep this group order and this field
    // order. Ids 0, 1 and 5 are written as 0, 1 and 4.
    for (const GroupSpec& spec : groups) {
        w.WriteBigSmart(static_cast<std::int32_t>(spec.id - previous));
        previous = spec.id;
    }
    if (m_flags & Kx5ArchiveIndex::kFlagNames) {
        for (const GroupSpec& spec : groups)
            w.WriteUInt32(spec.nameKey ? *spec.nameKey : Kx5ArchiveIndex::NameKey(spec.name));
    }
    for (const GroupSpec& spec : groups)
        w.WriteUInt32(archive.groups[spec.id].crc);
    if (m_flags & Kx5ArchiveIndex::kFlagExtraWord) {
        for (const GroupSpec& spec : groups)
            w.WriteUInt32(spec.extraWord);
    }
    if (m_flags & Kx5ArchiveIndex::kFlagDigests) {
        for (const GroupSpec& spec : groups)
            w.WriteBytes(archive.groups[spec.id].digest.data(), 64);
    }
    if (m_flags & Kx5ArchiveIndex::kFlagSizes) {
        for (const GroupSpec& spec : groups) {
            // The unpacked size comes first, then the container size with its header: 250,000
            // bytes stored uncompressed are written as 250000 and 250005.
            w.WriteUInt32(static_cast<std::uint32_t>(archive.groups[spec.id].payload.size()));
            w.WriteUInt32(static_cast<std::uint32_t>(archive.groups[spec.id].container.size()));
        }
    }
    for (const GroupSpec& spec : groups)
        w.WriteUInt32(spec.version);
    for (const GroupSpec& spec : groups)
        w.WriteBigSmart(static_cast<std::int32_t>(archive.groups[spec.id].fileIds.size()));
    for (const GroupSpec& spec : groups) {
        // File ids restart from 0 in each group and must ascend within it. The reader splits this
        // run by the counts written just before.
        std::uint32_t previousFile = 0;
        for (std::uint32_t id : archive.groups[spec.id].fileIds) {
            w.WriteBigSmart(static_cast<std::int32_t>(id - previousFile));
            previousFile = id;
        }
    }
    // No single write above is checked, so a value that cannot be encoded surfaces here.
    if (w.HasFailed())
        throw std::runtime_error("reference table does not encode");
    const auto written = w.Written();
    archive.table.assign(written.begin(), written.end());
    archive.tableContainer = EncodeContainer(archive.table, m_tableCompression);
    archive.tableCrc = CrcOf(archive.tableContainer);
    archive.tableDigest = DigestOf(archive.tableContainer);
    return archive;
}

// ---- Master index -------------------------------------------------------------------------------

Bytes MasterIndexSignedBytes(const std::vector<Kx5MasterEntry>& entries)
{
    Bytes out;
    // The count is one byte, which limits the index to 255 entries. Each entry adds four words and
    // a 64-byte digest, 80 bytes, so three archives give 241 bytes.
    out.push_back(static_cast<std::uint8_t>(entries.size()));
    for (const Kx5MasterEntry& entry : entries) {
        PutBigEndian32(out, entry.crc);
        PutBigEndian32(out, entry.version);
        PutBigEndian32(out, entry.groupCount);
        PutBigEndian32(out, entry.size);
        out.insert(out.end(), entry.digest.begin(), entry.digest.end());
    }
    return out;
}

Bytes EncodeMasterIndexWithBlock(const std::vector<Kx5MasterEntry>& entries, std::span<const std::uint8_t> block)
{
    const Bytes signedBytes = MasterIndexSignedBytes(entries);
    Bytes out;
    // This is an uncompressed container written by hand: type 0, then a size that includes the
    // block. The signed bytes leave out this 5-byte header.
    out.push_back(0);
    PutBigEndian32(out, static_cast<std::uint32_t>(signedBytes.size() + block.size()));
    out.insert(out.end(), signedBytes.begin(), signedBytes.end());
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes EncodeMasterIndex(const std::vector<Kx5MasterEntry>& entries, Signing signing)
{
    const Bytes signedBytes = MasterIndexSignedBytes(entries);
    // The entries are serialised again inside the call; the same entries give the same bytes, so
    // the signature still fits.
    if (signing == Signing::TestKey)
        return EncodeMasterIndexWithBlock(entries, TestSigningKey::Get().Sign(signedBytes));
    Bytes block;
    block.push_back(0x0A);
    const Digest digest = DigestOf(signedBytes);
    block.insert(block.end(), digest.begin(), digest.end());
    return EncodeMasterIndexWithBlock(entries, block);
}

Kx5MasterEntry MasterEntryFor(const SyntheticArchive& archive)
{
    Kx5MasterEntry entry;
    entry.crc = archive.tableCrc;
    entry.version = archive.revision;
    entry.digest = archive.tableDigest;
    entry.groupCount = static_cast<std::uint32_t>(archive.groups.size());
    // The sum covers the group containers and not the table's own. It is added up in 64 bits and
    // then cut to the 32 bits of the field.
    std::uint64_t size = 0;
    for (const auto& [id, group] : archive.groups)
        size += group.container.size();
    entry.size = static_cast<std::uint32_t>(size);
    return entry;
}

// ---- Worlds -------------------------------------------------------------------------------------

void ContentWorld::Finish(Signing signing)
{
    std::vector<Kx5MasterEntry> entries;
    // An entry's position is its archive id, so ids 0 and 2 need three entries with an empty one
    // between them. The test matters because an empty map has no last element to read.
    if (!archives.empty())
        entries.resize(archives.rbegin()->first + 1u);
    for (const auto& [id, archive] : archives)
        entries[id] = MasterEntryFor(archive);
    masterIndex = EncodeMasterIndex(entries, signing);
}

ContentWorld MakeDefaultWorld(std::uint32_t seed)
{
    ContentWorld world;
    const auto files = [seed](std::uint32_t count, std::size_t size, std::uint32_t salt) {
        std::vector<Bytes> out;
        // Files grow by 37 bytes each, so size deltas are not all zero, and each gets its own
        // seed: with seed 1 and salt 12, file 2 uses 1122.
        for (std::uint32_t f = 0; f < count; ++f)
            out.push_back(PatternBytes(size + f * 37, seed * 1000 + salt * 10 + f));
        return out;
    };
    const auto spec = [](std::uint32_t id, std::vector<Bytes> content, std::uint8_t compression, std::uint32_t version) {
        GroupSpec group;
        group.id = id;
        group.files = std::move(content);
        group.compression = compression;
        group.version = version;
        return group;
    };

    ArchiveBuilder plain(0);
    plain.WithNames().WithDigests().WithSizes().Revision(11);
    // c serves as group id, compression type and salt at once. The multi-file groups 10 to 13 also
    // go from 1 to 4 chunks, so each compression type meets a different chunk count.
    for (std::uint8_t c = 0; c < 4; ++c) {
        GroupSpec single = spec(c, files(1, 3000, c), c, 100u + c);
        single.name = c == 0 ? "main" : "single" + std::to_string(c);
        plain.AddGroup(std::move(single));
        GroupSpec multi = spec(10u + c, files(3, 2000, 10 + c), c, 200u + c);
        multi.name = "multi" + std::to_string(c);
        multi.chunkCount = 1u + c;
        plain.AddGroup(std::move(multi));
    }
    GroupSpec large = spec(20, files(1, 250000, 20), 0, 300);
    large.name = "large";
    plain.AddGroup(std::move(large));
    world.Add(plain.Build());

    ArchiveBuilder sparse(1);
    sparse.WithExtraWord().Revision(3);
    sparse.AddGroup(spec(0, files(1, 100, 30), 0, 1));
    GroupSpec pair = spec(1, files(2, 100, 31), 2, 2);
    // The first id is not 0, so the ids are written as 2 and 1. A reader that took positions for
    // ids would fail on this group.
    pair.fileIds = {2, 3};
    sparse.AddGroup(std::move(pair));
    GroupSpec gaps = spec(5, files(3, 100, 32), 1, 3);
    gaps.fileIds = {0, 1, 5};
    sparse.AddGroup(std::move(gaps));
    world.Add(sparse.Build());

    ArchiveBuilder images(2);
    images.Revision(5);
    GroupSpec small = spec(0, {}, 2, 1);
    small.payload = MakeImageGroup(1, 3, 16, 16, seed).payload;
    // The empty file list passed to spec is ignored once this is set. Build then takes the PNG
    // payload whole, as one file with id 0.
    small.usePayload = true;
    images.AddGroup(std::move(small));
    GroupSpec cube = spec(1, {}, 0, 1);
    cube.payload = MakeImageGroup(6, 3, 64, 64, seed).payload;
    cube.usePayload = true;
    images.AddGroup(std::move(cube));
    world.Add(images.Build());

    world.Finish();
    return world;
}

// ---- Faults -------------------------------------------------------------------------------------

void FlipByte(Bytes& bytes, std::size_t offset, std::uint8_t mask)
{
    // The test also keeps the modulo from dividing by zero. Since this is an exclusive or, a
    // second call with the same offset and mask restores the byte.
    if (!bytes.empty())
        bytes[offset % bytes.size()] ^= mask;
}

void SetTableFormat(Bytes& table, std::uint8_t format)
{
    // The format is the first byte Build writes. This works on the decoded table, so the table
    // must be packed and hashed again for the change to reach a served container.
    if (!table.empty())
        table[0] = format;
}

void SetTableRevision(Bytes& table, std::uint32_t revision)
{
    if (table.size() < 5)
        return;
    // The revision fills bytes 1 to 4 behind the format, high byte first: 11 becomes 0, 0, 0, 11.
    // Shorter tables are left as they are.
    for (int i = 0; i < 4; ++i)
        table[1 + i] = static_cast<std::uint8_t>(revision >> (24 - 8 * i));
}

std::uint32_t CrcOf(std::span<const std::uint8_t> bytes)
{
    return hash::Crc32(bytes);
}

Digest DigestOf(std::span<const std::uint8_t> bytes)
{
    return crypto::Whirlpool::Compute(bytes);
}

}  // namespace kor::content::testing
