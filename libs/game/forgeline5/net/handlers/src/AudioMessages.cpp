/*
 * Decodes the server messages that start, stop and tune sounds, music, jingles and sound groups,
 * and passes each to one shared sink. A handler with fields reads them all in wire order, checks
 * the buffer once, and only then calls the sink, so a payload that ends early changes nothing. The
 * plain, quiet and held sound messages share one reader for their common fields and differ in
 * group, rate and key.
 */
#include "game/forgeline5/net/handlers/AudioMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"

namespace kor::net {
namespace {

constexpr std::int32_t kServerSoundGroup = 6;
// Message 56 plays into this group and message 42 stops it, so both have to use the same value.
constexpr std::int32_t kServerQuietGroup = 8;
// Message 56 carries no rate field, so its requests get this one.
constexpr std::int32_t kServerQuietRate = 255;
// Radii arrive as one byte in tiles; the largest, 255, becomes 255 * 512 = 130560, which needs
// more than 16 bits.
constexpr std::int32_t kAudioFinePerTile = 512;

// Sound id, loop count, start delay, volume: the fields every sound message starts with.
SoundRequest ReadSoundRequest(Buffer& b, std::int32_t group)
{
    // One read per statement keeps the wire order; as arguments of a single call the reads could
    // run in any order. The rate stays unset here, so each caller fills it in, and failure is left
    // for the caller to check.
    SoundRequest request;
    request.soundId = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian32));
    request.loopCount = b.ReadUInt8();
    request.delay = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16));
    request.volume = b.ReadUInt8();
    request.group = group;
    return request;
}

// A 16-bit field, as the sign-free value the audio calls take.
std::int32_t ReadAudioWord(Buffer& b) { return static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16)); }

}  // namespace

// Each lambda that uses the sink holds its own copy of the shared pointer, so the sink lives as
// long as any of those handlers.
void AttachAudioHandlers(ServerConnection& server, std::shared_ptr<AudioMessageSink> sink)
{
    using handlers::Attach;

    auto sound = [sink](Buffer& b) {
        SoundRequest request = ReadSoundRequest(b, kServerSoundGroup);
        request.rate = ReadAudioWord(b);
        // The comma expression calls the sink and yields true; on a failed buffer the && stops
        // first and the handler returns false.
        return !b.HasFailed() && (sink->PlaySound(request), true);
    };
    Attach(server, 12, sound);
    Attach(server, 107, sound);
    Attach(server, 56, [sink](Buffer& b) {
        SoundRequest request = ReadSoundRequest(b, kServerQuietGroup);
        request.rate = kServerQuietRate;
        return !b.HasFailed() && (sink->PlaySound(request), true);
    });
    // Same layout as messages 12 and 107, with a 16-bit key after the rate.
    Attach(server, 144, [sink](Buffer& b) {
        SoundRequest request = ReadSoundRequest(b, kServerSoundGroup);
        request.rate = ReadAudioWord(b);
        const std::int32_t key = ReadAudioWord(b);
        return !b.HasFailed() && (sink->PlayHeldSound(request, key), true);
    });
    Attach(server, 47, [sink](Buffer& b) {
        const std::int32_t volume = ReadByteAs(b, ByteForm::Add128);
        const std::uint32_t id = ReadOrdered(b, kOrderA);
        // Checked before the id is tested, because the top bit of a failed read must not decide
        // between stopping and playing.
        if (b.HasFailed())
            return false;
        // The top bit stops the current music, without telling the server of its end.
        if ((id & 0x80000000u) != 0)
            sink->StopMusic(false);
        else
            sink->PlayMusic(static_cast<std::int32_t>(id), volume);
        return true;
    });
    // Both radii are scaled to fine units, so a byte of 10 becomes 5120. The id sits between them
    // on the wire, so the reads cannot be regrouped.
    Attach(server, 60, [sink](Buffer& b) {
        PositionalMusic music;
        music.outerRadius = b.ReadUInt8() * kAudioFinePerTile;
        music.musicId = static_cast<std::int32_t>(ReadOrdered(b, kOrderA));
        music.innerRadius = b.ReadUInt8() * kAudioFinePerTile;
        music.volume = ReadByteAs(b, ByteForm::Add128);
        music.tile = game::TilePosition::Unpack(ReadOrdered(b, kOrderA));
        return !b.HasFailed() && (sink->PlayPositionalMusic(music), true);
    });
    // No fields to read, so the handler is attached directly and always finishes. It passes true
    // where the stop in message 47 passes false.
    server.AttachHandler(157, [sink](Buffer&, std::int32_t&, crypto::Isaac*) {
        sink->StopMusic(true);
        return HandlerResult::Done;
    });
    Attach(server, 64, [sink](Buffer& b) {
        const std::int32_t volume = b.ReadUInt8();
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kOrderB));
        return !b.HasFailed() && (sink->PlayJingle(id, volume), true);
    });
    server.AttachHandler(42, [sink](Buffer&, std::int32_t&, crypto::Isaac*) {
        sink->StopGroup(kServerQuietGroup);
        return HandlerResult::Done;
    });
    Attach(server, 211, [sink](Buffer& b) {
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian32));
        // With the offset removed, 0 becomes -2, 1 becomes -1 and 7 becomes 5. Messages 188 and
        // 197 pass their key on without this shift.
        const std::int32_t value = ReadAudioWord(b);
        // The key travels + 2, so that 0 names any key and 1 the sounds without one.
        return !b.HasFailed() && (sink->StopSoundsById(id, value - 2), true);
    });
    Attach(server, 188, [sink](Buffer& b) {
        const std::int32_t key = ReadAudioWord(b);
        return !b.HasFailed() && (sink->StopSounds(key), true);
    });
    Attach(server, 197, [sink](Buffer& b) {
        const std::int32_t key = ReadAudioWord(b);
        return !b.HasFailed() && (sink->ResumeSounds(key), true);
    });
    Attach(server, 153, [sink](Buffer& b) {
        const std::int32_t group = ReadAudioWord(b);
        const std::int32_t volume = ReadAudioWord(b);
        return !b.HasFailed() && (sink->SetGroupVolume(group, volume), true);
    });
    // The wire order is group, parent, volume; all three are plain integers, so a swap would still
    // compile.
    Attach(server, 170, [sink](Buffer& b) {
        const std::int32_t group = ReadAudioWord(b);
        const std::int32_t parent = ReadAudioWord(b);
        const std::int32_t volume = ReadAudioWord(b);
        return !b.HasFailed() && (sink->AddGroup(group, parent, volume), true);
    });
    Attach(server, 181, [sink](Buffer& b) {
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian32));
        return !b.HasFailed() && (sink->RequestSoundData(id), true);
    });
    Attach(server, 145, [sink](Buffer& b) {
        const auto group = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian32));
        return !b.HasFailed() && (sink->PrefetchSoundGroup(group), true);
    });
    // The two bytes are skipped without use, but a payload shorter than that still returns false.
    Attach(server, 147, [](Buffer& b) {
        b.Skip(2);
        return !b.HasFailed();
    });
}

}  // namespace kor::net
