/*
 * Checks DemangleName, which writes a short readable name into a caller's buffer and returns
 * whether it could read the symbol; a symbol it cannot read is copied as it stands. The table
 * kNames feeds both the exact comparison and the test that cuts each symbol at every length. The
 * last test walks the functions of the running test program and holds the results against
 * abi::__cxa_demangle. Since that function also writes parameters and return types, Words and
 * IsWordSubsequence compare the order of words and not the whole text.
 */
#include "core/crash/src/Demangle.h"
#include "core/crash/src/SymbolResolver.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kor::core::crash {
namespace {

// Gives DemangleName a 512-byte buffer, so a returned text has at most 511 characters. The buffer
// starts uninitialised, so building the string relies on DemangleName writing a terminator even
// when it returns false.
std::string Demangle(const char* symbol, bool* demangled = nullptr)
{
    char out[512];
    const bool result = DemangleName(symbol, out, sizeof out);
    if (demangled)
        *demangled = result;
    return out;
}

struct DemangleCase {
    const char* symbol;
    const char* expected;
};

// Expected texts are the compiler's demangled names (c++filt) without parameter list and
// return type.
const DemangleCase kNames[] = {
    {"_ZN3kor4core3LitEv", "kor::core::Lit"},
    {"_ZN3kor4core3FooINS0_3BarEE3GetES2_", "kor::core::Foo<kor::core::Bar>::Get"},
    {"_ZN3kor4core14TemplateReturnIPNS0_6WidgetEEET_S4_", "kor::core::TemplateReturn<kor::core::Widget*>"},
    {"_ZN3kor4core2FnESt8functionIFviRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEE", "kor::core::Fn"},
    {"_ZN3kor4core3BufILm16EE2AtEv", "kor::core::Buf<16ul>::At"},
    {"_ZN3kor4core4BaseD0Ev", "kor::core::Base::~Base"},
    {"_ZN3kor4core6WidgetC1Ev", "kor::core::Widget::Widget"},
    {"_ZN3kor4core4PackIJEEEiDpT_", "kor::core::Pack<>"},
    {"_ZN3kor4core4PackIJidEEEiDpT_", "kor::core::Pack<int, double>"},
    {"_ZN3kor4core5FixedILi3EEEiRSt5arrayIiXT_EE", "kor::core::Fixed<3>"},
    {"_ZN3kor4core5FlagsILb1ELc97EEEiv", "kor::core::Flags<true, (char)97>"},
    {"_ZN3kor4core5OuterIiE7ConvertIlEET_i", "kor::core::Outer<int>::Convert<long>"},
    {"_ZN3kor4core6Tagged3RunB2v2Ev", "kor::core::Tagged::Run[abi:v2]"},
    {"_ZN3kor4core6WidgetaSERKS1_", "kor::core::Widget::operator="},
    {"_ZNK3kor4core6WidgetclEi", "kor::core::Widget::operator()"},
    {"_ZNK3kor4core6WidgetcvbEv", "kor::core::Widget::operator bool"},
    {"_ZNK3kor4core6WidgetltERKS1_", "kor::core::Widget::operator<"},
    {"_ZNKR3kor4core6Widget6MethodEv", "kor::core::Widget::Method"},
    {"_ZN3kor4core8PointersEPFidEMNS0_6WidgetEiMS3_FvvEPKPKcRA4_i", "kor::core::Pointers"},
    {"_ZThn8_N3kor4core7Derived1GEv", "non-virtual thunk to kor::core::Derived::G"},
    {"_ZN3kor12_GLOBAL__N_16HiddenEi", "kor::(anonymous namespace)::Hidden"},
    {"_ZN3korL14StaticFunctionEi", "kor::StaticFunction"},
    {"_ZZN3kor7LambdasEvENKUliE_clEi", "kor::Lambdas::{lambda(int)#1}::operator()"},
    {"_ZZN3kor7LambdasEvENKUlT_E0_clIiEEDaS0_", "kor::Lambdas::{lambda(auto:1)#2}::operator()<int>"},
    {"_ZZN3kor7LambdasEvENKUlvE1_clEv", "kor::Lambdas::{lambda()#3}::operator()"},
    {"_ZZZN3kor7LambdasEvENKUlvE1_clEvE1s", "kor::Lambdas::{lambda()#3}::operator()::s"},
    {"_ZNSt17_Function_handlerIFiiEZN3kor7LambdasEvEUliE_E9_M_invokeERKSt9_Any_dataOi",
     "std::_Function_handler<int (int), kor::Lambdas::{lambda(int)#1}>::_M_invoke"},
    {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int> >::push_back"},
    {"_ZN3kor4core3FooISt6vectorIiSaIiEEE3RunEv", "kor::core::Foo<std::vector<int, std::allocator<int> > >::Run"},
    {"_ZN3kor4core3FooIPKcE3RunEv", "kor::core::Foo<char const*>::Run"},
    {"_ZNSt8functionIFviEEC2Ev", "std::function<void (int)>::function"},
    {"_ZN3kor4core3LitEv.cold", "kor::core::Lit [clone .cold]"},
    {"_ZN3kor4core3LitEv.isra.0", "kor::core::Lit [clone .isra.0]"},
};

TEST(DemangleTest, GivesQualifiedNamesWithoutParameters)
{
    for (const DemangleCase& c : kNames) {
        SCOPED_TRACE(c.symbol);
        bool demangled = false;
        EXPECT_EQ(Demangle(c.symbol, &demangled), c.expected);
        EXPECT_TRUE(demangled);
    }
}

TEST(DemangleTest, CopiesPlainAndUnreadableSymbols)
{
    // Besides plain names these are mangled names that end early or contradict themselves:
    // "_ZN3kor" lacks its closing E, "_ZN999abcE" announces 999 characters and has four left, and
    // "_ZNS0_3FooE" refers back to a part that was never named. The one with "Xad" is well formed
    // but has an expression as template argument, which is given up on.
    const char* kUnchanged[] = {"main", "memcpy", "_Z", "_ZN3kor", "_ZN999abcE", "_ZNS0_3FooE", "_ZIiE",
                                "_ZN3kor4core3FooIXadL_Z3barvEEE3RunEv", "_ZN3korS_E", "_ZZ"};
    for (const char* symbol : kUnchanged) {
        SCOPED_TRACE(symbol);
        bool demangled = true;
        EXPECT_EQ(Demangle(symbol, &demangled), symbol);
        EXPECT_FALSE(demangled);
    }
}

TEST(DemangleTest, CutsToTheGivenRoom)
{
    // Twelve bytes leave room for eleven characters and the terminator, and "kor::core::" is
    // exactly eleven. The cut may thus fall in the middle of a name, for demangled and copied text
    // alike.
    char out[12];
    DemangleName("_ZN3kor4core9CallStack7CaptureEimPm", out, sizeof out);
    EXPECT_STREQ(out, "kor::core::");
    DemangleName("a_plain_symbol_name", out, sizeof out);
    EXPECT_STREQ(out, "a_plain_sym");
}

TEST(DemangleTest, SurvivesEveryPrefixOfLongSymbols)
{
    // Cut-off symbols must be rejected cleanly (the sanitizers watch for reads past the end).
    for (const DemangleCase& c : kNames) {
        const std::string symbol = c.symbol;
        // Runs from the empty string up to and including the whole symbol, hence <= and not <.
        for (std::size_t length = 0; length <= symbol.size(); ++length) {
            // The copy puts the terminator right at the cut, so a parser that trusts an announced
            // length runs off this string and not into the rest of the symbol.
            const std::string prefix = symbol.substr(0, length);
            char out[64];
            DemangleName(prefix.c_str(), out, sizeof out);
            // Holds when the terminator lies within the 64 bytes, also for names that had to be
            // cut.
            EXPECT_LT(std::string(out).size(), sizeof out);
        }
    }
}

// Splits text into runs of letters, digits and underscores; everything else separates and is
// dropped. "kor::Foo<int>" gives kor, Foo, int, and "operator<" gives just operator, so
// differences in punctuation or spacing do not count.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // A word that reaches the end of the text has no separator after it to push it.
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Every word of ours appears, in order, in the full demangled name of the run-time library.
bool IsWordSubsequence(const std::vector<std::string>& ours, const std::vector<std::string>& full)
{
    // Moves forward only. For ours {kor, Lit} and full {void, kor, core, Lit} it skips void and
    // core and succeeds; {Lit, kor} runs out after Lit and fails. An empty list of ours matches
    // anything.
    std::size_t at = 0;
    for (const std::string& word : ours) {
        while (at < full.size() && full[at] != word)
            ++at;
        if (at == full.size())
            return false;
        // Steps past the match, so that a repeated word, as in Widget::Widget, needs two
        // occurrences in the full name.
        ++at;
    }
    return true;
}

TEST(DemangleTest, AgreesWithTheRuntimeOnEveryFunctionOfThisProgram)
{
    ElfSymbols symbols;
    ASSERT_TRUE(symbols.Open("/proc/self/exe"));
    std::size_t compared = 0;
    // Counts names that were both demangled and short enough to compare. More than 97 percent must
    // be: of 2000 compared, 1941 pass and 1940 fail.
    std::size_t read = 0;
    for (std::size_t i = 0; i < symbols.GetSymbolCount(); ++i) {
        const char* name = symbols.GetFunctionName(i);
        // Names with a dot are clones with a suffix, which the kNames table covers; they are left
        // out here.
        if (!name || std::strncmp(name, "_Z", 2) != 0 || std::strchr(name, '.'))
            continue;
        int status = 0;
        // With a null buffer the library allocates the result by malloc, so each path that got a
        // text must free it. On failure it returns null and there is nothing to free.
        char* full = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status != 0 || !full)
            continue;
        // The run-time library names a closure's destructor after the enclosing function.
        if (std::strstr(full, "}::~")) {
            std::free(full);
            continue;
        }
        ++compared;
        bool demangled = false;
        const std::string ours = Demangle(name, &demangled);
        // A text of 511 characters fills Demangle's buffer and may end inside a word, which would
        // then match nothing in the full name.
        if (demangled && ours.size() < 511) {
            ++read;
            EXPECT_TRUE(IsWordSubsequence(Words(ours), Words(full))) << name << "\n ours: " << ours << "\n full: " << full;
        }
        std::free(full);
    }
    // Guards against an empty success: if the symbol table gave few or no names, the loop above
    // would have checked next to nothing.
    ASSERT_GT(compared, 1000u);
    // Expressions and other rare forms are given up on; they must stay rare.
    EXPECT_GT(read * 100, compared * 97) << read << " of " << compared;
}

}  // namespace
}  // namespace kor::core::crash
