#include "sk2client/launcher/LaunchArguments.h"

#include <cstdlib>
#include <cstring>

namespace kor {
namespace {

using Kind = LaunchArguments::Kind;

struct SlotSpec {
    std::int32_t parameter;
    Kind kind;
};

// In slot order. Parameter 0 has no slot: it is looked up and ignored.
constexpr SlotSpec kSlotSpecs[] = {
    {24, Kind::Flag},   {25, Kind::Entry},  {4, Kind::Number},  {5, Kind::Entry},   {26, Kind::Flag},
    {27, Kind::Number}, {45, Kind::Number}, {46, Kind::Number}, {11, Kind::Number}, {1, Kind::Number},
    {2, Kind::Number},  {3, Kind::Text},    {47, Kind::Number}, {48, Kind::Number}, {6, Kind::Entry},
    {7, Kind::Number},  {8, Kind::Flag},    {9, Kind::Text},    {10, Kind::Text},   {12, Kind::Flag},
    {13, Kind::Flag},   {14, Kind::Flag},   {15, Kind::Text},   {16, Kind::Text},   {17, Kind::Flag},
    {18, Kind::Number}, {34, Kind::Number}, {19, Kind::Text},   {20, Kind::Flag},   {21, Kind::Text},
    {22, Kind::Text},   {23, Kind::Flag},   {28, Kind::Number}, {29, Kind::Text},   {30, Kind::Text},
    {31, Kind::Number}, {32, Kind::Text},   {33, Kind::Text},   {35, Kind::Text},   {36, Kind::Text},
    {37, Kind::Text},   {38, Kind::Number}, {41, Kind::Number}, {42, Kind::Number}, {49, Kind::Text},
    {50, Kind::Number}, {43, Kind::Number}, {44, Kind::Number}, {39, Kind::Flag},   {40, Kind::Text},
    {51, Kind::Number}, {52, Kind::Number}, {53, Kind::Text},   {55, Kind::Text},   {56, Kind::Text},
    {54, Kind::Text},   {57, Kind::Number}, {58, Kind::Text},   {59, Kind::Text},
};
static_assert(std::size(kSlotSpecs) == 59);

constexpr std::int32_t kEnvironmentParameter = 25;
constexpr std::int32_t kProductParameter = 5;
constexpr std::int32_t kLanguageParameter = 6;

const std::string kEmpty;

}  // namespace

const std::array<std::int32_t, LaunchArguments::kEnvironmentCount> LaunchArguments::kEnvironments = {
    0, 1, 2, 3, 4, 5, 6, -1, -1, -1, 10};

const std::array<ProductEntry, LaunchArguments::kProductCount> LaunchArguments::kProducts = {{
    {0, "Skarnveil", "skarnveil"},
    {1, "Duskmere", "duskmere"},
    {2, "Thornwick", "thornwick"},
    {3, "Gearwright", "gearwright"},
    {4, "Blankslate", "blankslate"},
    {5, "Elder Skarnveil", "elderveil"},
}};

const std::array<LanguageEntry, LaunchArguments::kLanguageCount> LaunchArguments::kLanguages = {{
    {0, "en", &kEnvironments[0], "GB"},
    {1, "de", &kEnvironments[0], "DE"},
    {2, "fr", &kEnvironments[0], "FR"},
    {3, "pt", &kEnvironments[0], "BR"},
    {4, "nl", &kEnvironments[3], "NL"},
    {5, "es", &kEnvironments[3], "ES"},
    {6, "es-mx", &kEnvironments[3], "MX"},
}};

LaunchArguments::LaunchArguments()
{
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i].parameter = kSlotSpecs[i].parameter;
        m_slots[i].kind = kSlotSpecs[i].kind;
    }
}

bool LaunchArguments::ParseFlag(const std::string& word) { return word == "true"; }

std::int32_t LaunchArguments::ParseNumber(const std::string& word)
{
    return static_cast<std::int32_t>(std::strtol(word.c_str(), nullptr, 10));
}

std::uint64_t LaunchArguments::ParseHex(const std::string& word)
{
    std::uint64_t value = 0;
    for (char c : word) {
        std::uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

const LaunchArguments::Slot* LaunchArguments::FindSlot(std::int32_t parameter) const
{
    for (const Slot& slot : m_slots) {
        if (slot.parameter == parameter)
            return &slot;
    }
    return nullptr;
}

bool LaunchArguments::Parse(const ArgList& arguments)
{
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        const std::string word = arguments.GetArgument(std::to_string(i));
        auto* slot = const_cast<Slot*>(FindSlot(i));
        if (!slot)
            continue;
        switch (slot->kind) {
        case Kind::Flag:
            slot->flag = ParseFlag(word);
            break;
        case Kind::Number:
            slot->number = ParseNumber(word);
            break;
        case Kind::Text:
            slot->text = word;
            break;
        case Kind::Entry: {
            const auto index = static_cast<std::uint32_t>(std::strtol(word.c_str(), nullptr, 10));
            slot->number = static_cast<std::int32_t>(index);
            if (i == kEnvironmentParameter)
                m_environment = index < kEnvironments.size() ? &kEnvironments[index] : nullptr;
            else if (i == kProductParameter)
                m_product = index < kProducts.size() ? &kProducts[index] : nullptr;
            else if (i == kLanguageParameter)
                m_language = &kLanguages[index < kLanguages.size() ? index : 0];
            break;
        }
        }
    }

    if (const std::string value = arguments.GetArgument("launcher"); !value.empty())
        m_launcherId = ParseHex(value);
    if (const std::string value = arguments.GetArgument("steam"); !value.empty())
        m_storePlatform = value == "1";
    if (std::string value = arguments.GetArgument("automate_ip"); !value.empty())
        m_automateHost = std::move(value);
    if (std::string value = arguments.GetArgument("automate_port"); !value.empty())
        m_automatePort = std::move(value);

    m_secureHost = GetText(35).find("https://") != std::string::npos;
    m_valid = GetNumber(27) != 0 && !GetText(35).empty() && m_product && m_environment && m_language;
    return m_valid;
}

std::int32_t LaunchArguments::GetNumber(std::int32_t parameter) const
{
    const Slot* slot = FindSlot(parameter);
    return slot && slot->kind == Kind::Number ? slot->number : 0;
}

bool LaunchArguments::GetFlag(std::int32_t parameter) const
{
    const Slot* slot = FindSlot(parameter);
    return slot && slot->kind == Kind::Flag && slot->flag;
}

const std::string& LaunchArguments::GetText(std::int32_t parameter) const
{
    const Slot* slot = FindSlot(parameter);
    return slot && slot->kind == Kind::Text ? slot->text : kEmpty;
}

bool LaunchArguments::SetText(std::int32_t parameter, std::string text)
{
    auto* slot = const_cast<Slot*>(FindSlot(parameter));
    if (!slot || slot->kind != Kind::Text)
        return false;
    slot->text = std::move(text);
    return true;
}

std::int32_t LaunchArguments::GetEnvironmentIndex() const
{
    return m_environment ? static_cast<std::int32_t>(m_environment - kEnvironments.data()) : -1;
}

std::span<const std::int32_t> LaunchArguments::GetLanguageGroup(const LanguageEntry& language)
{
    const std::int32_t* begin = language.group;
    const std::int32_t* end = begin;
    const std::int32_t* tableEnd = kEnvironments.data() + kEnvironments.size();
    while (end < tableEnd && *end != -1)
        ++end;
    return {begin, end};
}

}  // namespace kor
