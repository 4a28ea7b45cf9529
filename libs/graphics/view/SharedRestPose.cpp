/*
 * Keeps one skeletal pose for the whole process, sized once and set to identity, behind a mutex.
 * Create does nothing while a pose exists, and Get returns null before Create and after Delete.
 */
#include "graphics/view/SharedRestPose.h"

#include "graphics/animation/SkeletalPose.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace kor::graphics {
namespace {

// The block's share of each part: bone transforms (129 x 12 floats), the two channel arrays, and
// the whole with its alignment slack and tail.
constexpr std::uint64_t kTotalBytes = 7568;
// 129 x 12 floats of 4 bytes make 6192; the three shares add up to 7552, leaving 16 bytes of the
// total.
constexpr std::uint64_t kBoneBytes = 6192;
constexpr std::uint64_t kValues4Bytes = 1040;
constexpr std::uint64_t kValues8Bytes = 320;

std::mutex& PoseMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<game::SkeletalPose>& PoseSlot()
{
    static std::unique_ptr<game::SkeletalPose> pose;
    return pose;
}

}  // namespace

void SharedRestPose::Create()
{
    const std::lock_guard<std::mutex> lock(PoseMutex());
    std::unique_ptr<game::SkeletalPose>& pose = PoseSlot();
    if (pose)
        return;
    pose = std::make_unique<game::SkeletalPose>();
    pose->fixedTotalBytes = kTotalBytes;
    pose->fixedBoneBytes = kBoneBytes;
    pose->fixedValues4Bytes = kValues4Bytes;
    pose->fixedValues8Bytes = kValues8Bytes;
    pose->Resize(kBones, kValues4, kValues8);
    pose->ResetToIdentity();
}

void SharedRestPose::Delete()
{
    const std::lock_guard<std::mutex> lock(PoseMutex());
    PoseSlot().reset();
}

const game::SkeletalPose* SharedRestPose::Get()
{
    const std::lock_guard<std::mutex> lock(PoseMutex());
    // The lock covers only reading the slot, so callers must stop using the pointer before Delete
    // runs.
    return PoseSlot().get();
}

}  // namespace kor::graphics
