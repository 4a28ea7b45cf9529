/*
 * Makes deterministic Ogg Vorbis test sounds and decodes them by independent routes. BuildSound
 * synthesizes a signal, encodes it with libvorbis, records where each page starts and then cuts
 * the bytes into chunks at those offsets. The decoders take the whole byte stream, through
 * stb_vorbis or through vorbisfile reading from memory, and return interleaved samples. The last
 * two functions make a damaged copy of a stream and wrap data in a container whose header may be
 * inconsistent on purpose.
 */
#include "audio/testing/SoundBuilder.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kor::audio::testing {
namespace {

// The start is noted before the bytes are added. The page points into libogg's own storage, which
// the next call on the stream may reuse, so it is copied at once. Only audio pages go into
// audioPages, where the chunks are cut later.
void AppendPage(EncodedSound& sound, const ogg_page& page, std::vector<std::size_t>& audioPages, bool header)
{
    sound.pageStarts.push_back(sound.bytes.size());
    if (!header)
        audioPages.push_back(sound.bytes.size());
    sound.bytes.insert(sound.bytes.end(), page.header, page.header + page.header_len);
    sound.bytes.insert(sound.bytes.end(), page.body, page.body + page.body_len);
}

// A read cursor over bytes it does not own. Position stays within 0 and the size, because reads
// are shortened and seeks outside are refused, so the subtraction in ReadMemory cannot wrap.
struct MemoryFile {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
};

// Works like fread for vorbisfile: a request past the end is shortened, and 0 at the end tells it
// that the stream is over.
std::size_t ReadMemory(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* file = static_cast<MemoryFile*>(source);
    const std::size_t left = file->bytes->size() - file->position;
    std::size_t n = size * count;
    if (n > left)
        n = left;
    std::memcpy(out, file->bytes->data() + file->position, n);
    file->position += n;
    return size ? n / size : 0;
}

// The end itself is a valid target: vorbisfile seeks there and asks TellMemory for the position to
// learn the length. A refused seek leaves the position as it was.
int SeekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(file->position)
                                                                      : ogg_int64_t(file->bytes->size());
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > ogg_int64_t(file->bytes->size()))
        return -1;
    file->position = static_cast<std::size_t>(target);
    return 0;
}

long TellMemory(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->position); }

}  // namespace

EncodedSound BuildSound(const SoundSpec& spec)
{
    EncodedSound sound;
    sound.rate = spec.rate;
    sound.channels = spec.channels;

    // Each state builds on the one before: the dsp state keeps a pointer to info, and the block
    // one to the dsp state.
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, static_cast<long>(spec.channels), static_cast<long>(spec.rate), 0.4f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The stream's serial number comes from the seed rather than from chance, so that equal specs
    // give equal bytes.
    ogg_stream_init(&stream, static_cast<int>(spec.seed) + 77);

    std::vector<std::size_t> audioPages;
    ogg_packet id, comm, code;
    // Vorbis needs these three header packets first and in this order. The flush below ends their
    // last page early, so that audio begins on a fresh page and headerBytes is a clean place to
    // cut.
    vorbis_analysis_headerout(&dsp, &comment, &id, &comm, &code);
    ogg_stream_packetin(&stream, &id);
    ogg_stream_packetin(&stream, &comm);
    ogg_stream_packetin(&stream, &code);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page))
        AppendPage(sound, page, audioPages, true);
    sound.headerBytes = sound.bytes.size();

    const auto frames = static_cast<std::uint32_t>(spec.seconds * static_cast<float>(spec.rate));
    // Unsigned arithmetic wraps, so a seed always gives the same hiss.
    std::uint32_t noise = spec.seed * 2654435761u + 1;
    std::uint32_t written = 0;
    std::uint32_t packetsInPage = 0;
    bool ended = false;
    while (!ended) {
        // 0.5 s at 44,100 Hz is 22,050 frames: 21 blocks of 1024, one of 546, then a block of 0.
        const std::uint32_t n = frames - written < 1024 ? frames - written : 1024;
        if (n == 0) {
            // Writing 0 frames tells the encoder that the signal is over; it then marks its last
            // packet e_o_s, which is what ends the outer loop.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (std::uint32_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(written + i) / spec.rate;
                for (std::uint32_t c = 0; c < spec.channels; ++c) {
                    noise = noise * 1664525u + 1013904223u;
                    // The top 24 bits divided by 2^24 lie in [0, 1), so the hiss stays within 0.01
                    // either way. With the tones at 0.4 and 0.2 the peak is at most 0.61, clear of
                    // clipping.
                    const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
                    buffer[c][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * (330.0 + 110.0 * c) * t) +
                                                      0.2 * std::sin(2 * M_PI * 1250.0 * t) + hiss);
                }
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            written += n;
        }
        // One write may complete no block or several, as the encoder holds samples back for
        // overlap and lookahead.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // Flushing by packet count forces small pages, where libogg would otherwise wait
                // to fill one. With 4 per page, 10 packets give pages of 4, 4 and 2, the last
                // closed by e_o_s. A count of 0 acts as 1.
                if (++packetsInPage >= spec.packetsPerPage || packet.e_o_s) {
                    packetsInPage = 0;
                    while (ogg_stream_flush(&stream, &page))
                        AppendPage(sound, page, audioPages, false);
                }
                if (packet.e_o_s)
                    ended = true;
            }
        }
    }
    while (ogg_stream_flush(&stream, &page))
        AppendPage(sound, page, audioPages, false);

    // Cleared against the order of setup, with info last because the dsp state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);

    sound.chunks.emplace_back(sound.bytes.begin(), sound.bytes.begin() + static_cast<std::ptrdiff_t>(sound.headerBytes));
    // A step of 0 would keep the loop below from advancing.
    const std::uint32_t perChunk = spec.pagesPerChunk ? spec.pagesPerChunk : 1;
    for (std::size_t i = 0; i < audioPages.size(); i += perChunk) {
        const std::size_t begin = audioPages[i];
        // With 5 audio pages and 2 per chunk, the chunks hold pages 0-1, 2-3 and 4, the last one
        // running to the end of the bytes. Joined in order, all chunks give the whole stream
        // again.
        const std::size_t end = i + perChunk < audioPages.size() ? audioPages[i + perChunk] : sound.bytes.size();
        sound.chunks.emplace_back(sound.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                  sound.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return sound;
}

ShortDecode DecodeWithStb(const std::vector<std::uint8_t>& bytes)
{
    ShortDecode out;
    short* samples = nullptr;
    out.frames = stb_vorbis_decode_memory(bytes.data(), static_cast<int>(bytes.size()), &out.channels, &out.rate, &samples);
    // Frames count per channel, hence the product. A failed decode returns a negative count, which
    // stays in frames while samples stays empty.
    if (samples && out.frames > 0)
        out.samples.assign(samples, samples + std::size_t(out.frames) * std::size_t(out.channels));
    // stb_vorbis allocates the result with malloc and leaves it to the caller; freeing null does
    // nothing.
    std::free(samples);
    return out;
}

FloatDecode DecodeWithReference(const std::vector<std::uint8_t>& bytes)
{
    FloatDecode out;
    MemoryFile file{&bytes};
    OggVorbis_File vf;
    // There is no close callback, since the bytes belong to the caller.
    ov_callbacks callbacks{&ReadMemory, &SeekMemory, nullptr, &TellMemory};
    if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0)
        return out;
    vorbis_info* info = ov_info(&vf, -1);
    out.channels = static_cast<std::uint32_t>(info->channels);
    out.rate = static_cast<std::uint32_t>(info->rate);
    int section = 0;
    while (true) {
        float** pcm = nullptr;
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        // 0 is the end and a negative value an error; both stop here and keep what was decoded so
        // far. The pcm pointers are vorbisfile's own, one per channel, so the samples are copied
        // before the next read.
        if (n <= 0)
            break;
        for (long i = 0; i < n; ++i)
            for (std::uint32_t c = 0; c < out.channels; ++c)
                out.samples.push_back(pcm[c][i]);
    }
    ov_clear(&vf);
    return out;
}

