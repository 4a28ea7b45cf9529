// The audio mixer against plain references: one mix pass of 64 playing voices (8 of them muted,
// ranking held off) with sources at the device rate, at half of it, at 48,000 Hz and streamed, against
// a plain loop resampling the same way at every rate (linear interpolation, the same gains and index
// clamp); the S16 output copy against memcpy of the float bytes it reads; a decoder worker decoding
// one stream against the reference decoder.
// Prints the ratios ours / reference at the end (below 1 = ours faster), the CPU seconds a pass costs
// per second of audio and the worst pass.
#include "RatioReport.h"

#include "audio/DecoderMessages.h"
#include "audio/MessagePools.h"
#include "audio/Mixer.h"
#include "audio/VorbisDecoder.h"
#include "audio/testing/MixerRig.h"
#include "audio/testing/SoundBuilder.h"
#include "core/workers/WorkerManager.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace kor;
using namespace kor::audio;

// Both mix benchmarks build on these: in BM_MixPass the voices with an index below kMuted get the
// tiny volume, and BM_PlainMix leaves those indices out, so the two must keep using the same
// numbers.
constexpr std::uint32_t kVoices = 64;
constexpr std::uint32_t kMuted = 8;
constexpr std::uint32_t kPeriod = 1024;
constexpr std::uint32_t kDeviceRate = 44100;
// Indexed by the benchmark argument, 0 to 3. The last entry repeats the device rate because kind 3
// differs in its streamed voices and not in its rate.
const std::uint32_t kSourceRates[] = {44100, 22050, 48000, 44100};

std::vector<float> Tone(std::uint32_t frames, std::uint32_t rate, double hz)
{
    std::vector<float> s(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * hz * i / rate));
    return s;
}

// Built on the first call and kept for the whole run. The benchmarks fetch it before their timing
// loops, so the cost of encoding is never part of a measurement.
const testing::EncodedSound& LongStream()
{
    static const testing::EncodedSound sound = [] {
        testing::SoundSpec spec;
        spec.seconds = 10.0f;
        spec.channels = 2;
        spec.pagesPerChunk = 4;
        return testing::BuildSound(spec);
    }();
    return sound;
}

// Takes one period out of the master ring as the device's submit would.
void ConsumePeriod(Mixer& mixer, std::vector<std::int16_t>& scratch)
{
    // Wraps the scratch memory, which must hold kPeriod * 2 samples: 1,024 frames of two
    // interleaved channels.
    SampleBuffer out(scratch.data(), kPeriod, 2, kDeviceRate, kFormatS16Interleaved);
    mixer.GetMaster()->CopyOutput(&out);
}

