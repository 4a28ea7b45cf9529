// Buffer bindings and vertex attributes of the state applier.
#include "hal/render/context/GLStateApplier.h"

#include "hal/render/GLEnums.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/device/DeviceLookup.h"

namespace kor::render {
namespace {

constexpr std::uint32_t kShaderStorageBuffer = 0x90D2;

}  // namespace

void GLStateApplier::BindBuffer(std::uint32_t target, std::uint32_t name)
{
    if (target == kArrayBuffer || target == kElementArrayBuffer) {
        // GL stores the index buffer binding in the bound vertex array, so the default array is
        // bound first; otherwise this call would change whichever cached array is current.
        BindDefaultVertexArray();
        if (target == kArrayBuffer) {
            // The record is reduced to this buffer on stream 0, and dropping the layout makes the
            // next ApplyVertexAttributes on the default array set its pointers again.
            m_cache.arrayBuffers[0] = name;
            for (int i = 1; i < 8; ++i)
                m_cache.arrayBuffers[i] = 0;
            m_cache.attributeLayout.Reset();
        } else {
            m_cache.elementBuffer = name;
        }
    }
    m_driver->BindBuffer(target, name);
}

void GLStateApplier::BindVertexArrayObject(std::uint32_t name)
{
    if (m_cache.vertexArray != name) {
        m_driver->BindVertexArray(name);
        m_cache.vertexArray = name;
    }
}

void GLStateApplier::ForgetVertexArray(std::uint32_t name)
{
    // Meant to run before the deletion, as DeleteVertexArray does: GL falls back to array 0 when
    // the bound one is deleted, and the record would go on naming a dead array.
    if (name != 0 && m_cache.vertexArray == name && m_defaultVertexArray != name)
        BindDefaultVertexArray();
}

void GLStateApplier::ApplyVertexAttributes(const kor::shared_ptr<VertexLayout>& layout, const std::uint32_t* names)
{
    if (!layout || !layout->IsValid())
        return;
    // The recorded layout and names describe the default array alone. While another array is
    // bound, nothing is skipped and the record is left untouched, since that array holds its own
    // pointers. The names argument must point at eight entries, which are compared and copied
    // whole.
    const bool defaultBound = m_cache.vertexArray == m_defaultVertexArray;
    // The attribute pointers hold the buffer bound when they were set: a new buffer under the
    // same layout must be pointed at again.
    if (defaultBound && m_cache.attributeLayout && *m_cache.attributeLayout == *layout &&
        std::equal(names, names + 8, m_cache.attributeNames))
        return;

    const auto& attributes = layout->GetAttributes();
    const auto& offsets = layout->GetOffsets();
    const auto& strides = layout->GetStrides();
    // No stream is bound yet. Neighbouring attributes on one stream share a bind, so streams 0, 0,
    // 1 with nonzero names bind twice.
    std::int32_t boundStream = -1;
    for (std::size_t j = 0; j < attributes.size(); ++j) {
        const graphics::VertexAttribute& a = attributes[j];
        const auto index = static_cast<std::uint32_t>(j);
        if (a.usage == graphics::VertexAttribute::kUsageUnfed) {
            m_driver->DisableVertexAttribArray(index);
            continue;
        }
        if (a.stream != boundStream) {
            boundStream = a.stream;
            if (names[a.stream] != 0 || strides.size() == 1)
                m_driver->BindBuffer(kArrayBuffer, names[a.stream]);
        }
        const VertexFormatInfo& format = GetVertexFormatInfo(a.format);
        m_driver->EnableVertexAttribArray(index);
        m_driver->VertexAttribPointer(index, format.components, format.glType, a.normalised != 0,
                                      static_cast<std::int32_t>(strides[static_cast<std::size_t>(a.stream)]),
                                      offsets[j], format.IsInteger());
    }
    // Buffers bound here are not the ones the stream record describes.
    for (std::uint32_t& stream : m_cache.arrayBuffers)
        stream = 0;
    // Attributes enabled for an earlier layout would stay on past the end of this one. With 3
    // attributes and a limit of 16, indices 3 to 15 are disabled; 16 is also the fallback when the
    // caps give no limit.
    const DeviceCaps* caps = Caps();
    const std::int32_t maxAttributes = caps && caps->m_maxVertexAttribs > 0 ? caps->m_maxVertexAttribs : 16;
    for (std::int32_t i = static_cast<std::int32_t>(attributes.size()); i < maxAttributes; ++i)
        m_driver->DisableVertexAttribArray(static_cast<std::uint32_t>(i));
    if (defaultBound) {
        m_cache.attributeLayout = layout;
        std::copy(names, names + 8, m_cache.attributeNames);
    }
}

void GLStateApplier::BindUniformBuffer(std::uint32_t target, std::uint32_t slot, std::uint32_t name)
{
    std::uint32_t* slots = target == kShaderStorageBuffer ? m_cache.storageBuffers : m_cache.uniformBuffers;
    // Slots beyond the record are bound on each call, which also keeps the index below within the
    // array.
    if (slot >= static_cast<std::uint32_t>(GlStateCache::kBufferSlots)) {
        m_driver->BindBufferBase(target, slot, name);
        return;
    }
    const DeviceCaps* caps = Caps();
    // Skipping needs the device flag and a matching nonzero name, so a request to unbind with name
    // 0 reaches the driver every time. The slot is recorded below even when the flag is off.
    if (name != 0 && caps && caps->m_cacheUniformBufferBindings && slots[slot] == name)
        return;
    m_driver->BindBufferBase(target, slot, name);
    slots[slot] = name;
}

void GLStateApplier::ApplyBufferBindings(const PipelineState& state)
{
    // Groups are applied in order, so if two of them use one slot, the later group's buffer stays
    // bound. An entry without a buffer unbinds its slot.
    for (const BindingGroup& group : state.m_bindingGroups) {
        for (const UniformBufferBinding& binding : group.uniformBuffers)
            BindUniformBuffer(kUniformBuffer, binding.slot, binding.buffer ? binding.buffer->GetGLName() : 0);
        for (const UniformBufferBinding& binding : group.storageBuffers)
            BindUniformBuffer(kShaderStorageBuffer, binding.slot, binding.buffer ? binding.buffer->GetGLName() : 0);
    }
}

void GLStateApplier::ApplyComputeBufferBindings(const ComputeState& state)
{
    for (const UniformBufferBinding& binding : state.m_uniformBuffers)
        BindUniformBuffer(kUniformBuffer, binding.slot, binding.buffer ? binding.buffer->GetGLName() : 0);
}

}  // namespace kor::render
