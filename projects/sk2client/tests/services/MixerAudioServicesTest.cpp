/*
 * Checks that the default client services use the same audio object that MixerAudioServices()
 * returns, and that its two factories make workers of the expected concrete type and tick
 * interval.
 */
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/MixerAudioServices.h"

#include "audio/MixerWorker.h"
#include "audio/VorbisDecoder.h"
#include "core/workers/ThreadPriority.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(MixerAudioServices, FactoriesMakeTheMixerAndDecoderWorkers)
{
    AudioServices& services = *DefaultClientServices().audio;
    EXPECT_EQ(&services, &MixerAudioServices());
    const shared_ptr<core::Worker> mixer = services.CreateMixerWorker();
    // A null worker ends the test here, because the next lines dereference it.
    ASSERT_TRUE(mixer);
    EXPECT_NE(dynamic_cast<audio::MixerWorker*>(mixer.Get()), nullptr);
    EXPECT_EQ(mixer->GetTickIntervalMs(), 1);
    const shared_ptr<core::Worker> decoder = services.CreateDecoderWorker();
    ASSERT_TRUE(decoder);
    EXPECT_NE(dynamic_cast<audio::VorbisDecoder*>(decoder.Get()), nullptr);
    EXPECT_EQ(decoder->GetTickIntervalMs(), -1);  // waits for its first stream
    // The first decoder is still held, so a different pointer proves a second instance.
    EXPECT_NE(services.CreateDecoderWorker(), decoder);
    // A mixer worker without an owner ticks harmlessly.
    mixer->Tick(0.001f, 0);
}

}  // namespace
}  // namespace kor
