/*
 * Turns an animation player's frame changes into sound callbacks. TriggerFrameSounds compares the
 * player's frame with the last one it handled and runs PlayFrame for the frames in between, which
 * unpacks one sound and passes it on. The caller keeps lastSoundFrame between calls, with -1
 * meaning that nothing has been handled yet.
 */
#include "graphics/animation/FrameSounds.h"

#include "core/math/GlobalRandom.h"
#include "graphics/animation/FramePlayer.h"

namespace kor::game {
namespace {

void PlayFrame(const config::SeqFrameSounds& sounds, std::size_t frame, math::CrtRandom& rateRandom,
               const FrameSoundCallback& callback)
{
    if (frame >= sounds.lists.size() || sounds.lists[frame].empty())
        return;
    const std::vector<std::int32_t>& entries = sounds.lists[frame];
    // Entry 0 packs three fields: 0x1234 gives id 18, value3 1 and value5 20.
    const std::int32_t packed = entries[0];
    FrameSound sound;
    sound.id = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed) >> 8);
    sound.value3 = (packed >> 5) & 7;
    sound.value5 = packed & 31;
    if (entries.size() > 1) {
        // Later entries are alternative ids used whole, while value3 and value5 stay those of
        // entry 0.
        const std::uint32_t pick = math::GlobalRandom::NextBelow(static_cast<std::uint32_t>(entries.size()));
        if (pick != 0)
            sound.id = entries[pick];
    }
    if (frame < sounds.volumes.size())
        sound.volume = sounds.volumes[frame];
    sound.extra = sounds.extra;
    if (frame < sounds.rateLow.size() && frame < sounds.rateHigh.size()) {
        // The generator gives 15 bits, so the fraction reaches exactly 1 at its top.
        const double low = sounds.rateLow[frame];
        const double high = sounds.rateHigh[frame];
        sound.rate = static_cast<std::int32_t>(low + static_cast<double>(rateRandom.Next()) / 32767.0 * (high - low));
    }
    callback(sound);
}

}  // namespace

math::CrtRandom& FrameSoundRateRandom()
{
    static math::CrtRandom random;
    return random;
}

void TriggerFrameSounds(const FramePlayer& player, const config::SeqFrameSounds* sounds, std::int32_t& lastSoundFrame,
                        math::CrtRandom& rateRandom, const FrameSoundCallback& callback)
{
    const auto frame = static_cast<std::int32_t>(player.frame);
    if (lastSoundFrame != frame && sounds && callback) {
        if (lastSoundFrame == -1)
            lastSoundFrame = static_cast<std::int32_t>(player.startFrame);
        // The loop below starts one past the last handled frame, so frame 0 needs its own call.
        if (frame == 0)
            PlayFrame(*sounds, 0, rateRandom, callback);
        for (std::int32_t f = lastSoundFrame + 1; f <= frame; ++f)
            PlayFrame(*sounds, static_cast<std::size_t>(f), rateRandom, callback);
    }
    // Stored even without sounds or a callback, so frames passed meanwhile are not played later.
    lastSoundFrame = frame;
}

}  // namespace kor::game
