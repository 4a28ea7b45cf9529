#include "ui/components/Interface.h"

#include "ui/components/Component.h"
#include "ui/components/InterfaceTeardown.h"

namespace kor::ui {

Interface::~Interface() { ReleaseInterfaceComponents(*this); }

kor::shared_ptr<Component> Interface::GetComponent(std::size_t index) const
{
    if (index >= m_components.size())
        return {};
    return m_components[index].component;
}

kor::shared_ptr<Interface> InterfacePool::Create(std::int32_t interfaceId, bool scriptFlag)
{
    return Get().Create(interfaceId, scriptFlag);
}

}  // namespace kor::ui
