/*
 * Turns a packed id into a held pair of interface and component. Set and SetInterface differ only
 * in where they look the component up; both end in Bind, which fills the pair on success and
 * empties it when nothing was found.
 */
#include "ui/components/ComponentRef.h"

#include "ui/components/Component.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"

namespace kor::ui {
namespace {

// Shifting as unsigned keeps the sign out of the result: 0xFFFF0001 gives 65535, not -1.
std::int32_t InterfaceIdOf(std::int32_t packedId) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(packedId) >> 16); }

}  // namespace

bool ComponentRef::Bind(InterfaceList& list, std::int32_t packedId, kor::shared_ptr<Component> found)
{
    if (!found) {
        Clear();
        return false;
    }
    iface = list.GetInterface(InterfaceIdOf(packedId));
    component = std::move(found);
    return true;
}

bool ComponentRef::Set(InterfaceList& list, std::int32_t packedId, std::uint16_t subIndex)
{
    return Bind(list, packedId, list.GetComponent(packedId, subIndex));
}

bool ComponentRef::SetInterface(InterfaceList& list, std::int32_t packedId)
{
    kor::shared_ptr<Component> found;
    if (packedId != -1) {
        if (kor::shared_ptr<Interface> loaded = list.GetInterface(InterfaceIdOf(packedId)))
            found = loaded->GetComponent(static_cast<std::uint32_t>(packedId) & 0xffff);
    }
    return Bind(list, packedId, std::move(found));
}

void ComponentRef::Clear()
{
    component.Reset();
    iface.Reset();
}

}  // namespace kor::ui
