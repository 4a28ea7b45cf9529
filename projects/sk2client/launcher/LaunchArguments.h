#pragma once

#include "core/ArgList.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kor {

// A product the launcher may start.
struct ProductEntry {
    std::uint32_t identifier;
    const char* displayName;
    const char* lowerCaseName;
};

// An interface language: identifier 0 to 6, language code, the group (a place in the environment
// table from which the group's language identifiers are read up to -1) and the region code.
struct LanguageEntry {
    std::int32_t identifier;
    const char* code;
    const std::int32_t* group;
    const char* region;
};

// The launcher's hand-off: the numbered parameters 0 to 59 and the named values "launcher",
// "steam", "automate_ip" and "automate_port" from the argument list (name/value word pairs),
// decoded by Parse. Main thread; read-only afterwards.
class LaunchArguments {
public:
    enum class Kind : std::uint8_t { Flag, Number, Text, Entry };
    static constexpr std::int32_t kParameterCount = 60;
    static constexpr std::size_t kEnvironmentCount = 11;
    static constexpr std::size_t kProductCount = 6;
    static constexpr std::size_t kLanguageCount = 7;

    static const std::array<std::int32_t, kEnvironmentCount> kEnvironments;
    static const std::array<ProductEntry, kProductCount> kProducts;
    static const std::array<LanguageEntry, kLanguageCount> kLanguages;

    LaunchArguments();

    // Reads every parameter and named value; returns the valid flag: every word read (GetError
    // empty), parameter 27 non-zero, parameter 35 non-empty and the product, environment and
    // language entries set. Product and environment indices beyond their tables leave the entry
    // unset; a language index of 7 or more selects language 0.
    bool Parse(const ArgList& arguments);

    // Why the latest Parse could not read a word, for the first such word: a number that is not
    // decimal or is out of its range (ports 0 to 65535, server numbers and times 0 to 2^31 - 1,
    // other numbers 32-bit), an entry index that is no number or beyond its table, or a launcher
    // identifier that is not 1 to 16 hexadecimal digits. Names the parameter and the word (never
    // a text parameter's value); empty when every word was read.
    const std::string& GetError() const { return m_error; }
    // The first thing the game start needs that the arguments lack (main server number, host,
    // ports), as a sentence; empty when nothing is missing.
    std::string DescribeMissing() const;
    // True when the list names any launcher parameter (a number 0 to 59, "launcher", "steam",
    // "automate_ip" or "automate_port" at a name position).
    static bool NamesAnyParameter(const ArgList& arguments);
    // The first word of a command line that the start would not read, as a sentence: a name that
    // is neither a launcher parameter nor one of options, a name without its value word, or a name
    // given a second time (only its first value would count). Empty when every word is read.
    static std::string DescribeUnreadWord(const ArgList& arguments, std::span<const std::string_view> options);

    // Values of a parameter by number (0 for another kind or an unknown number).
    std::int32_t GetNumber(std::int32_t parameter) const;
    bool GetFlag(std::int32_t parameter) const;
    const std::string& GetText(std::int32_t parameter) const;
    // Replaces a text parameter's value (the client reduces the main host); false for a parameter
    // that is not a text.
    bool SetText(std::int32_t parameter, std::string text);

    // The entries; null before Parse, or when the index was beyond the table.
    const std::int32_t* GetEnvironment() const { return m_environment; }
    const ProductEntry* GetProduct() const { return m_product; }
    const LanguageEntry* GetLanguage() const { return m_language; }
    // Makes entry index of the language table current (an index beyond the table: entry 0).
    void SetLanguageIndex(std::size_t index) { m_language = &kLanguages[index < kLanguageCount ? index : 0]; }
    // Index of the environment entry, or -1 when unset.
    std::int32_t GetEnvironmentIndex() const;
    // The environment setting the login and the console test (0 live; 1 to 6 the test
    // environments): the entry's value, 0 when unset.
    std::int32_t GetEnvironmentSetting() const { return m_environment ? *m_environment : 0; }

    std::uint64_t GetLauncherId() const { return m_launcherId; }
    bool IsStorePlatform() const { return m_storePlatform; }
    const std::string& GetAutomatePort() const { return m_automatePort; }
    const std::string& GetAutomateHost() const { return m_automateHost; }
    bool IsSecureHost() const { return m_secureHost; }
    bool IsValid() const { return m_valid; }

    // The language identifiers of a language's group, in order (read up to the -1 that ends them).
    static std::span<const std::int32_t> GetLanguageGroup(const LanguageEntry& language);

    // Word conversions (public for their tests): "true" exactly; a decimal number (leading blanks,
    // a sign, then only digits) within 64 bits; 1 to 16 hexadecimal digits and nothing else.
    static bool ParseFlag(const std::string& word);
    static std::optional<std::int64_t> ParseDecimal(const std::string& word);
    static std::optional<std::uint64_t> ParseHex(const std::string& word);

private:
    struct Slot {
        std::int32_t parameter;
        Kind kind;
        bool flag = false;
        std::int32_t number = 0;
        std::string text;
    };
    static bool IsParameterName(const std::string& name);
    const Slot* FindSlot(std::int32_t parameter) const;
    // Converts word into slot (parameter i); false with m_error set when it cannot.
    bool ReadNumber(Slot& slot, const std::string& word);
    bool ReadEntry(Slot& slot, const std::string& word);
    void SetError(const std::string& name, const std::string& word, const std::string& what);

    std::array<Slot, 59> m_slots;
    const std::int32_t* m_environment = nullptr;
    const ProductEntry* m_product = nullptr;
    const LanguageEntry* m_language = nullptr;
    std::uint64_t m_launcherId = 0;
    bool m_storePlatform = false;
    std::string m_automatePort;
    std::string m_automateHost;
    bool m_secureHost = false;
    bool m_valid = false;
    std::string m_error;
};

}  // namespace kor
