/*
 * Draws the cutscene that its side is playing beneath the layer's children, and passes the end of
 * a cutscene on to a script hook. The layer claims the side's finished handler when built and
 * gives it up when destroyed, if it still owns it. The side is held as a raw pointer and must
 * outlive the layers.
 */
#include "ui/components/CutsceneLayer.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/HookProperties.h"
#include "ui/components/HookTable.h"

#include <utility>

namespace kor::ui {

namespace {

CutsceneLayerSide* g_cutsceneLayerSide = nullptr;

}  // namespace

CutsceneLayer::CutsceneLayer(InterfaceHost* host, CutsceneLayerSide* side) : Layer(host), m_side(side)
{
    if (m_side)
        m_side->SetFinishedHandler(this, [this](std::uint32_t reason) { OnCutsceneFinished(reason); });
}

CutsceneLayer::~CutsceneLayer()
{
    // A newer layer may have taken the handler over; the cutscene is then no longer this layer's
    // to stop.
    if (!m_side || m_side->GetFinishedHandlerOwner() != this)
        return;
    // Stopping first lets the hook see the end of the cutscene (with no handle: the layer is dying).
    m_side->Stop(CutsceneLayerSide::kReasonLayerGone);
    // Ownership is tested again because stopping can run script, which may have changed the
    // handler. The handler captures this, so it must not stay behind.
    if (m_side->GetFinishedHandlerOwner() == this)
        m_side->SetFinishedHandler(nullptr, {});
}

void CutsceneLayer::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    // Children are drawn through the host: without one the scene is the whole draw.
    if (m_layoutHost) {
        DrawWithChildren(context, x, y, seconds);
        return;
    }
    if (m_side && context)
        m_side->DrawPlaying(*context, x, y, m_width, m_height);
}

void CutsceneLayer::DrawWithChildren(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    if (m_side && context)
        m_side->DrawPlaying(*context, x, y, m_width, m_height);
    Layer::Draw(context, x, y, seconds);
}

void CutsceneLayer::OnCutsceneFinished(std::uint32_t reason)
{
    if (!m_side || !m_hooks)
        return;
    const ScriptHook* hook = m_hooks->m_table.Find(CutsceneLayerSide::kFinishedHook);
    if (!hook)
        return;
    m_side->RunFinishedHook(*hook, PackComponentKey(GetPackedId(), m_subIndex), m_self.Lock(), reason);
}

kor::shared_ptr<Component> CreateCutsceneLayer(const ComponentEnvironment& environment)
{
    kor::shared_ptr<CutsceneLayer> layer(new CutsceneLayer(environment.layoutHost, g_cutsceneLayerSide));
    // OnCutsceneFinished hands the hook a handle locked from m_self.
    layer->m_self = layer;
    return layer;
}

void RegisterCutsceneLayerClass(CutsceneLayerSide* side)
{
    // The factory reads this pointer at creation, so layers made earlier keep the side they had.
    g_cutsceneLayerSide = side;
    RegisterComponentClass(27, &CreateCutsceneLayer);
}

}  // namespace kor::ui
