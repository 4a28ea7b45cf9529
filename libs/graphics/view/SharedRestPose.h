#pragma once

namespace kor::game {
class SkeletalPose;
}

namespace kor::graphics {

// The process-wide rest pose: 129 identity bones with 260 and 80 channel entries in a fixed
// 7,568-byte block. The renderer makes it at construction and deletes it at shutdown; each under
// the pose's own mutex, any thread.
class SharedRestPose {
public:
    static constexpr unsigned kBones = 129;
    static constexpr unsigned kValues4 = 260;
    static constexpr unsigned kValues8 = 80;

    // Makes and sizes the pose when there is none; one that exists is kept as it is.
    static void Create();
    static void Delete();
    // Null while there is none. The pose stays valid until Delete.
    static const game::SkeletalPose* Get();
};

}  // namespace kor::graphics
