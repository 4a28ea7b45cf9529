// Sound effects, held sounds, mixer groups, music and jingles through the client's audio manager.
// Without a manager the commands only take their arguments.
#include "audio/AudioManager.h"
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// PlayEffect puts its sounds on this channel, while PlayHeld uses the next one, so the manager is
// told apart effects and held sounds by channel as well as by call.
constexpr std::uint16_t kEffectChannel = 7;
constexpr std::uint16_t kHeldChannel = 8;
// Group for script sounds unless the command is registered with another one; PlayVolume takes the
// group as a template argument for that purpose.
constexpr std::int32_t kScriptGroup = 6;
constexpr std::int32_t kGroup8 = 8;
constexpr std::int32_t kFullVolume = 255;
// One step below the normal speed of 256.
constexpr std::int32_t kScriptRate = 255;
// Equals 2 to the power 8, which is why RandomRate adds 800 hundredths of an octave before raising
// 2 to the result.
constexpr std::int32_t kNormalRate = 256;
// Limits of sound_randomrate in hundredths of an octave.
constexpr std::int32_t kMaxRateSpread = 700;

// Gives null when the state has no sides, when no audio getter is set, or when the getter itself
// returns null. Callers ask for the manager only after popping, so the stack ends up the same with
// or without sound.
audio::AudioManager* SoundManager(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->audio ? sides->audio() : nullptr;
}

// Brings a script volume into 0 to 255: 300 becomes 255 and -5 becomes 0.
std::int32_t Volume(std::int32_t volume) { return std::clamp(volume, 0, kFullVolume); }
// Zero and negative rates mean normal speed here, so a script may pass 0 for "unchanged".
std::int32_t Rate(std::int32_t rate) { return rate < 1 ? kNormalRate : rate; }
// A negative delay would never run out: the sound starts at once instead.
std::int32_t Delay(std::int32_t delay) { return std::max(delay, 0); }

// Shared end of the unheld play commands. Volume and delay are limited here, but the rate is
// passed on as given, so a caller with a script rate must run it through Rate first.
void PlayEffect(audio::AudioManager* manager, std::int32_t soundId, std::int32_t loops, std::int32_t delay,
                std::int32_t volume, std::int32_t rate, std::int32_t group)
{
    if (manager)
        manager->PlaySound(kEffectChannel, soundId, loops, Volume(volume), group, audio::AudioManager::kNotPositional,
                           0, 0.0f, 0.0f, 0.0f, -1, rate, Delay(delay));
}

// Pushes a random playback rate around 256. Unlike the play commands it has a result to deliver,
// so missing sides or a missing random source is a stack fault, found before anything is popped.
const ScriptError& RandomRate(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    std::int32_t high = 0, low = 0;
    if (!sides || !sides->crtRandom || !PopInts(state, high, low))
        return StackFault();
    // Either limit above 700 gives the normal rate without drawing a random number. For limits
    // from 0 to 700 the exponent below stays between 1 and 15, so the rate stays between 2 and
    // 32768.
    if (low > kMaxRateSpread || high > kMaxRateSpread)
        return PushIntResult(state, kNormalRate);
    // A draw of 0 gives 0 and a draw of 32767 gives exactly 1, so both ends of the range can be
    // reached.
    const float r = static_cast<float>(sides->crtRandom()) / 32767.0f;
    // Slides from low hundredths below normal to high hundredths above it. With low and high both
    // 100, r = 0 gives e = 7 and rate 128, while r = 1 gives e = 9 and rate 512; with both 0, e is
    // 8 and the rate is 256.
    const float e = ((static_cast<float>(low) + static_cast<float>(high)) * r - static_cast<float>(low) + 800.0f) / 100.0f;
    // Adding a half before the floor rounds to the nearest whole rate: e = 8.5 gives about 362.04
    // and so 362.
    return PushIntResult(state, math::TruncateToInt(std::floor(std::exp2(e) + 0.5f)));
}

const ScriptError& Play(Client&, ScriptState& state)
{
    std::int32_t delay = 0, loops = 0, soundId = 0;
    if (!PopInts(state, delay, loops, soundId))
        return StackFault();
    PlayEffect(SoundManager(state), soundId, loops, delay, kFullVolume, kScriptRate, kScriptGroup);
    return game::kScriptContinue;
}

// Each Group makes a separate function with the plain command signature, which lets one body serve
// several table entries.
template <std::int32_t Group>
const ScriptError& PlayVolume(Client&, ScriptState& state)
{
    std::int32_t volume = 0, delay = 0, loops = 0, soundId = 0;
    if (!PopInts(state, volume, delay, loops, soundId))
        return StackFault();
    PlayEffect(SoundManager(state), soundId, loops, delay, volume, kScriptRate, Group);
    return game::kScriptContinue;
}

const ScriptError& PlayVolumeRate(Client&, ScriptState& state)
{
    std::int32_t rate = 0, volume = 0, delay = 0, loops = 0, soundId = 0;
    if (!PopInts(state, rate, volume, delay, loops, soundId))
        return StackFault();
    PlayEffect(SoundManager(state), soundId, loops, delay, volume, Rate(rate), kScriptGroup);
    return game::kScriptContinue;
}

// Starts a sound tied to a key, which the ByKey commands then use to address it. A negative key
// starts nothing, but all six arguments are still taken.
const ScriptError& PlayHeld(Client&, ScriptState& state)
{
    std::int32_t key = 0, rate = 0, volume = 0, delay = 0, loops = 0, soundId = 0;
    if (!PopInts(state, key, rate, volume, delay, loops, soundId))
        return StackFault();
    if (audio::AudioManager* manager = SoundManager(state); manager && key >= 0)
        manager->PlayHeld(kHeldChannel, soundId, loops, Volume(volume), kScriptGroup, Rate(rate), Delay(delay), key);
    return game::kScriptContinue;
}

