/*
 * Turns seconds since the epoch into local date and time text through one shared routine; the
 * public functions differ only in the format they pass, and two of them choose it by language.
 */
#include "sk2client/commands/opcodes/DateText.h"

#include <locale.h>

#include <ctime>

namespace kor {

namespace {

// The C locale, whatever locale the process has set: month names must not follow the user's.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::string Format(std::int64_t seconds, const char* format)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The cast back catches a time_t too narrow for the value, which would otherwise format a
    // different moment.
    if (static_cast<std::int64_t>(time) != seconds || localtime_r(&time, &local) == nullptr)
        return {};
    char buffer[256];
    const locale_t locale = CLocale();
    const std::size_t length = locale != static_cast<locale_t>(nullptr)
                                   ? strftime_l(buffer, sizeof(buffer), format, &local, locale)
                                   : std::strftime(buffer, sizeof(buffer), format, &local);
    // A result that does not fit the buffer has length 0 and gives the empty text.
    return std::string(buffer, length);
}

}  // namespace

std::string FormatDate(std::int64_t seconds, std::int32_t language)
{
    return Format(seconds, language == kLanguageBrazilianPortuguese ? "%d/%m/%y" : "%d-%b-%Y");
}

std::string FormatDateTime(std::int64_t seconds, std::int32_t language)
{
    return Format(seconds, language == kLanguageBrazilianPortuguese ? "%d/%m/%y %H:%M" : "%d-%b-%Y %H:%M");
}

std::string FormatTime(std::int64_t seconds) { return Format(seconds, "%H:%M:%S"); }

}  // namespace kor
