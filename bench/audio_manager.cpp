// The audio manager against plain references: one frame's Update of 64 steady playing instances
// against a plain loop over 64 records reading the same fields; and Play of a whole sound until its
// first non-silent frame reaches the (simulated) endpoint against decoding the frames a whole sound
// waits for with the decoder library directly.
// Prints the ratios ours / reference at the end (below 1 = ours faster). The first sound may come
// a master ring (4,096 frames at 44,100 Hz) after 1.5 times the decode; the decoder workers run on
// their 4 ms cadence, so that time is wall time, not CPU time.
#include "RatioReport.h"

#include "audio/AudioManager.h"
#include "audio/Mixer.h"
#include "audio/SoundLoader.h"
#include "audio/Voice.h"
#include "audio/testing/ManagerRig.h"
#include "audio/testing/SoundBuilder.h"

#include <benchmark/benchmark.h>
#include <stb/stb_vorbis.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace {

using namespace kor;
using namespace kor::audio;

constexpr std::int32_t kInstances = 64;

// Built once and shared, so that the manager and the direct decoder work on the same encoded bytes
// and the encoding stays out of the timed loops.
const testing::EncodedSound& OneSecond()
{
    static const testing::EncodedSound sound = [] {
        testing::SoundSpec spec;
        spec.seconds = 1.0f;
        return testing::BuildSound(spec);
    }();
    return sound;
}

void BM_ManagerUpdate(benchmark::State& state)
{
    testing::ManagerRig rig;
    rig.AddWhole(1, OneSecond());
    for (std::int32_t i = 0; i < kInstances; ++i) {
        AudioManager::PlayRequest request;
        request.owner = rig.manager.get();
        request.soundId = 1;
        request.loopCount = -1;
        SoundInstance* instance = rig.manager->Play(request);
        if (!instance) {
            state.SkipWithError("no instance");
            return;
        }
        instance->Resume();
    }
    // Runs frames until the store holds the decoded sound; the extra frame after the loop lets the
    // waiting instances start on it. The limit of 400 keeps a failed decode from hanging the run,
    // and the state check below then reports it.
    for (int i = 0; i < 400 && rig.manager->GetStore().CachedCount() == 0; ++i)
        rig.Frame();
    rig.Frame();
    // An instance that is not playing could take a shorter way through Update and make the ratio
    // look better than it is, so a single one ends the benchmark.
    for (std::int32_t i = 0; i < rig.manager->GetInstances().Count(); ++i)
        if (rig.manager->GetInstances().At(i).GetState() != SoundInstance::kPlaying) {
            state.SkipWithError("an instance is not playing");
            return;
        }
    // Calls Update alone and not rig.Frame, so that the time covers just the manager's own work on
    // its instances.
    for (auto _ : state)
        rig.manager->Update(0.02f);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_ManagerUpdate);

// What a frame reads and writes of each instance and of the voice it drives, laid out plainly: the
// records in one array, the voices in another (as the mixer keeps them).
struct PlainVoice {
    // The starting state is neither 4 nor 5, the two values that make the loop below give up a
    // record, so every voice stays on the full path.
    std::atomic<std::int32_t> state{2};
    std::atomic<float> attenuation{0.0f};
    std::atomic<float> volume{0.0f};
    std::atomic<float> pan{0.0f};
};

// The defaults keep a record steady from pass to pass: state 4 passes the first test, the fade
// already equals its target, and level -1 never leads to state 6. Changing one of them changes
// which work BM_PlainUpdate measures.
struct PlainRecord {
    std::int32_t state = 4;
    const void* owner = nullptr;
    std::int32_t level = -1;
    std::uint16_t channelWord = 8;
    float fade = 1.0f;
    float fadeTarget = 1.0f;
    float effectiveVolume = 1.0f;
    float pan = 0.0f;
    PlainVoice* voice = nullptr;
};

