/*
 * Answers a request with a fresh program object whose draw program is one of two fakes owned by
 * the source, which must therefore outlive it.
 */
#include "graphics/ui/gui/testing/RecordingGuiProgramSource.h"

namespace kor::graphics {

kor::shared_ptr<GuiProgram> RecordingGuiProgramSource::GetProgram(std::uint32_t type, const FeatureMask& featureMask,
                                                                  const kor::shared_ptr<render::VertexLayout>& layout)
{
    // Recorded before the failure check, so refused requests count too.
    requests.push_back({type, featureMask, layout.Get()});
    if (fail)
        return {};
    auto program = kor::MakeShared<GuiProgram>();
    program->featureMask = featureMask;
    program->drawProgram = type == kLineProgramType ? &m_line : &m_interface;
    program->diffuseMapLocation = 14;
    program->maskMapLocation = 15;
    return program;
}

}  // namespace kor::graphics
