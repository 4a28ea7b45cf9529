#include "sk2client/services/MixerAudioServices.h"

#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/PartFactory.h"

#include "audio/MixerWorker.h"
#include "audio/VorbisDecoder.h"

#include <memory>

namespace kor {
namespace {

class MixerAudioServicesImpl final : public AudioServices {
public:
    SubsystemHandle Create(ClientPart) override { return std::make_unique<GameSubsystem>(); }
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        return part == ClientPart::AudioManager ? MakeAudioManagerPart(owner.host) : Create(part);
    }
    shared_ptr<core::Worker> CreateMixerWorker() override { return MakeShared<audio::MixerWorker>(); }
    shared_ptr<core::Worker> CreateDecoderWorker() override { return MakeShared<audio::VorbisDecoder>(); }
    void ReopenDeviceIfStopped() override
    {
        if (ProgramAudioManagerPart* part = GetLiveAudioManagerPart())
            part->ReopenIfStopped();
    }
    void StopAll() override
    {
        if (ProgramAudioManagerPart* part = GetLiveAudioManagerPart())
            part->StopAll();
    }
};

}  // namespace

AudioServices& MixerAudioServices()
{
    static MixerAudioServicesImpl services;
    return services;
}

}  // namespace kor