FloatDecode DecodeWithStbFloat(const std::vector<std::uint8_t>& bytes)
{
    FloatDecode out;
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, nullptr);
    if (!v)
        return out;
    const stb_vorbis_info info = stb_vorbis_get_info(v);
    out.channels = static_cast<std::uint32_t>(info.channels);
    out.rate = info.sample_rate;
    std::vector<float> block(4096 * std::size_t(info.channels));
    while (true) {
        // The size passed counts floats, but the result counts frames: for stereo, 8192 floats
        // bring at most 4096 frames, and n x 2 values are copied.
        const int n = stb_vorbis_get_samples_float_interleaved(v, info.channels, block.data(), static_cast<int>(block.size()));
        if (n <= 0)
            break;
        out.samples.insert(out.samples.end(), block.begin(), block.begin() + std::ptrdiff_t(n) * info.channels);
    }
    stb_vorbis_close(v);
    return out;
}

std::vector<std::uint8_t> WithBrokenHeader(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> copy = bytes;
    // The first page's packet begins after the 27-byte page header and its lacing values: type byte
    // 1, then "vorbis".
    if (copy.size() > 28) {
        // Byte 26 holds the number of lacing values. With one, the packet starts at 28 and bytes
        // 29 to 34 are overwritten. The length stays the same, so page offsets still hold; a copy
        // too short for this is returned unchanged.
        const std::size_t segments = copy[26];
        const std::size_t packet = 27 + segments;
        if (packet + 7 <= copy.size())
            std::memcpy(&copy[packet + 1], "xxxxxx", 6);
    }
    return copy;
}

std::vector<std::uint8_t> MakeContainer(const ContainerSpec& spec, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> out(spec.magic, spec.magic + 4);
    // Most significant byte first: 44,100 becomes 00 00 AC 44.
    auto put = [&out](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put(0);
    put(spec.frames);
    put(spec.rate);
    put(spec.channels);
    // Written as given, even when it disagrees with the entries: -1 becomes FF FF FF FF, and by
    // default no entry follows.
    put(static_cast<std::uint32_t>(spec.chunkCount));
    std::vector<std::uint32_t> groups = spec.chunkGroups;
    if (groups.empty())
        groups.assign(std::size_t(std::max(spec.chunkCount, 0)), 0);
    // The magic and five fields take 24 bytes and each entry 8, so with two entries the data
    // begins at byte 40.
    for (std::uint32_t group : groups) {
        put(0);
        put(group);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace kor::audio::testing