void BM_PlainUpdate(benchmark::State& state)
{
    std::vector<PlainVoice> voices(kInstances);
    std::vector<PlainRecord> records(kInstances);
    // Only an address to compare owners with; it is never read through.
    const void* self = &records;
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].owner = self;
        records[i].voice = &voices[i];
    }
    std::int32_t listenerLevel = 0;
    for (auto _ : state) {
        for (PlainRecord& r : records) {
            // Makes the compiler assume that the record may have changed, so its fields are loaded
            // again on every pass instead of being kept from the one before. ClobberMemory after
            // the loop does the like for the stores.
            benchmark::DoNotOptimize(r);
            if (r.state != 4 || !r.voice)
                continue;
            const std::int32_t voiceState = r.voice->state.load(std::memory_order_relaxed);
            if (voiceState == 4 || voiceState == 5) {
                r.state = 7;
                continue;
            }
            r.voice->attenuation.store(r.effectiveVolume, std::memory_order_relaxed);
            if (!(r.fade == r.fadeTarget))
                r.fade = r.fadeTarget;
            r.voice->volume.store(r.fade, std::memory_order_relaxed);
            r.voice->pan.store(r.pan, std::memory_order_relaxed);
            if (r.state <= 1 || r.owner != self)
                continue;
            if (r.level != listenerLevel && r.level != -1)
                r.state = 6;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_PlainUpdate);

// Plays a sound and turns the whole chain by hand until something is heard. Adding the sound and
// the clearing up after it lie outside the measured span.
void BM_PlayToFirstSound(benchmark::State& state)
{
    testing::ManagerRig rig;
    std::int32_t id = 0;
    Mixer* mixer = rig.manager->GetOutput().GetDevice()->GetMixer();
    for (auto _ : state) {
        // A new id for each iteration, so that the manager cannot answer with a sound it has
        // decoded for an earlier one.
        ++id;
        rig.AddWhole(id, OneSecond());
        // Marks the end of what was captured so far. FindSound searches from here, so the output
        // of an earlier iteration cannot count as this one's first sound.
        const std::size_t from = rig.Capture()->GetCaptured().size();
        const auto start = std::chrono::steady_clock::now();
        rig.manager->PlaySound(8, id, 1, 255, 6, 4, 0, 0, 0, 0, -1, 256, 0);
        bool heard = false;
        // The order lets one turn carry a result all the way: replies arrive, Update acts on them,
        // the mixer's tick mixes, and Drain moves the output into the capture. There is no sleep
        // between turns, and the limit of 20,000 ends the wait if no sound ever comes.
        for (int tick = 0; tick < 20000 && !heard; ++tick) {
            rig.workers.DispatchReplies();
            rig.manager->Update(0.0f);
            mixer->GetWorker()->Tick(0.001f, 0);
            rig.Capture()->Drain(1024);
            heard = rig.Capture()->FindSound(from) != std::size_t(-1);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!heard) {
            state.SkipWithError("never heard");
            break;
        }
        rig.manager->StopAll();
        // Gives the stopped voice time to end and empties what is still queued, so that the next
        // iteration does not begin with the tail of this sound.
        for (int i = 0; i < 20; ++i) {
            rig.Settle();
            rig.manager->Update(0.02f);
            mixer->GetWorker()->Tick(0.02f, 0);
            rig.Capture()->Drain(4096);
        }
    }
}
BENCHMARK(BM_PlayToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodePlayableFrames(benchmark::State& state)
{
    const testing::EncodedSound& sound = OneSecond();
    std::vector<float> pcm(4096);
    float sink = 0.0f;
    for (auto _ : state) {
        int error = 0;
        stb_vorbis* v = stb_vorbis_open_memory(sound.bytes.data(), static_cast<int>(sound.bytes.size()), &error, nullptr);
        if (!v) {
            state.SkipWithError("unreadable stream");
            break;
        }
        std::uint32_t frames = 0;
        // Each call yields up to 4,096 mono frames, so the count may pass kPlayableFrames by less
        // than one buffer. A stream that ends sooner returns 0 and stops the loop.
        while (frames < kPlayableFrames) {
            const int n = stb_vorbis_get_samples_float_interleaved(v, 1, pcm.data(), static_cast<int>(pcm.size()));
            if (n <= 0)
                break;
            frames += static_cast<std::uint32_t>(n);
            sink += pcm[0];
        }
        stb_vorbis_close(v);
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_DecodePlayableFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "Update of 64 instances / plain loop (bound 3):",
                                    {{"BM_ManagerUpdate", "BM_PlainUpdate"}});
        kor::bench::PrintRatioTable(runs, "Play to first sound / direct decode of the playable frames (bound: 1.5 x the "
                                          "decode + one master ring):",
                                    {{"BM_PlayToFirstSound", "BM_DecodePlayableFrames"}});
        const kor::bench::RecordedRun* play = kor::bench::FindRun(runs, "BM_PlayToFirstSound");
        const kor::bench::RecordedRun* decode = kor::bench::FindRun(runs, "BM_DecodePlayableFrames");
        // A run may be absent, for example when a filter left it out, and the sum below is in
        // milliseconds, so both runs must have been recorded in that unit.
        if (play && decode && play->unit == benchmark::kMillisecond && decode->unit == benchmark::kMillisecond) {
            const AudioConfig config = AudioManager::StandardConfig();
            // The ring's length is added in milliseconds: 4,096 frames at 44,100 Hz are 92.9 ms,
            // so a decode of 2 ms gives a bound of 3 + 92.9 = 95.9 ms. The verdict is only printed
            // and does not change the exit code.
            const double bound = 1.5 * decode->realTime + 1000.0 * config.masterFrames / config.sampleRate;
            std::printf("  first sound %.3f ms, bound %.3f ms: %s\n", play->realTime, bound,
                        play->realTime <= bound ? "within" : "OVER");
        }
    }, [] {
        kor::bench::StartAndJoinThread();
        return true;
    });
}
