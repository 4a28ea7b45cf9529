/*
 * Places a model or an effect on a scene node, either directly or through the matrix of a bone.
 * AttachmentMount works out a world matrix in Update and hands it to the attachment, which puts
 * its own offset in front. Bone matrices sit in a BoneRegistry with one entry per requested key,
 * so a mount has to register its key before it can find a pose and has to unregister under that
 * same key. Attachments draw nothing until their Load has succeeded.
 */
#include "game/forgeline5/entities/AttachmentPose.h"

#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/animation/BoneTransform.h"

#include <algorithm>

namespace kor::game {
namespace {

bool IsIdentity(const math::Matrix4& m) { return m.Equals(math::Matrix4{}); }

}  // namespace

// A key that is already present is ignored, so there is one entry per key and a single Unregister
// removes it for everyone who asked for it. Growing and erasing move entries, so a pointer from
// Find holds only until the next change to the registry.
void BoneRegistry::Register(std::int32_t key)
{
    if (Find(key))
        return;
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(m_entries.empty() ? 1 : m_entries.size() * 2);
    m_entries.push_back({math::Matrix4{}, key});
}

void BoneRegistry::Unregister(std::int32_t key)
{
    std::erase_if(m_entries, [key](const Entry& entry) { return entry.key == key; });
}

BoneRegistry::Entry* BoneRegistry::Find(std::int32_t key)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [key](const Entry& e) { return e.key == key; });
    return found == m_entries.end() ? nullptr : &*found;
}

bool ModelAttachment::Load(AttachmentServices& services)
{
    return m_model || services.LoadItemModel(m_itemId, m_model);
}

void ModelAttachment::SetTransform(const math::Matrix4& matrix)
{
    // The offset comes first in the product, so it acts within the space of the given matrix.
    // Before Load there is no model, and the matrix is dropped rather than kept for later.
    if (m_model)
        m_model->SetTransform(MultiplyMatrices(offset, matrix));
}

void ModelAttachment::Draw(std::int32_t pass, std::int32_t passArgument)
{
    if (!m_model)
        return;
    m_model->ResetFade();
    m_model->Draw(pass, passArgument);
}

void ModelAttachment::Submit(graphics::BucketTable* tables, graphics::Renderer& renderer,
                             const graphics::RenderList& list, graphics::EffectRegistry& registry)
{
    if (!m_model)
        return;
    m_model->ResetFade();
    m_model->Submit(tables, renderer, list, registry);
}

bool EffectAttachment::Load(AttachmentServices& services)
{
    if (!m_system)
        m_system = services.CreateEffect(m_effectId);
    return m_system != nullptr;
}

void EffectAttachment::SetTransform(const math::Matrix4& matrix)
{
    if (m_system)
        m_system->SetTransform(MultiplyMatrices(offset, matrix));
}

void EffectAttachment::Draw(std::int32_t pass, std::int32_t passArgument)
{
    if (m_system)
        m_system->Draw(pass, passArgument);
}

void EffectAttachment::Submit(graphics::BucketTable* tables, graphics::Renderer& renderer,
                              const graphics::RenderList& list, graphics::EffectRegistry& registry)
{
    if (m_system)
        m_system->Submit(tables, renderer, list, registry);
}

AttachmentMount::AttachmentMount(graphics::SceneNode* parentNode, graphics::SceneNode* node,
                                 BoneRegistrySource* frameSource)
    : m_parentNode(parentNode), m_node(node), m_frameSource(frameSource)
{
    m_parentNode->AddChild(m_node);
}

AttachmentMount::~AttachmentMount()
{
    LeaveRegistry();
    if (m_node->GetParent())
        m_node->GetParent()->RemoveChild(m_node);
}

// The same kind and id only gets a new offset, which keeps what is already loaded. Any other id or
// kind replaces the object, and the new one has to go through Load again.
void SetAttachment(std::unique_ptr<Attachment>& holder, bool effect, std::int32_t id, const math::Matrix4& offset)
{
    if (holder && (effect ? holder->IsSameEffect(id) : holder->IsSameModel(id)))
        holder->offset = offset;
    else if (effect)
        holder = std::make_unique<EffectAttachment>(static_cast<std::int16_t>(id), offset);
    else
        holder = std::make_unique<ModelAttachment>(id, offset);
}

void AttachmentMount::SetModelAttachment(std::int32_t itemId, const math::Matrix4& offset)
{
    SetAttachment(m_attachment, false, itemId, offset);
}

void AttachmentMount::SetEffectAttachment(std::int32_t effectId, const math::Matrix4& offset)
{
    SetAttachment(m_attachment, true, effectId, offset);
}

void AttachmentMount::BindBone(std::int32_t boneKey, bool bound)
{
    // This comes before the key is overwritten because LeaveRegistry unregisters m_boneKey; the
    // other order would leave the old key's entry behind.
    if (m_boneBound && (!bound || boneKey != m_boneKey))
        LeaveRegistry();
    m_boneKey = boneKey;
    m_boneBound = bound;
}

void AttachmentMount::LeaveRegistry()
{
    if (m_registeredWith)
        m_registeredWith->Unregister(m_boneKey);
    m_registeredWith = nullptr;
    m_registrationPending = false;
}

void AttachmentMount::Update(Attachment* attachment)
{
    if (!m_node->GetParent())
        m_parentNode->AddChild(m_node);
    const math::Matrix4& world = m_node->GetWorldTransform();
    math::Matrix4 matrix = world;
    if (!m_enabled) {
        m_valid = false;
    } else if (m_boneBound) {
        BoneRegistry* registry = m_frameSource ? m_frameSource->GetBoneRegistry() : nullptr;
        // When the source hands out a different registry, the entry in the old one is removed and
        // the new one is marked as still to be asked.
        if (registry != m_registeredWith && !m_registrationPending) {
            if (m_registeredWith)
                m_registeredWith->Unregister(m_boneKey);
            m_registeredWith = registry;
            m_registrationPending = true;
        }
        // Stays false unless a posed bone is found below. Without an entry the attachment gets the
        // plain node matrix, with no mount offset.
        m_valid = false;
        if (registry) {
            if (m_registrationPending) {
                registry->Register(m_boneKey);
                m_registrationPending = false;
            }
            // An unposed bone (still the identity) already places the point at its offset, but
            // the pose is not usable yet.
            const BoneRegistry::Entry* entry = registry->Find(m_boneKey);
            if (entry) {
                matrix = MultiplyMatrices(MultiplyMatrices(m_offset, entry->matrix), world);
                m_valid = !IsIdentity(entry->matrix);
            }
        }
    } else {
        matrix = MultiplyMatrices(m_offset, world);
        m_valid = true;
    }
    if (attachment)
        attachment->SetTransform(matrix);
}

}  // namespace kor::game
