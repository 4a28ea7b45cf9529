/*
 * Holds a pose in a single 16-byte aligned block: twelve floats per bone, then the values4 and
 * values8 arrays, then one tail float. Resize makes the block and resets it to defaults, while
 * Grow enlarges it and carries the old contents over. The public pointers lead into that block, so
 * they become invalid whenever it is replaced or released.
 */
#include "graphics/animation/SkeletalPose.h"

#include "graphics/animation/ChannelDefaults.h"
#include "heap/Memory.h"

#include <algorithm>
#include <cstring>

namespace kor::game {
namespace {

constexpr std::size_t kAlignment = 16;

// Rounds up to a multiple of 16: 20 becomes 32, while 0 and 16 stay as they are.
std::size_t Align16(std::size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

// Four rows of three: the identity axes, then a zero translation.
void SetIdentityBone(float* bone)
{
    static constexpr float kIdentity[SkeletalPose::kBoneFloats] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(bone, kIdentity, sizeof kIdentity);
}

// Makes a block of its own, as sharing one would free it twice. The fixed sizes are copied first
// because Resize reads them.
SkeletalPose::SkeletalPose(const SkeletalPose& other)
    : fixedTotalBytes(other.fixedTotalBytes),
      fixedBoneBytes(other.fixedBoneBytes),
      fixedValues4Bytes(other.fixedValues4Bytes),
      fixedValues8Bytes(other.fixedValues8Bytes)
{
    Resize(other.boneCount, other.values4Count, other.values8Count);
    std::copy_n(other.bones, std::min(boneCount, other.boneCount) * kBoneFloats, bones);
    std::copy_n(other.values4, std::min(values4Count, other.values4Count), values4);
    std::copy_n(other.values8, std::min(values8Count, other.values8Count), values8);
}

SkeletalPose::~SkeletalPose() { memory::Deallocate(m_block); }

// The fixed sizes survive, so a later Resize can use them again.
void SkeletalPose::Release()
{
    memory::Deallocate(m_block);
    m_block = nullptr;
    boneCount = values4Count = values8Count = 0;
    bones = values4 = values8 = tail = nullptr;
}

// A block that is already large enough is kept with its contents and its larger counts. Otherwise
// the old contents are lost and the new block holds defaults.
void SkeletalPose::Resize(std::size_t nb, std::size_t c4, std::size_t c8)
{
    if (m_block && boneCount >= nb && values4Count >= c4 && values8Count >= c8)
        return;
    memory::Deallocate(m_block);
    m_block = nullptr;
    std::size_t boneBytes = nb * kBoneFloats * sizeof(float);
    std::size_t bytes4 = Align16(c4 * sizeof(float));
    std::size_t bytes8 = Align16(c8 * sizeof(float));
    // The last 16 bytes make room for the tail. With 3 bones, 3 values4 and 8 values8 the total is
    // 144 + 16 + 32 + 16 = 208, and the tail sits at byte 192.
    std::size_t total = boneBytes + bytes4 + bytes8 + kAlignment;
    // The fixed layout is used only if every section fits; the counts still record what was asked
    // for.
    if (fixedTotalBytes != 0 && fixedBoneBytes >= boneBytes && fixedValues4Bytes >= bytes4 &&
        fixedValues8Bytes >= bytes8 && fixedTotalBytes >= fixedBoneBytes + fixedValues4Bytes + fixedValues8Bytes + kAlignment) {
        boneBytes = fixedBoneBytes;
        bytes4 = fixedValues4Bytes;
        bytes8 = fixedValues8Bytes;
        total = fixedTotalBytes;
    }
    m_block = memory::AllocateAligned(total, kAlignment);
    auto* at = static_cast<std::byte*>(m_block);
    boneCount = nb;
    values4Count = c4;
    values8Count = c8;
    bones = reinterpret_cast<float*>(at);
    values4 = reinterpret_cast<float*>(at + boneBytes);
    values8 = reinterpret_cast<float*>(at + boneBytes + bytes4);
    tail = reinterpret_cast<float*>(at + boneBytes + bytes4 + bytes8);
    ResetToIdentity();
}

void SkeletalPose::ResetToIdentity()
{
    for (std::size_t i = 0; i < boneCount; ++i)
        SetIdentityBone(Bone(i));
    const ChannelDefaults& defaults = ChannelDefaults::Get();
    for (std::size_t i = 0; i < values4Count; ++i)
        values4[i] = defaults.channel4[i % 4];
    for (std::size_t i = 0; i < values8Count; ++i)
        values8[i] = defaults.channel8[i % 8];
    // Tail is null after Release, when there is no block to write to.
    if (tail)
        *tail = -1.0f;
}

void SkeletalPose::Grow(std::size_t n)
{
    if (boneCount >= n)
        return;
    // A full copy is needed because Resize frees the old block before making the new one.
    const SkeletalPose old(*this);
    Resize(n, n, n);
    std::copy_n(old.bones, std::min(boneCount, old.boneCount) * kBoneFloats, bones);
    std::copy_n(old.values4, std::min(values4Count, old.values4Count), values4);
    std::copy_n(old.values8, std::min(values8Count, old.values8Count), values8);
}

}  // namespace kor::game
