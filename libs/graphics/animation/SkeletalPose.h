#pragma once

#include <cstddef>
#include <cstdint>

namespace kor::game {

// The pose handed to the model renderer: label (bone) matrices of 12 floats (three basis rows,
// then the translation row), four-float and eight-float channel values, and a tail float, all in
// one 16-byte aligned block. Counts are capacities: a pose never shrinks. One thread at a time.
class SkeletalPose {
public:
    static constexpr std::size_t kBoneFloats = 12;

    SkeletalPose() = default;
    SkeletalPose(const SkeletalPose& other);
    SkeletalPose& operator=(const SkeletalPose&) = delete;
    ~SkeletalPose();

    // Grows to at least nb bones, c4 and c8 channel floats (the old contents are lost), then
    // resets; a pose already as large is left unchanged.
    void Resize(std::size_t nb, std::size_t c4, std::size_t c8);
    // Identity bones, zero four-float channels, default eight-float channels, tail -1.
    void ResetToIdentity();
    // Raises all three counts to n, keeping the contents.
    void Grow(std::size_t n);
    // Frees the block: no bones or channels until the next Resize (the fixed layout stays).
    void Release();

    float* Bone(std::size_t i) { return bones + i * kBoneFloats; }
    const float* Bone(std::size_t i) const { return bones + i * kBoneFloats; }

    std::uint64_t boneCount = 0;
    float* bones = nullptr;
    std::uint64_t values4Count = 0;
    float* values4 = nullptr;
    std::uint64_t values8Count = 0;
    float* values8 = nullptr;
    float* tail = nullptr;
    std::uint64_t fixedTotalBytes = 0;
    std::uint64_t fixedBoneBytes = 0;
    std::uint64_t fixedValues4Bytes = 0;
    std::uint64_t fixedValues8Bytes = 0;

private:
    void* m_block = nullptr;
};

// Sets 12 floats to the identity label matrix.
void SetIdentityBone(float* bone);

}  // namespace kor::game
