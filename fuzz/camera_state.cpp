// The camera state message on arbitrary bytes, against a scripted camera that already holds
// controllers and effects: a body that fails must leave every field it could have touched as it
// was, and the camera then steps and builds its view without reading outside anything.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/camera/CameraEffects.h"
#include "game/forgeline5/camera/ScriptedCamera.h"

#include <cstdint>
#include <memory>

namespace {

using kor::fuzz::Check;

// Time moves only when the harness adds to now, so the same input always replays the same run.
class StillClock final : public kor::game::CameraClock {
public:
    std::uint64_t NowMs() const override { return now; }
    std::uint64_t now = 5000;
};

class StillTarget final : public kor::game::CameraTarget {
public:
    kor::math::Vector3 GetWorldPosition() const override { return {3000.0f, 0.0f, 3000.0f}; }
    kor::math::Quaternion GetOrientation() const override { return {}; }
    std::int32_t GetLevel() const override { return 0; }
    std::int32_t GetEffectiveLevel() const override { return 0; }
    std::int32_t GetTrackableType() const override { return 0; }
    std::int32_t GetTrackableIndex() const override { return 1; }
};

// Holds what a rejected body must not change. Controllers are compared by address and effects by
// number, so a swapped controller or an added effect shows, but a change inside one does not.
struct Snapshot {
    bool control;
    std::int32_t lookAtMode, positionMode, movementKind;
    const void* lookAt;
    const void* position;
    std::size_t effects;
    double nearClip;

    explicit Snapshot(kor::game::ScriptedCamera& camera)
        : control(camera.HasClientControl()), lookAtMode(camera.GetLookAtMode()),
          positionMode(camera.GetPositionMode()), movementKind(camera.GetMovementKind()),
          lookAt(camera.GetLookAtControllerHandle().get()), position(camera.GetPositionControllerHandle().get()),
          effects(camera.Effects().Size()), nearClip(camera.GetNearClip())
    {
    }
    bool operator==(const Snapshot&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The clock and target are declared before the camera so that they outlive it: the lookup
    // below captures target by reference.
    StillClock clock;
    auto target = std::make_shared<StillTarget>();
    // The lookup ignores both arguments, so whatever target a body names resolves to this one.
    kor::game::ScriptedCamera camera([&](std::int32_t, std::int32_t) { return target; }, clock);
    camera.SetLookAtMode(1, true);
    camera.SetPositionMode(0, true);
    camera.Effects().GetOrAdd(4) = std::make_shared<kor::game::CameraZTilt>(4, 0.1f);
    // Taken after the setup above, or the setup itself would count as a change.
    const Snapshot before(camera);
    kor::io::ByteReader reader(data, size);
    const bool applied = camera.DecodeState(reader);
    // Success and a failed reader exclude each other: both true or both false aborts.
    Check(applied != reader.HasFailed());
    Check(reader.Position() <= size);
    if (!applied)
        Check(Snapshot(camera) == before);
    // Rejected bodies are stepped too. Each step adds 20 ms to the clock, matching the 0.02 s
    // passed to Update, so now goes from 5000 to 5080.
    for (int frame = 0; frame < 4; ++frame) {
        clock.now += 20;
        camera.Update(0.02f, nullptr, nullptr, 384, 1024);
        kor::math::Matrix4 view;
        camera.GetViewMatrix(view);
    }
    return 0;
}
