#pragma once

#include "ui/components/SelectionSource.h"

#include <cstdint>

namespace kor::config {
class EnumType;
}

namespace kor::game {

// The entries of an enumeration definition as the selecting components take them: valid when the
// enumeration exists, maps integer keys to texts; the entries in the enumeration's order (dense keys
// ascending, then the keyed ones). The enumeration must outlive the source.
class EnumDefinitionEntries final : public ui::EnumEntrySource {
public:
    explicit EnumDefinitionEntries(const config::EnumType* enumeration) : m_enum(enumeration) {}

    bool IsValid() const override;
    bool HasEntries() const override;
    std::int32_t GetCount() const override;
    void ForEach(const std::function<void(std::int32_t, std::string_view)>& visit) const override;
    std::string_view GetDefaultText() const override;

private:
    const config::EnumType* m_enum;
};

}  // namespace kor::game
