#pragma once

#include "sk2client/app/GraphicsApp.h"

namespace kor {

// What "--compileshader" starts until the program builder exists: it says so and ends the process
// with exit code kExitCode, without a window or a render context.
class ProgramBuilderStub final : public GraphicsApp {
public:
    static constexpr std::int32_t kExitCode = 1;
    static constexpr const char* kMessage =
        "Skarnveil: the program builder (--compileshader) is not part of this build; nothing was built.";

    bool Init(const LaunchSettings& settings) override;
    void Tick(bool) override {}
    void Draw(float) override {}
};

}  // namespace kor
