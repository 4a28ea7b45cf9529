// Emitter type and effector files on arbitrary bytes (the first byte says where the effector file
// starts): each decoder either fails or gives a record; the records load into a particle manager
// through its loader, and a set with an emitter of every type then runs a few frames without
// reading outside anything or holding more particles than an emitter may.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleEmitterType.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/ParticleTypeLoader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

class FuzzTypeFiles final : public kor::graphics::ParticleTypeContent {
public:
    State EnsureGroup(std::uint32_t) override { return State::Ready; }
    void GetFileIds(std::uint32_t group, std::vector<std::uint32_t>& out) override
    {
        out.push_back(0);
        if (group == 0)
            out.push_back(3);
    }
    State GetFile(std::uint32_t group, std::uint32_t, std::vector<std::uint8_t>& out) override
    {
        out = group == 0 ? type : effector;
        return State::Ready;
    }
    std::vector<std::uint8_t> type;
    std::vector<std::uint8_t> effector;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t split = 1 + std::min<std::size_t>(data[0], size - 1);
    FuzzTypeFiles files;
    files.type.assign(data + 1, data + split);
    files.effector.assign(data + split, data + size);

    kor::graphics::ParticleEmitterTypeDefinition definition;
    kor::io::ByteReader typeReader(files.type.data(), files.type.size());
    if (definition.Decode(0, typeReader)) {
        kor::graphics::ParticleEmitterType type;
        type.Build(0, definition);
    }

    kor::graphics::ParticleSystemManager manager(nullptr);
    manager.GetTypeLoader().SetContent(&files);
    manager.SetMaterialCount([] { return 1u; });
    manager.Update(0.0f);
    kor::fuzz::Check(manager.EmitterTypes().size() == 4);
    kor::graphics::AttachedEffectSet set(&manager);
    std::vector<kor::shared_ptr<kor::graphics::ParticleEmitterAttachment>> attachments;
    for (std::int32_t index : {0, 3, 1, 9}) {
        auto attachment = kor::MakeShared<kor::graphics::ParticleEmitterAttachment>();
        attachment->emitterType = index;
        attachments.push_back(attachment);
    }
    auto point = kor::MakeShared<kor::graphics::ParticleEffectorAttachment>();
    point->effector = 0;
    for (int frame = 0; frame < 6; ++frame) {
        for (const auto& attachment : attachments)
            set.AddOrUpdateEmitter(attachment, {0.0f, 0.0f, 0.0f}, {512.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 512.0f}, false);
        set.AddOrUpdateEffector(point, {0.0f, -64.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        manager.Update(0.05f);
        for (const kor::graphics::AttachedEmitter& emitter : set.Emitters())
            kor::fuzz::Check(emitter.Particles().size() <= kor::graphics::AttachedEmitter::kMaxParticles);
    }
    return 0;
}
