#include "sk2client/services/ModelUpdateFacet.h"

#include "ui/components/models/ModelComponent.h"

namespace kor {

game::ComponentModel* ModelUpdateFacet::Bind(ui::Component& component)
{
    m_model = component.GetType() == ui::ModelComponentBase::kTypeCode
                  ? dynamic_cast<ui::ModelComponentBase*>(&component)
                  : nullptr;
    return m_model ? this : nullptr;
}

void ModelUpdateFacet::SetModelId(std::int32_t id) { m_model->SetModelId(id); }
void ModelUpdateFacet::SetModelType(std::int32_t type) { m_model->SetModelType(type); }
void ModelUpdateFacet::SetModelHash(std::int32_t hash) { m_model->SetModelHash(hash); }

bool ModelUpdateFacet::HasPendingBuild() const { return m_model->m_build.task || m_model->m_build.resource; }

void ModelUpdateFacet::DiscardPendingBuild() { m_model->m_build.Reset(); }

void ModelUpdateFacet::Invalidate(bool full)
{
    m_model->Invalidate(full);
    if (full)
        m_model->m_displayed.Reset();
}

std::int32_t ModelUpdateFacet::GetAnimationId() const { return m_model->m_animationId; }
void ModelUpdateFacet::SetAnimationId(std::int32_t id) { m_model->SetAnimationId(id); }
std::int32_t ModelUpdateFacet::GetZoom() const { return m_model->m_zoom; }

void ModelUpdateFacet::SetAnglesAndZoom(std::int32_t angleX, std::int32_t angleY, std::int32_t zoom)
{
    m_model->m_angleX = angleX;
    m_model->m_angleY = angleY;
    m_model->m_zoom = zoom;
}

void ModelUpdateFacet::SetOffsetsAndAngle(std::int32_t offsetX, std::int32_t offsetY, std::int32_t angleZ)
{
    m_model->m_offsetX = offsetX;
    m_model->m_offsetY = offsetY;
    m_model->m_angleZ = angleZ;
}

std::int32_t ModelUpdateFacet::GetBaseSize() const { return m_model->m_width; }

void ModelUpdateFacet::SetRecolour(std::int32_t slot, std::uint16_t from, std::uint16_t to)
{
    m_model->SetRecolour(slot, from, to);
}

void ModelUpdateFacet::SetRetexture(std::int32_t slot, std::uint16_t from, std::uint16_t to)
{
    m_model->SetRetexture(slot, from, to);
}

}  // namespace kor
