#include "sk2client/services/MixerAudioServices.h"

#include "audio/MixerWorker.h"
#include "audio/VorbisDecoder.h"

#include <memory>

namespace kor {
namespace {

class MixerAudioServicesImpl final : public AudioServices {
public:
    SubsystemHandle Create(ClientPart) override { return std::make_unique<GameSubsystem>(); }
    shared_ptr<core::Worker> CreateMixerWorker() override { return MakeShared<audio::MixerWorker>(); }
    shared_ptr<core::Worker> CreateDecoderWorker() override { return MakeShared<audio::VorbisDecoder>(); }
    void ReopenDeviceIfStopped() override {}
    void StopAll() override {}
};

}  // namespace

AudioServices& MixerAudioServices()
{
    static MixerAudioServicesImpl services;
    return services;
}

}  // namespace kor
