/*
 * Changes a frame-time history through commands submitted to a render context, each of which
 * carries a bare pointer, so the history must outlive the command's execution.
 */
#include "sk2client/app/FrameCounterCommands.h"

#include "sk2client/app/FrameTimeHistory.h"
#include "hal/render/RenderContext.h"

#include <algorithm>

namespace kor::graphics {

void SetFpsSampleCountCommand::operator()(render::RenderContext& /*context*/) const
{
    // Clamped before the unsigned cast, which would turn -1 into a huge ring; the resulting 0
    // becomes 1 in SetSampleCount.
    history->SetSampleCount(static_cast<std::uint32_t>(std::max(sampleCount, 0)));
}

void ResetFpsCounterCommand::operator()(render::RenderContext& /*context*/) const { history->Reset(); }

void SubmitSetFpsSampleCount(render::RenderContext& context, FrameTimeHistory& history, std::int32_t sampleCount)
{
    context.Submit(render::RenderCommand::FromCallable(SetFpsSampleCountCommand{&history, sampleCount}));
}

void SubmitResetFpsCounter(render::RenderContext& context, FrameTimeHistory& history)
{
    context.Submit(render::RenderCommand::FromCallable(ResetFpsCounterCommand{&history}));
}

}  // namespace kor::graphics