// The manager method is a template argument, so resume and stop share this body and each still has
// its own address for the table.
template <void (audio::AudioManager::*Operation)(std::int32_t)>
const ScriptError& ByKey(Client&, ScriptState& state)
{
    std::int32_t key = 0;
    if (!PopInt(state, key))
        return StackFault();
    if (audio::AudioManager* manager = SoundManager(state))
        (manager->*Operation)(key);
    return game::kScriptContinue;
}

const ScriptError& StopById(Client&, ScriptState& state)
{
    std::int32_t key = 0, soundId = 0;
    if (!PopInts(state, key, soundId))
        return StackFault();
    // The manager takes the sound id before the key, the reverse of the order in which they are
    // popped.
    if (audio::AudioManager* manager = SoundManager(state))
        manager->StopSoundsById(soundId, key);
    return game::kScriptContinue;
}

const ScriptError& AddGroup(Client&, ScriptState& state)
{
    std::int32_t volume = 0, parent = 0, group = 0;
    if (!PopInts(state, volume, parent, group))
        return StackFault();
    // The volume goes to the manager as popped; the 0 to 255 limit of the play commands is not
    // applied to groups here.
    if (audio::AudioManager* manager = SoundManager(state))
        manager->AddGroup(group, parent, volume);
    return game::kScriptContinue;
}

const ScriptError& SetGroupVolume(Client&, ScriptState& state)
{
    std::int32_t volume = 0, group = 0;
    if (!PopInts(state, volume, group))
        return StackFault();
    if (audio::AudioManager* manager = SoundManager(state))
        manager->SetGroupVolume(group, volume);
    return game::kScriptContinue;
}

const ScriptError& PlayMusic(Client&, ScriptState& state)
{
    std::int32_t soundId = 0;
    if (!PopInt(state, soundId))
        return StackFault();
    if (audio::AudioManager* manager = SoundManager(state))
        manager->PlayMusic(soundId, kFullVolume, false);
    return game::kScriptContinue;
}

const ScriptError& PlayMusicVolume(Client&, ScriptState& state)
{
    // The ignored value has to be popped all the same, or it would stay on the stack and shift the
    // arguments of later commands.
    std::int32_t ignored = 0, volume = 0, soundId = 0;
    if (!PopInts(state, ignored, volume, soundId))
        return StackFault();
    if (audio::AudioManager* manager = SoundManager(state))
        manager->PlayMusic(soundId, Volume(volume), false);
    return game::kScriptContinue;
}

const ScriptError& StopMusic(Client&, ScriptState& state)
{
    if (audio::AudioManager* manager = SoundManager(state))
        manager->StopMusic(true, audio::AudioManager::kMusicStopSeconds);
    return game::kScriptContinue;
}

const ScriptError& PlayJingle(Client&, ScriptState& state)
{
    std::int32_t ignored = 0, soundId = 0;
    if (!PopInts(state, ignored, soundId))
        return StackFault();
    if (audio::AudioManager* manager = SoundManager(state))
        manager->PlayJingle(soundId, kFullVolume);
    return game::kScriptContinue;
}

const ScriptError& PlayJingleVolume(Client&, ScriptState& state)
{
    // The unused argument sits between volume and sound id here, whereas PlayJingle pops it first;
    // swapping the names would use the wrong value as the volume.
    std::int32_t volume = 0, ignored = 0, soundId = 0;
    if (!PopInts(state, volume, ignored, soundId))
        return StackFault();
    if (audio::AudioManager* manager = SoundManager(state))
        manager->PlayJingle(soundId, Volume(volume));
    return game::kScriptContinue;
}

// Takes five ints and does nothing else, which keeps the script's stack balanced.
const ScriptError& DiscardFive(Client&, ScriptState& state)
{
    // The count is lowered by hand below, so this check is what keeps it from dropping under zero.
    if (!HasInts(state, 5))
        return StackFault();
    state.m_intCount -= 5;
    return game::kScriptContinue;
}

}  // namespace

void RegisterSoundCommands(CommandTable& table)
{
    Register(table, 1915, &RandomRate);
    Register(table, 1583, &Play);
    // Numbers 498 and 578 run the same function, as do 1029 with 1497 and 602 with 2094; a change
    // to one of those bodies affects both numbers.
    Register(table, 498, &PlayVolume<kScriptGroup>);
    Register(table, 578, &PlayVolume<kScriptGroup>);
    Register(table, 1029, &PlayVolumeRate);
    Register(table, 1497, &PlayVolumeRate);
    // Differs from 498 and 578 only in the mixer group the sound is played in.
    Register(table, 2016, &PlayVolume<kGroup8>);
    Register(table, 1761, &PlayHeld);
    Register(table, 1681, &ByKey<&audio::AudioManager::ResumeByKey>);
    Register(table, 1724, &ByKey<&audio::AudioManager::StopByKey>);
    Register(table, 602, &StopById);
    Register(table, 2094, &StopById);
    Register(table, 2104, &AddGroup);
    Register(table, 462, &SetGroupVolume);
    Register(table, 768, &PlayMusic);
    Register(table, 715, &PlayMusicVolume);
    Register(table, 317, &StopMusic);
    Register(table, 730, &PlayJingle);
    Register(table, 188, &PlayJingleVolume);
    Register(table, 1226, &DiscardFive);
}

}  // namespace kor::opcode
