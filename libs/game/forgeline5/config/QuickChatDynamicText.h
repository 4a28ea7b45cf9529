#pragma once

#include "game/forgeline5/config/QuickChat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kor::game {

// The client's text of a dynamic quick-chat part: what the quick-chat search finds for the value
// (an enumeration text, an item name), or the value as signed decimal when it finds nothing or an
// empty text. The value reaches it as int32, so four-byte values from 2^31 on show negative.
// Main thread.
class QuickChatDynamicText final : public config::QuickChatFormatter {
public:
    // The search's lookup: true with out filled when the command is one it handles.
    using Lookup = std::function<bool(std::string& out, const config::QuickChatDynamicCommand& command,
                                      const std::vector<std::int32_t>& parameters, std::int32_t value)>;

    explicit QuickChatDynamicText(Lookup lookup) : m_lookup(std::move(lookup)) {}

    void Format(std::string& out, const config::QuickChatDynamicCommand& command,
                const std::vector<std::int32_t>& parameters, std::uint64_t value) const override;

private:
    Lookup m_lookup;
};

}  // namespace kor::game
