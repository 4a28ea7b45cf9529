#pragma once

#include "graphics/ui/gui/GuiProgramSource.h"
#include "hal/render/state/DrawState.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

// Hands out programs that make no GL call (GL name 100 + type) and records every request.
class RecordingGuiProgramSource final : public GuiProgramSource {
public:
    struct Request {
        std::uint32_t type;
        FeatureMask featureMask;
        const render::VertexLayout* layout;
    };

    kor::shared_ptr<GuiProgram> GetProgram(std::uint32_t type, const FeatureMask& featureMask,
                                           const kor::shared_ptr<render::VertexLayout>& layout) override;

    std::vector<Request> requests;
    // Answer empty handles (no program to be had).
    bool fail = false;

private:
    class FakeProgram final : public render::DrawProgram {
    public:
        explicit FakeProgram(std::uint32_t name) : m_name(name) {}
        std::uint32_t GetGLName() const override { return m_name; }

    private:
        std::uint32_t m_name;
    };
    FakeProgram m_interface{100 + kGuiProgramType};
    FakeProgram m_line{100 + kLineProgramType};
};

}  // namespace kor::graphics