void BM_MixPass(benchmark::State& state)
{
    const auto kind = static_cast<std::uint32_t>(state.range(0));
    testing::MixerRig rig;
    Mixer& mixer = rig.GetMixer();
    const std::uint32_t rate = kSourceRates[kind];
    const shared_ptr<SoundBuffers> resident = testing::MakeResident({Tone(rate * 2, rate, 440.0)}, rate);
    const shared_ptr<SoundBuffers> streamed = testing::MakeStreamed(LongStream());
    // Only kind 3 streams, and with no more voices than there are decoders. The streams take the
    // highest indices, away from the muted ones at the bottom; the other voices play the resident
    // tone.
    const std::uint32_t streamedVoices = kind == 3 ? AudioDevice::kDecoderCount : 0;
    for (std::uint32_t i = 0; i < kVoices; ++i) {
        VoiceParams params;
        params.volume = i < kMuted ? 0.005f : 0.5f;
        // Cycles through -1, -0.5, 0, 0.5 and 1. Voice 7, for example, has 7 % 5 = 2 and so sits
        // at 0. BM_PlainMix repeats this formula to get the same gains.
        params.pan = static_cast<float>(i % 5) * 0.5f - 1.0f;
        params.loopCount = -1;
        const bool stream = i >= kVoices - streamedVoices;
        rig.Play(stream ? streamed : resident, stream ? kFormatEncoded : kFormatFloat, params);
    }
    std::vector<std::int16_t> scratch(kPeriod * 2);
    // Twenty untimed passes bring voices and streams to a steady state. The period is taken after
    // each one, as in the timed loop, so that the master ring keeps room for the next pass.
    for (int i = 0; i < 20; ++i) {
        rig.Settle();
        mixer.Mix(0.0f);
        ConsumePeriod(mixer, scratch);
    }
    double worst = 0.0;
    double total = 0.0;
    std::uint64_t frames = 0;
    // Timed by hand: only the pass counts, not the decoders' replies or the taking of the period.
    for (auto _ : state) {
        if (streamedVoices)
            rig.Settle();
        const auto start = std::chrono::steady_clock::now();
        mixer.Mix(0.0f);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        total += seconds;
        // Adds what this pass reports instead of assuming kPeriod, so the per-second figures below
        // rest on the frames really mixed.
        frames += mixer.GetMaster()->GetFramesMixed();
        ConsumePeriod(mixer, scratch);
    }
    // Turns frames into seconds of sound: 441,000 frames are 10 s, so 0.05 s spent mixing them
    // gives a cpu_per_audio_s of 0.005. With no frames mixed the counter is 0 instead of a
    // division by zero.
    const double audioSeconds = static_cast<double>(frames) / kDeviceRate;
    state.counters["cpu_per_audio_s"] = audioSeconds > 0 ? total / audioSeconds : 0.0;
    state.counters["worst_pass_ms"] = worst * 1000.0;
    state.counters["frames_per_pass"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
// The arguments must match those of BM_PlainMix, since main pairs the runs by exchanging the name
// and keeping the rest. UseManualTime makes the library report the times given to
// SetIterationTime.
BENCHMARK(BM_MixPass)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime();

// The same voices mixed by a plain loop that resamples as the mixer does, at every rate (equal
// rates too): a 32.32 fixed-point source position, linear interpolation between a frame and the
// next with both held at the source's last frame, and each voice's volume times the cosine and sine
// of its pan added into the two channels. 56 audible voices, a period each.
void BM_PlainMix(benchmark::State& state)
{
    const auto kind = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t rate = kSourceRates[kind];
    const std::vector<float> source = Tone(rate * 2, rate, 440.0);
    const auto last = static_cast<std::uint32_t>(source.size() - 1);
    // The source frames per output frame, with the whole part in the high 32 bits. At 22,050 Hz
    // this is 0.5 * 2^32 = 2147483648, so the position reaches a new source frame on every second
    // output frame.
    const auto step = static_cast<std::uint64_t>(static_cast<double>(rate) / kDeviceRate * 4294967296.0);
    // The source frames one period uses up, rounded: 1,024 at the device rate, 512 at half of it,
    // and 1,115 (from 1114.56) at 48,000 Hz.
    const auto consumed = static_cast<std::uint32_t>(std::lround(static_cast<double>(rate) / kDeviceRate * kPeriod));
    std::vector<float> gainLeft, gainRight;
    for (std::uint32_t v = kMuted; v < kVoices; ++v) {
        // The pan range -1 to 1 becomes 0 to a quarter turn. Pan -1 gives angle 0 and sounds on
        // the left only; pan 0 gives 0.785 and a gain of about 0.354 on each side, which keeps the
        // summed power equal across the range.
        const float angle = (static_cast<float>(v % 5) * 0.5f - 1.0f + 1.0f) * 0.7853982f;
        gainLeft.push_back(0.5f * std::cos(angle));
        gainRight.push_back(0.5f * std::sin(angle));
    }
    std::vector<float> left(4096), right(4096);
    std::uint32_t offset = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t v = 0; v < gainLeft.size(); ++v) {
            const float gl = gainLeft[v];
            const float gr = gainRight[v];
            // Every voice starts again from the shared offset, so all of them read the same
            // stretch of the source and differ only in their gains.
            std::uint64_t position = 0;
            for (std::uint32_t i = 0; i < kPeriod; ++i) {
                std::uint32_t i0 = offset + static_cast<std::uint32_t>(position >> 32);
                i0 = i0 < last ? i0 : last;
                const std::uint32_t i1 = i0 + 1 < last ? i0 + 1 : last;
                // Dropping 8 of the 32 fraction bits leaves 24, which a float holds exactly, so f
                // stays below 1. A fraction of 0x80000000 becomes 8388608 / 16777216 = 0.5.
                const float f = static_cast<float>(static_cast<std::uint32_t>(position) >> 8) * (1.0f / 16777216.0f);
                const float a = source[i0];
                const float s = a + (source[i1] - a) * f;
                left[i] += gl * s;
                right[i] += gr * s;
                position += step;
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The modulus leaves a full period ahead of every offset. At 44,100 Hz it is 88200 - 1024
        // = 87176, so the highest start is 87175 and its last read, 87175 + 1023 + 1 = 88199, is
        // just the last frame.
        offset = (offset + consumed) % (rate * 2 - consumed);
        frames += kPeriod;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_PlainMix)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime();

void BM_CopyOutputS16(benchmark::State& state)
{
    MixerGroup master(0, kDeviceRate, 2, 1.0f, 4096, true);
    SampleBuffer& ring = *master.GetBuffer();
    std::vector<std::int16_t> scratch(kPeriod * 2);
    for (auto _ : state) {
        // Moves the write position on by a period without mixing, so that each iteration has a
        // period for CopyOutput to take. Only the copy and conversion are of interest here, not
        // what the samples hold.
        ring.AdvanceWrite(kPeriod);
        SampleBuffer out(scratch.data(), kPeriod, 2, kDeviceRate, kFormatS16Interleaved);
        master.CopyOutput(&out);
        benchmark::DoNotOptimize(scratch.data());
    }
    // Counts the float bytes read, 1,024 * 2 * 4 = 8,192 per iteration, and not the 4,096 bytes of
    // S16 written. BM_CopyMemcpy counts the same, which makes their rates comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPeriod * 2 * 4);
}
BENCHMARK(BM_CopyOutputS16);

void BM_CopyMemcpy(benchmark::State& state)
{
    std::vector<float> left(kPeriod, 0.25f), right(kPeriod, -0.25f);
    std::vector<float> out(kPeriod * 2);
    for (auto _ : state) {
        std::memcpy(out.data(), left.data(), kPeriod * 4);
        std::memcpy(out.data() + kPeriod, right.data(), kPeriod * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPeriod * 2 * 4);
}
BENCHMARK(BM_CopyMemcpy);

// Calls the worker's steps directly on the benchmark's thread, so neither a hand-over between
// threads nor a wait for the next tick enters the time. Building the request, with its copy of the
// stream, and dispatching the replies are timed too.
void BM_DecodeWorker(benchmark::State& state)
{
    const testing::EncodedSound& sound = LongStream();
    shared_ptr<VorbisDecoder> decoder = MakeShared<VorbisDecoder>();
    for (auto _ : state) {
        const std::uint32_t generation = decoder->NextGeneration();
        // The request is an opcode byte, the generation from byte 1 on, and the encoded stream
        // after the header. The generation is renewed for each request.
        ByteBuffer body(sound.bytes.size() + decoder::kRequestHeaderSize);
        body[0] = decoder::kOpStart;
        decoder::WriteU32(body.Data() + 1, generation);
        std::memcpy(body.Data() + decoder::kRequestHeaderSize, sound.bytes.data(), sound.bytes.size());
        core::MessageBuffer message(std::move(body));
        decoder->NoteRequest();
        decoder->HandleMessage(message);
        decoder->Tick(0.004f, 0);
        core::WorkerManager::Get().DispatchReplies();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sound.bytes.size()));
}
BENCHMARK(BM_DecodeWorker)->Unit(benchmark::kMillisecond);

// A read position over bytes it does not own; the vector has to outlive it.
struct MemoryFile {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
};

// Follows the contract of fread: it copies what is left at most and returns a count of items. With
// 100 bytes left, a request for 8,192 items of one byte returns 100 and the next returns 0, which
// the library takes as the end. The test of size avoids a division by zero.
std::size_t ReadMemory(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* file = static_cast<MemoryFile*>(source);
    std::size_t n = std::min(size * count, file->bytes->size() - file->position);
    std::memcpy(out, file->bytes->data() + file->position, n);
    file->position += n;
    return size ? n / size : 0;
}

void BM_DecodeReference(benchmark::State& state)
{
    const testing::EncodedSound& sound = LongStream();
    float sink = 0.0f;
    for (auto _ : state) {
        MemoryFile file{&sound.bytes};
        OggVorbis_File vf;
        // Without a seek function the library treats the source as a plain forward stream and does
        // not look for its end on opening. Without a close function ov_clear leaves the MemoryFile
        // alone.
        ov_callbacks callbacks{&ReadMemory, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("unreadable stream");
            break;
        }
        int section = 0;
        float** pcm = nullptr;
        long n;
        // The result is the number of frames per channel, 0 at the end and negative on an error,
        // so both end the loop. The samples belong to the library; reading one from each block
        // keeps the decoded output in use.
        while ((n = ov_read_float(&vf, &pcm, 4096, &section)) > 0)
            sink += pcm[0][n - 1];
        ov_clear(&vf);
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sound.bytes.size()));
}
BENCHMARK(BM_DecodeReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "Mix pass / plain loop (kinds: 0 equal rate, 1 x2, 2 48000 Hz, 3 streamed):",
                                    kor::bench::PairsBySubstitution(runs, "BM_MixPass", "BM_PlainMix"));
        kor::bench::PrintRatioTable(runs, "Output copy / memcpy:", {{"BM_CopyOutputS16", "BM_CopyMemcpy"}});
        kor::bench::PrintRatioTable(runs, "Worker decoding / reference decoder:", {{"BM_DecodeWorker", "BM_DecodeReference"}});
    }, [] {
        kor::bench::StartAndJoinThread();
        return true;
    });
}
