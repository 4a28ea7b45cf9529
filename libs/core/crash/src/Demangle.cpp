/*
 * Turns a mangled symbol into a readable qualified name, using fixed buffers inside one object on
 * the caller's stack. DemangleName cuts off a clone suffix, runs a Demangler over the rest and
 * copies the resulting span out, or copies the raw symbol when parsing fails. The parser is
 * recursive descent: ParseEncoding reads a name through ParseName, names pull in
 * ParseTemplateArgs, and those call ParseType, which can lead back to names. All methods share the
 * read position, the scratch text, the substitution table, the recorded template arguments and one
 * stack of list items.
 */
#include "core/crash/src/Demangle.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

// A reader of the Itanium C++ name mangling that keeps only what a call-stack line needs: the
// qualified name with its template arguments. It parses types where names contain them
// (template arguments, lambda signatures, enclosing functions of local names) and gives up on
// expressions and rarer forms, in which case the caller shows the symbol as it is.
//
// Text is built in a fixed scratch area that only grows: every parse returns a span of it, and
// composite names are made by copying the spans of their parts, so that spans recorded for
// substitutions stay valid.
namespace kor::core::crash {
namespace {

// Sized to run on a small signal stack (a sanitizer's is 54 KB): about 10 KB in all.
constexpr uint32_t kScratchSize = 6144;
// A symbol that needs more entries than this is given up as a whole.
constexpr int kMaxSubstitutions = 128;
// Arguments past this count are still printed but not recorded, so a later reference to one of
// them cannot be resolved.
constexpr int kMaxTemplateArgs = 32;
constexpr int kMaxListItems = 192;  // items of all lists being read at once (arguments, parameters)
// Counts guarded parse calls, not levels of the C++ name: one template argument passes through
// ParseTemplateArgs, ParseTemplateArg and ParseType and adds three. It bounds the stack the
// recursion can take.
constexpr int kMaxDepth = 48;

// An offset and length in the scratch area; the text it marks has no terminator. Length 0 stands
// for nothing, such as an absent prefix or an empty pack.
struct Span {
    uint32_t begin = 0;
    uint32_t length = 0;
};

// One part for Join, either a terminated string or a span. The constructors are implicit so that a
// braced list can mix both. A string is only pointed to, so it has to live until Join returns.
struct Piece {
    Piece(const char* literal) : text(literal) {}
    Piece(Span s) : span(s), isSpan(true) {}
    const char* text = nullptr;
    Span span;
    bool isSpan = false;
};

// What ParseEncoding has to know about a name to step over the signature behind it: a template
// function's signature begins with the return type, but that of a constructor, destructor or
// conversion operator does not.
struct NameState {
    bool endsWithTemplateArgs = false;
    bool isCtorDtorOrConversion = false;
};

struct OperatorName {
    char code[3];
    const char* text;
};

// Operator codes and their spellings; the alphabetic ones take a space after "operator".
constexpr OperatorName kOperators[] = {
    {"nw", " new"},  {"na", " new[]"}, {"dl", " delete"}, {"da", " delete[]"}, {"ps", "+"},
    {"ng", "-"},     {"ad", "&"},      {"de", "*"},       {"co", "~"},         {"pl", "+"},
    {"mi", "-"},     {"ml", "*"},      {"dv", "/"},       {"rm", "%"},         {"an", "&"},
    {"or", "|"},     {"eo", "^"},      {"aS", "="},       {"pL", "+="},        {"mI", "-="},
    {"mL", "*="},    {"dV", "/="},     {"rM", "%="},      {"aN", "&="},        {"oR", "|="},
    {"eO", "^="},    {"ls", "<<"},     {"rs", ">>"},      {"lS", "<<="},       {"rS", ">>="},
    {"eq", "=="},    {"ne", "!="},     {"lt", "<"},       {"gt", ">"},         {"le", "<="},
    {"ge", ">="},    {"ss", "<=>"},    {"nt", "!"},       {"aa", "&&"},        {"oo", "||"},
    {"pp", "++"},    {"mm", "--"},     {"cm", ","},       {"pm", "->*"},       {"pt", "->"},
    {"cl", "()"},    {"ix", "[]"},     {"qu", "?"},       {"st", " sizeof"},   {"sz", " sizeof"},
    {"at", " alignof"}, {"az", " alignof"}, {"aw", " co_await"},
};

struct BuiltinType {
    char code;
    const char* text;
};

// ParseType tries these before anything else and returns without AddSubstitution, because the
// mangling does not count these builtin types as substitution candidates.
constexpr BuiltinType kBuiltins[] = {
    {'v', "void"},          {'w', "wchar_t"},       {'b', "bool"},
    {'c', "char"},          {'a', "signed char"},   {'h', "unsigned char"},
    {'s', "short"},         {'t', "unsigned short"}, {'i', "int"},
    {'j', "unsigned int"},  {'l', "long"},          {'m', "unsigned long"},
    {'x', "long long"},     {'y', "unsigned long long"}, {'n', "__int128"},
    {'o', "unsigned __int128"}, {'f', "float"},     {'d', "double"},
    {'e', "long double"},   {'g', "__float128"},    {'z', "..."},
};

struct BuiltinType2 {
    char code;  // after 'D'
    const char* text;
};

constexpr BuiltinType2 kBuiltinsD[] = {
    {'d', "decimal64"}, {'e', "decimal128"}, {'f', "decimal32"}, {'h', "half"},
    {'i', "char32_t"},  {'s', "char16_t"},   {'u', "char8_t"},   {'a', "auto"},
    {'c', "decltype(auto)"}, {'n', "decltype(nullptr)"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Good for one symbol: the tables and the scratch length are not reset, so each symbol needs a new
// object. Parse methods advance m_p and set their out span on success. A failure is final: the
// position and tables stay as they are and false passes up to Run.
class Demangler {
public:
    Demangler(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    // Requires the "_Z" prefix. For an ordinary function only the name is read, so "_Z3fooi" gives
    // "foo", and text after the name is not checked.
    bool Run(Span& name)
    {
        if (!Consume('_') || !Consume('Z'))
            return false;
        return ParseEncoding(name, true);
    }

    // The pointer is valid as long as this object lives, and the text must be read with the span's
    // length.
    const char* Text(Span s) const { return m_out + s.begin; }

private:
    // The count goes up before the test, so 48 nested guards pass and the 49th is too deep. The
    // destructor takes it back on every return path, which keeps siblings from adding up.
    class DepthGuard {
    public:
        explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
        ~DepthGuard() { --m_depth; }
        bool TooDeep() const { return m_depth > kMaxDepth; }

    private:
        int& m_depth;
    };

    // Gives '\0' at or past the end, so lookahead needs no length check. Loops that wait for a
    // closing 'E' must test for '\0' themselves, or a truncated symbol would be handled as if more
    // input followed.
    char Peek(std::size_t ahead = 0) const { return m_p + ahead < m_end ? m_p[ahead] : '\0'; }

    bool Consume(char c)
    {
        if (Peek() != c)
            return false;
        ++m_p;
        return true;
    }

    bool Emit(const char* text, std::size_t length)
    {
        // m_len never exceeds kScratchSize, so this subtraction cannot wrap, while a sum of m_len
        // and a huge length could.
        if (length > kScratchSize - m_len)
            return false;
        std::memcpy(m_out + m_len, text, length);
        m_len += static_cast<uint32_t>(length);
        return true;
    }

    bool Emit(const char* text) { return Emit(text, std::strlen(text)); }

    bool EmitSpan(Span s)
    {
        if (s.length > kScratchSize - m_len)
            return false;
        std::memcpy(m_out + m_len, m_out + s.begin, s.length);  // the source lies wholly before m_len
        m_len += s.length;
        return true;
    }

    // Copies all pieces to the end of the scratch area and returns the span of the copy. The
    // pieces hold copies of their spans, so out may be one of the inputs, as when a prefix is
    // extended. Each step costs a full copy: reading a::b::c takes 1 + 1 + 4 + 1 + 7 = 14 bytes of
    // scratch.
    bool Join(Span& out, std::initializer_list<Piece> pieces)
    {
        const uint32_t begin = m_len;
        for (const Piece& piece : pieces) {
            if (piece.isSpan ? !EmitSpan(piece.span) : !Emit(piece.text))
                return false;
        }
        out = {begin, m_len - begin};
        return true;
    }

    // Nested lists share this stack. A reader notes m_itemCount as its base, pushes its items and
    // lets JoinItems cut back to the base, so an inner list is gone before the outer one pushes
    // its next item and each list stays contiguous.
    bool PushItem(Span s)
    {
        if (m_itemCount >= kMaxListItems)
            return false;
        m_items[m_itemCount++] = s;
        return true;
    }

    // Appends the items from base on, separated by ", ", and drops them from the item stack.
    bool JoinItems(int base, Span& out, bool skipLoneVoid)
    {
        const uint32_t begin = m_len;
        const int count = m_itemCount - base;
        // A lone void parameter means an empty list, so "v" yields "()" instead of "(void)".
        // Template arguments pass false for skipLoneVoid, since in A<void> the void has to stay.
        const bool loneVoid = skipLoneVoid && count == 1 && m_items[base].length == 4 &&
                              std::memcmp(Text(m_items[base]), "void", 4) == 0;
        bool first = true;
        for (int i = base; i < m_itemCount && !loneVoid; ++i) {
            if (m_items[i].length == 0)  // an empty pack
                continue;
            if ((!first && !Emit(", ")) || !EmitSpan(m_items[i]))
                return false;
            first = false;
        }
        m_itemCount = base;
        out = {begin, m_len - begin};
        return true;
    }

    // References name entries by position, so entries must be added in exactly the order the
    // mangling scheme counts them. One entry too many or too few makes every later reference of
    // the symbol resolve to the wrong text.
    bool AddSubstitution(Span s)
    {
        if (m_substitutionCount >= kMaxSubstitutions)
            return false;
        m_substitutions[m_substitutionCount++] = s;
        return true;
    }

    bool ParseNumber(std::size_t& value)
    {
        if (!IsDigit(Peek()))
            return false;
        value = 0;
        while (IsDigit(Peek())) {
            value = value * 10 + static_cast<std::size_t>(*m_p++ - '0');
            // Tested after each digit, the limit of 1048576 ends the loop long before the
            // multiplication could overflow.
            if (value > (1u << 20))
                return false;
        }
        return true;
    }

    // A number that may be negative ('n' prefix), copied as text.
    bool ParseSignedNumberText(Span& out)
    {
        const uint32_t begin = m_len;
        if (Consume('n') && !Emit("-"))
            return false;
        // The digits are never turned into a value, so no numeric limit applies, only the room in
        // the scratch area. "n16" becomes "-16".
        const char* digits = m_p;
        if (!IsDigit(Peek()))
            return false;
        while (IsDigit(Peek()))
            ++m_p;
        if (!Emit(digits, static_cast<std::size_t>(m_p - digits)))
            return false;
        out = {begin, m_len - begin};
        return true;
    }

    // <seq-id> in base 36 followed by '_', or '_' alone (the value -1 + 1 = 0).
    bool ParseSequenceIndex(std::size_t& index)
    {
        if (Consume('_')) {
            index = 0;
            return true;
        }
        std::size_t value = 0;
        bool any = false;
        while (IsDigit(Peek()) || IsUpper(Peek())) {
            const char c = *m_p++;
            // Digits count 0 to 9 and letters 10 to 35. The result is one above the coded value
            // because the bare '_' takes index 0: "S0_" is entry 1, "SA_" is entry 11 and "S10_"
            // is entry 37.
            value = value * 36 + static_cast<std::size_t>(IsDigit(c) ? c - '0' : c - 'A' + 10);
            if (value > (1u << 20))
                return false;
            any = true;
        }
        if (!any || !Consume('_'))
            return false;
        index = value + 1;
        return true;
    }

    // Passes over the number that tells apart equally named local entities, either "_" with one
    // digit or "__" with digits and a closing "_". It is optional and not shown, so
    // "_ZZ3foovE1x_0" still reads "foo::x".
    void SkipDiscriminator()
    {
        if (Peek() != '_')
            return;
        if (IsDigit(Peek(1))) {
            m_p += 2;
        } else if (Peek(1) == '_' && IsDigit(Peek(2))) {
            const char* save = m_p;
            m_p += 2;
            while (IsDigit(Peek()))
                ++m_p;
            // Without the closing '_' this was no discriminator, so the read position goes back to
            // where it was.
            if (!Consume('_'))
                m_p = save;
        }
    }

    // Reads a function, variable or special name. With top set it stops right after the name.
    // Without it, the signature is consumed too, because ParseLocalName expects to find its 'E'
    // next.
    bool ParseEncoding(Span& name, bool top)
    {
        DepthGuard guard(m_depth);
        if (guard.TooDeep())
            return false;
        if (Peek() == 'T' || (Peek() == 'G' && (Peek(1) == 'V' || Peek(1) == 'R')))
            return ParseSpecialName(name);
        NameState state;
        if (!ParseName(name, state, true))
            return false;
        if (top || Peek() == 'E' || Peek() == '\0' || Peek() == '.')
            return true;
        // Inside a local name the parameter types must be passed over to reach its 'E'.
        Span ignored;
        // In "_ZZ3fooIiEvT_E1x" the enclosing name is foo<int>; the 'v' behind it is the return
        // type and is read here, then the loop reads T_ as the only parameter. The types matter
        // even though their text is dropped, since they add substitutions.
        if (state.endsWithTemplateArgs && !state.isCtorDtorOrConversion && !ParseType(ignored))
            return false;
        while (Peek() != 'E') {
            if (Peek() == '\0' || !ParseType(ignored))
                return false;
        }
        return true;
    }

    // Steps over the this-adjustment of a thunk: 'h' with one number, or 'v' with two, each number
    // closed by '_'. The numbers land in the scratch area but are not shown.
    bool ParseCallOffset()
    {
        Span ignored;
        if (Consume('h'))
            return ParseSignedNumberText(ignored) && Consume('_');
        if (Consume('v'))
            return ParseSignedNumberText(ignored) && Consume('_') && ParseSignedNumberText(ignored) && Consume('_');
        return false;
    }

    bool ParseSpecialName(Span& out)
    {
        struct TypeSpecial {
            char code;
            const char* text;
        };
        static constexpr TypeSpecial kTypeSpecials[] = {
            {'V', "vtable for "}, {'T', "VTT for "}, {'I', "typeinfo for "}, {'S', "typeinfo name for "}};
        Span inner;
        if (Consume('G')) {
            NameState state;
            if (Consume('V'))
                return ParseName(inner, state, false) && Join(out, {"guard variable for ", inner});
            if (Consume('R')) {
                if (!ParseName(inner, state, false))
                    return false;
                std::size_t ignored;
                if (Peek() != '\0' && !ParseSequenceIndex(ignored))
                    return false;
                return Join(out, {"reference temporary for ", inner});
            }
            return false;
        }
        if (!Consume('T'))
            return false;
        for (const TypeSpecial& special : kTypeSpecials) {
            // The letter after 'T' selects the prefix and a type follows, so "_ZTV3Foo" gives
            // "vtable for Foo".
            if (Consume(special.code))
                return ParseType(inner) && Join(out, {special.text, inner});
        }
        // The letter is only peeked at because ParseCallOffset consumes it to choose the form.
        // "_ZThn16_N1A1fEv" skips "hn16_" and gives "non-virtual thunk to A::f".
        if (Peek() == 'h')
            return ParseCallOffset() && ParseEncoding(inner, true) && Join(out, {"non-virtual thunk to ", inner});
        if (Peek() == 'v')
            return ParseCallOffset() && ParseEncoding(inner, true) && Join(out, {"virtual thunk to ", inner});
        // Here the 'c' is a mere marker and is consumed; two offsets follow, each with its own 'h'
        // or 'v'.
        if (Consume('c'))
            return ParseCallOffset() && ParseCallOffset() && ParseEncoding(inner, true) &&
                   Join(out, {"covariant return thunk to ", inner});
        NameState state;
        if (Consume('W'))
            return ParseName(inner, state, false) && Join(out, {"TLS wrapper function for ", inner});
        if (Consume('H'))
            return ParseName(inner, state, false) && Join(out, {"TLS init function for ", inner});
        return false;
    }

    // Dispatches on the first letter: 'N' for nested, 'Z' for local, otherwise a plain name with
    // optional template arguments. nameLevel tells whether those arguments belong to the entity
    // being named and must be kept for later T_ references, or to a type that is merely mentioned.
    bool ParseName(Span& out, NameState& state, bool nameLevel)
    {
        DepthGuard guard(m_depth);
        if (guard.TooDeep())
            return false;
        const char c = Peek();
        if (c == 'N')
            return ParseNestedName(out, state, nameLevel);
        if (c == 'Z')
            return ParseLocalName(out, state, nameLevel);
        Span base;
        // "St" is the std prefix and not a reference, so it must go to the other branch;
        // ParseSubstitution has no entry for it.
        if (c == 'S' && Peek(1) != 't') {
            if (!ParseSubstitution(base))
                return false;
        } else {
            const bool isStd = Peek() == 'S' && Peek(1) == 't';
            if (isStd)
                m_p += 2;
            Span unqualified;
            if (!ParseUnqualifiedName(unqualified, state, Span{}))
                return false;
            if (isStd) {
                if (!Join(base, {"std::", unqualified}))
                    return false;
            } else {
                base = unqualified;
            }
            // A template's name is a candidate of its own, apart from the name with arguments. For
            // "3FooIiE" read as a type, Foo is added here as "S_" and ParseType adds Foo<int> as
            // "S0_". A base that came from a substitution is already in the table or predefined,
            // so it skips this.
            if (Peek() == 'I' && !AddSubstitution(base))
                return false;
        }
        if (Peek() != 'I') {
            out = base;
            return true;
        }
        Span args;
        if (!ParseTemplateArgs(args, nameLevel) || !Join(out, {base, args}))
            return false;
        state.endsWithTemplateArgs = true;
        return true;
    }

    // Builds the qualified name from left to right in prefix, adding one component per round. For
    // "N3foo3BarC1E" the prefix grows from foo to foo::Bar to foo::Bar::Bar, where C1 repeats the
    // class name.
    bool ParseNestedName(Span& out, NameState& state, bool nameLevel)
    {
        if (!Consume('N'))
            return false;
        // Qualifiers of a member function are dropped, so "NK1A1fE" reads A::f without a const.
        while (Peek() == 'r' || Peek() == 'V' || Peek() == 'K')
            ++m_p;
        if (Peek() == 'R' || Peek() == 'O')
            ++m_p;
        Span prefix;
        bool empty = true;
        while (!Consume('E')) {
            const char c = Peek();
            if (c == '\0')
                return false;
            if (c == 'M') {  // closure type in a data member's initialiser: nothing to show
                ++m_p;
                continue;
            }
            Span component;
            if (c == 'I') {
                // Arguments attach to the prefix without "::" and need a template name before
                // them.
                if (empty || !ParseTemplateArgs(component, nameLevel) || !Join(prefix, {prefix, component}))
                    return false;
                state.endsWithTemplateArgs = true;
            } else if (c == 'S' && Peek(1) == 't') {
                if (!empty || !Emit("std", 3))
                    return false;
                m_p += 2;
                // Points at the three characters just emitted, so that the next component is
                // joined as std::name.
                prefix = {m_len - 3, 3};
                empty = false;
                continue;  // "std" alone is not a substitution candidate
            } else if (c == 'S') {
                if (!empty || !ParseSubstitution(prefix))
                    return false;
                empty = false;
                // Only the last component decides whether a return type is encoded, so any later
                // component clears what an earlier one set.
                state.endsWithTemplateArgs = false;
                continue;  // a substitution is not recorded again
            } else if (c == 'T') {
                if (!empty || !ParseTemplateParam(prefix))
                    return false;
                state.endsWithTemplateArgs = false;
            } else if (c == 'D' && (Peek(1) == 't' || Peek(1) == 'T')) {
                return false;  // decltype prefixes are not read
            } else {
                state.isCtorDtorOrConversion = false;
                if (!ParseUnqualifiedName(component, state, empty ? Span{} : prefix))
                    return false;
                if (empty)
                    prefix = component;
                else if (!Join(prefix, {prefix, "::", component}))
                    return false;
                state.endsWithTemplateArgs = false;
            }
            empty = false;
            // The complete name, recognised by the 'E' that follows, is not recorded here.
            // ParseType adds it when the name is a type; adding it in both places would shift all
            // later indices.
            if (Peek() != 'E' && !AddSubstitution(prefix))
                return false;
        }
        if (empty)
            return false;
        out = prefix;
        return true;
    }

    bool ParseLocalName(Span& out, NameState& state, bool nameLevel)
    {
        if (!Consume('Z'))
            return false;
        Span enclosing;
        // Passing false makes ParseEncoding walk the enclosing function's parameters, so that the
        // read position ends up on the 'E' that separates it from the local entity.
        if (!ParseEncoding(enclosing, false) || !Consume('E'))
            return false;
        if (Consume('s')) {
            SkipDiscriminator();
            return Join(out, {enclosing, "::string literal"});
        }
        if (Consume('d')) {  // default argument: d [<number>] _
            std::size_t ignored;
            if (IsDigit(Peek()) && !ParseNumber(ignored))
                return false;
            if (!Consume('_'))
                return false;
        }
        Span entity;
        NameState inner;
        if (!ParseName(entity, inner, nameLevel))
            return false;
        SkipDiscriminator();
        // The caller gets the state of the local entity; the enclosing function's signature is
        // already consumed and must not influence what is skipped next.
        state = inner;
        return Join(out, {enclosing, "::", entity});
    }

    // The class name a constructor or destructor repeats: the last component of the prefix,
    // without its template arguments.
    bool ClassNameOf(Span prefix, Span& out)
    {
        // Constructors and destructors are coded without a name, so one with no prefix in front
        // cannot be spelled.
        if (prefix.length == 0)
            return false;
        const char* text = m_out + prefix.begin;
        int depth = 0;
        uint32_t start = 0;
        // Finds the last "::" outside brackets. In "a::B<c::D>" the one inside the angle brackets
        // is ignored, start stays at 3 and the second loop stops at '<', leaving "B".
        for (uint32_t i = 0; i < prefix.length; ++i) {
            const char c = text[i];
            if (c == '<' || c == '(')
                ++depth;
            else if ((c == '>' || c == ')') && depth > 0)
                --depth;
            else if (depth == 0 && c == ':' && i + 1 < prefix.length && text[i + 1] == ':')
                start = i + 2;
        }
        uint32_t end = start;
        depth = 0;
        // Parentheses are tracked so that a '<' inside a lambda's parameter list does not end the
        // name early.
        while (end < prefix.length) {
            const char c = text[end];
            if (c == '(')
                ++depth;
            else if (c == ')' && depth > 0)
                --depth;
            else if (c == '<' && depth == 0)
                break;
            ++end;
        }
        if (end == start)
            return false;
        // The result points into the prefix's own text; nothing is copied.
        out = {prefix.begin + start, end - start};
        return true;
    }

    // Reads one component without its scope. prefix is what has been read so far and serves only
    // constructors and destructors, which take their name from it.
    bool ParseUnqualifiedName(Span& out, NameState& state, Span prefix)
    {
        DepthGuard guard(m_depth);
        if (guard.TooDeep())
            return false;
        const char c = Peek();
        Span name;
        // The marker has no visible form. After this step c still holds 'L', which is why the
        // digit test below looks at Peek() and comes first.
        if (c == 'L' && IsDigit(Peek(1)))
            ++m_p;  // internal linkage
        if (IsDigit(Peek())) {
            if (!ParseSourceName(name))
                return false;
        } else if (c == 'C' && Peek(1) >= '1' && Peek(1) <= '5') {
            m_p += 2;
            Span className;
            if (!ClassNameOf(prefix, className) || !Join(name, {className}))
                return false;
            state.isCtorDtorOrConversion = true;
        } else if (c == 'D' && (Peek(1) == '0' || Peek(1) == '1' || Peek(1) == '2' || Peek(1) == '4' ||
                                Peek(1) == '5')) {
            m_p += 2;
            Span className;
            if (!ClassNameOf(prefix, className) || !Join(name, {"~", className}))
                return false;
            state.isCtorDtorOrConversion = true;
        } else if (c == 'U' && Peek(1) == 't') {
            m_p += 2;
            std::size_t number = 0;
            const bool numbered = IsDigit(Peek());
            if ((numbered && !ParseNumber(number)) || !Consume('_'))
                return false;
            // The first unnamed type of a scope carries no number and the second carries 0, hence
            // the offset of 2: "Ut_" is #1 and "Ut0_" is #2.
            if (!AppendNumbered(name, "{unnamed type#", numbered ? number + 2 : 1, "}"))
                return false;
        } else if (c == 'U' && Peek(1) == 'l') {
            if (!ParseLambda(name))
                return false;
        } else if (IsLower(c)) {
            if (!ParseOperatorName(name, state))
                return false;
        } else {
            return false;
        }
        // ABI tags may repeat, and each one is appended to the name: "3fooB5cxx11" gives
        // "foo[abi:cxx11]".
        while (Peek() == 'B') {
            ++m_p;
            Span tag;
            if (!ParseSourceName(tag) || !Join(name, {name, "[abi:", tag, "]"}))
                return false;
        }
        out = name;
        return true;
    }

    bool AppendNumbered(Span& out, const char* before, std::size_t number, const char* after)
    {
        char digits[24];
        int length = 0;
        char reversed[24];
        // The division yields the lowest digit first, so the digits are gathered reversed and then
        // turned round. The do loop makes 0 print as "0". The local buffer may be passed to Join
        // because Join copies it before returning.
        do {
            reversed[length++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number && length < 20);
        for (int i = 0; i < length; ++i)
            digits[i] = reversed[length - 1 - i];
        digits[length] = '\0';
        return Join(out, {before, digits, after});
    }

    // Reads the parameter types up to 'E' and then the number, which is offset as for unnamed
    // types: "UliE0_" gives "{lambda(int)#2}" and "UlvE_" gives "{lambda()#1}".
    bool ParseLambda(Span& out)
    {
        m_p += 2;  // "Ul"
        const int base = m_itemCount;
        // Lets ParseTemplateParam name parameters that have no recorded argument; the flag has to
        // be lowered on the failing path as well as after the loop.
        m_inLambdaSignature = true;
        while (!Consume('E')) {
            Span param;
            if (Peek() == '\0' || !ParseType(param) || !PushItem(param)) {
                m_inLambdaSignature = false;
                return false;
            }
        }
        m_inLambdaSignature = false;
        std::size_t number = 0;
        const bool numbered = IsDigit(Peek());
        if ((numbered && !ParseNumber(number)) || !Consume('_'))
            return false;
        Span params;
        Span tail;
        if (!JoinItems(base, params, true) ||
            !AppendNumbered(tail, ")#", numbered ? number + 2 : 1, "}"))
            return false;
        return Join(out, {"{lambda(", params, tail});
    }

    bool ParseSourceName(Span& out)
    {
        std::size_t length = 0;
        // The length is checked against the remaining input before any character is read, so a
        // count larger than the symbol fails instead of reading past the end.
        if (!ParseNumber(length) || length == 0 || length > static_cast<std::size_t>(m_end - m_p))
            return false;
        const uint32_t begin = m_len;
        static constexpr char kAnonymous[] = "_GLOBAL__N";
        // The compiler's name for an unnamed namespace starts like this. Only the start is
        // compared, so "12_GLOBAL__N_1" matches, and below m_p still moves by the full coded
        // length of 12.
        if (length >= sizeof kAnonymous - 1 && std::memcmp(m_p, kAnonymous, sizeof kAnonymous - 1) == 0) {
            if (!Emit("(anonymous namespace)"))
                return false;
        } else if (!Emit(m_p, length)) {
            return false;
        }
        m_p += length;
        out = {begin, m_len - begin};
        return true;
    }

    bool ParseOperatorName(Span& out, NameState& state)
    {
        // The conversion, literal and vendor forms carry more input after their code, a type or a
        // name, and so cannot come from the table. "cvi" gives "operator int", and the state
        // records that no return type is encoded.
        if (Peek() == 'c' && Peek(1) == 'v') {
            m_p += 2;
            Span type;
            state.isCtorDtorOrConversion = true;
            return ParseType(type) && Join(out, {"operator ", type});
        }
        if (Peek() == 'l' && Peek(1) == 'i') {
            m_p += 2;
            Span suffix;
            return ParseSourceName(suffix) && Join(out, {"operator\"\" ", suffix});
        }
        // The digit is the operand count, which is skipped; the operator's name follows as a
        // source name.
        if (Peek() == 'v' && IsDigit(Peek(1))) {
            m_p += 2;
            Span vendor;
            return ParseSourceName(vendor) && Join(out, {"operator ", vendor});
        }
        for (const OperatorName& op : kOperators) {
            if (Peek() == op.code[0] && Peek(1) == op.code[1]) {
                m_p += 2;
                return Join(out, {"operator", op.text});
            }
        }
        return false;
    }

    // Resolves an 'S' reference either to a fixed library name or to an earlier entry of the
    // table. The returned span is the recorded one itself, so using it costs no scratch space
    // until it is joined.
    bool ParseSubstitution(Span& out)
    {
        if (!Consume('S'))
            return false;
        struct Abbreviation {
            char code;
            const char* text;
        };
        static constexpr Abbreviation kAbbreviations[] = {
            {'a', "std::allocator"}, {'b', "std::basic_string"}, {'s', "std::string"},
            {'i', "std::istream"},   {'o', "std::ostream"},      {'d', "std::iostream"}};
        // These codes are lower-case letters while indices use digits and upper-case ones, so the
        // two forms cannot be confused.
        for (const Abbreviation& abbreviation : kAbbreviations) {
            if (Consume(abbreviation.code))
                return Join(out, {abbreviation.text});
        }
        std::size_t index = 0;
        // An index at or beyond the entries recorded so far is rejected, which also covers symbols
        // that refer forward.
        if (!ParseSequenceIndex(index) || index >= static_cast<std::size_t>(m_substitutionCount))
            return false;
        out = m_substitutions[index];
        return true;
    }

    bool ParseTemplateParam(Span& out)
    {
        if (!Consume('T'))
            return false;
        std::size_t index = 0;
        if (!ParseSequenceIndex(index))
            return false;
        if (index < static_cast<std::size_t>(m_templateArgCount)) {
            // A recorded argument replaces the parameter, so the output shows int and not T_. If
            // the argument was a pack, the span holds its joined elements.
            out = m_templateArgs[index];
        } else if (m_inLambdaSignature) {
            // Parameters of a generic lambda refer to its own invented template parameters.
            if (!AppendNumbered(out, "auto:", index + 1, ""))
                return false;
        } else {
            return false;
        }
        return true;
    }

    // Reads the arguments between 'I' and 'E' and returns them in angle brackets, separators
    // included.
    bool ParseTemplateArgs(Span& out, bool nameLevel)
    {
        DepthGuard guard(m_depth);
        if (guard.TooDeep() || !Consume('I'))
            return false;
        const int base = m_itemCount;
        while (!Consume('E')) {
            Span arg;
            if (Peek() == '\0' || !ParseTemplateArg(arg) || !PushItem(arg))
                return false;
        }
        // Must run before JoinItems, which drops the items. A later list at name level replaces an
        // earlier one, so T_ refers to the innermost template's arguments. Lists inside types pass
        // false and leave the record alone. An empty pack is recorded too, which keeps the
        // following indices right.
        if (nameLevel) {
            m_templateArgCount = 0;
            for (int i = base; i < m_itemCount && m_templateArgCount < kMaxTemplateArgs; ++i)
                m_templateArgs[m_templateArgCount++] = m_items[i];
        }
        Span args;
        if (!JoinItems(base, args, false))
            return false;
        // Keeps two closing brackets apart, as in "A<B<int> >".
        const bool closesTemplate = args.length > 0 && m_out[args.begin + args.length - 1] == '>';
        return Join(out, {"<", args, closesTemplate ? " >" : ">"});
    }

    bool ParseTemplateArg(Span& out)
    {
        DepthGuard guard(m_depth);
        if (guard.TooDeep())
            return false;
        if (Peek() == 'L')
            return ParseLiteral(out);
        // A pack becomes a single item: "JicE" turns into the one span "int, char". An empty pack
        // gives a span of length 0, which the outer JoinItems leaves out together with its comma.
        if (Consume('J')) {
            const int base = m_itemCount;
            while (!Consume('E')) {
                Span item;
                if (Peek() == '\0' || !ParseTemplateArg(item) || !PushItem(item))
                    return false;
            }
            return JoinItems(base, out, false);
        }
        if (Peek() == 'X')
            return false;  // expressions are not read
        return ParseType(out);
    }

    // Reads a constant argument and spells it as C++ source would: "Lj5E" is 5u, "Lin1E" is -1 and
    // "Lb1E" is true.
    bool ParseLiteral(Span& out)
    {
        if (!Consume('L'))
            return false;
        if (Peek() == '_' && Peek(1) == 'Z') {
            m_p += 2;
            return ParseEncoding(out, true) && Consume('E');
        }
        struct Suffix {
            char code;
            const char* suffix;
        };
        static constexpr Suffix kSuffixes[] = {{'i', ""}, {'j', "u"}, {'l', "l"}, {'m', "ul"}, {'x', "ll"}, {'y', "ull"}};
        if (Consume('b')) {
            if (Peek() != '0' && Peek() != '1')
                return false;
            const bool value = *m_p++ == '1';
            return Consume('E') && Join(out, {value ? "true" : "false"});
        }
        if (Peek() == 'D' && Peek(1) == 'n') {
            m_p += 2;
            // The null pointer constant occurs with and without a zero value, so "LDnE" and
            // "LDn0E" both end up as nullptr.
            if (Peek() == '0')
                ++m_p;
            return Consume('E') && Join(out, {"nullptr"});
        }
        for (const Suffix& suffix : kSuffixes) {
            if (Consume(suffix.code)) {
                Span number;
                return ParseSignedNumberText(number) && Consume('E') && Join(out, {number, suffix.suffix});
            }
        }
        // Any other integral or enumeration type: "(type)value".
        if (Peek() == 'f' || Peek() == 'd' || Peek() == 'e' || Peek() == 'g')
            return false;  // floating-point literals are not read
        // The type is shown since the number alone would not reveal it: "L5Color2E" gives
        // "(Color)2".
        Span type;
        Span number;
        return ParseType(type) && ParseSignedNumberText(number) && Consume('E') &&
               Join(out, {"(", type, ")", number});
    }

    // Besides producing text, each branch has to call AddSubstitution in the right order, inner
    // types before outer ones. In "PKc" the builtin char is not added, then "char const" becomes
    // entry 0 and "char const*" entry 1.
    bool ParseType(Span& out)
    {
        DepthGuard guard(m_depth);
        if (guard.TooDeep())
            return false;
        const char c = Peek();
        for (const BuiltinType& builtin : kBuiltins) {
            if (c == builtin.code) {
                ++m_p;
                return Join(out, {builtin.text});
            }
        }
        Span inner;
        switch (c) {
        case 'r':
        case 'V':
        case 'K': {
            bool isRestrict = false, isVolatile = false, isConst = false;
            // A run of qualifiers forms a single candidate, so all of them are gathered first and
            // one entry is added for the whole. The text order is fixed as const, volatile,
            // restrict, whatever order they were coded in.
            while (Peek() == 'r' || Peek() == 'V' || Peek() == 'K') {
                const char q = *m_p++;
                isRestrict |= q == 'r';
                isVolatile |= q == 'V';
                isConst |= q == 'K';
            }
            if (!ParseType(inner) ||
                !Join(out, {inner, isConst ? " const" : "", isVolatile ? " volatile" : "", isRestrict ? " restrict" : ""}))
                return false;
            return AddSubstitution(out);
        }
        case 'P':
        case 'R':
        case 'O': {
            ++m_p;
            // The suffix goes behind the inner type, so "RKi" reads "int const&".
            const char* suffix = c == 'P' ? "*" : c == 'R' ? "&" : "&&";
            if (Peek() == 'F')  // pointer or reference to a function: "void (*)(int)"
                return ParseFunctionDeclarator(out, Span{}, suffix);
            return ParseType(inner) && Join(out, {inner, suffix}) && AddSubstitution(out);
        }
        case 'C':
        case 'G':
            ++m_p;
            return ParseType(inner) && Join(out, {inner, c == 'C' ? " _Complex" : " _Imaginary"}) &&
                   AddSubstitution(out);
        case 'F':
            return ParseFunctionType(out) && AddSubstitution(out);
        case 'A':
            return ParseArrayType(out) && AddSubstitution(out);
        case 'M': {
            ++m_p;
            Span owner;
            if (!ParseType(owner))
                return false;
            if (Peek() == 'F')  // pointer to member function: "void (Owner::*)(int)"
                return ParseFunctionDeclarator(out, owner, "::*");
            // For a data member the member's type comes last in the input but first in the text:
            // "M1Ai" gives "int A::*".
            return ParseType(inner) && Join(out, {inner, " ", owner, "::*"}) && AddSubstitution(out);
        }
        case 'T': {
            if (Peek(1) == 's' || Peek(1) == 'u' || Peek(1) == 'e') {  // elaborated type specifier
                m_p += 2;
                NameState state;
                return ParseName(out, state, false) && AddSubstitution(out);
            }
            // The parameter is a candidate even when it was replaced by its argument. If arguments
            // follow, the parameter names a template, and the combination is added as a further
            // entry.
            if (!ParseTemplateParam(inner) || !AddSubstitution(inner))
                return false;
            if (Peek() != 'I') {
                out = inner;
                return true;
            }
            Span args;
            return ParseTemplateArgs(args, false) && Join(out, {inner, args}) && AddSubstitution(out);
        }
        case 'S': {
            if (Peek(1) == 't') {
                NameState state;
                return ParseName(out, state, false) && AddSubstitution(out);
            }
            if (!ParseSubstitution(inner))
                return false;
            // A bare reference is not added again. With arguments it forms a new type, so "SaIcE"
            // adds "std::allocator<char>".
            if (Peek() != 'I') {
                out = inner;
                return true;
            }
            Span args;
            return ParseTemplateArgs(args, false) && Join(out, {inner, args}) && AddSubstitution(out);
        }
        case 'D':
            return ParseDType(out);
        case 'u': {
            ++m_p;
            return ParseSourceName(out) && AddSubstitution(out);
        }
        case 'N':
        case 'Z': {
            NameState state;
            return ParseName(out, state, false) && AddSubstitution(out);
        }
        default:
            break;
        }
        if (IsDigit(c)) {
            NameState state;
            return ParseName(out, state, false) && AddSubstitution(out);
        }
        return false;
    }

    // Reads the types whose code starts with 'D'. The simple ones in kBuiltinsD return without a
    // substitution entry, while a pack expansion adds one. Codes not handled here, decltype among
    // them, give up.
    bool ParseDType(Span& out)
    {
        const char c = Peek(1);
        if (c == 'p') {
            m_p += 2;
            Span inner;
            return ParseType(inner) && Join(out, {inner, "..."}) && AddSubstitution(out);
        }
        if (c == 'x') {  // transaction-safe function type: the marker alone
            m_p += 2;
            return ParseType(out);
        }
        if (c == 'F') {
            m_p += 2;
            Span bits;
            std::size_t ignored;
            const uint32_t digits = m_len;
            if (!IsDigit(Peek()))
                return false;
            const char* start = m_p;
            if (!ParseNumber(ignored) || !Consume('_'))
                return false;
            // m_p already stands behind the '_', so 1 is taken off to copy the digits alone:
            // "DF16_" gives "_Float16".
            if (!Emit(start, static_cast<std::size_t>(m_p - start - 1)))
                return false;
            bits = {digits, m_len - digits};
            return Join(out, {"_Float", bits});
        }
        for (const BuiltinType2& builtin : kBuiltinsD) {
            if (c == builtin.code) {
                m_p += 2;
                return Join(out, {builtin.text});
            }
        }
        return false;
    }

    // A function type behind a pointer, reference or member pointer, written the way C++ spells
    // it: "result (owner::*)(params)". Kept out of ParseType so that its frame stays small: the
    // crash handler may demangle on a thread's small signal stack.
    [[gnu::noinline]] bool ParseFunctionDeclarator(Span& out, Span owner, const char* suffix)
    {
        // Two entries are added, first the plain function type and then the pointer to it, because
        // both are candidates. For "PFviE" these are "void (int)" and "void (*)(int)". With owner
        // A and "M1AFviE" the second is "void (A::*)(int)".
        Span result, params, function;
        return ParseFunctionParts(result, params) && Join(function, {result, " (", params, ")"}) &&
               AddSubstitution(function) && Join(out, {result, " (", owner, suffix, ")(", params, ")"}) &&
               AddSubstitution(out);
    }

    bool ParseFunctionType(Span& out)
    {
        Span result, params;
        return ParseFunctionParts(result, params) && Join(out, {result, " (", params, ")"});
    }

    // F [Y] <result> <parameters> [R|O] E, as the result type and the parameter list.
    bool ParseFunctionParts(Span& result, Span& params)
    {
        if (!Consume('F'))
            return false;
        // 'Y' marks C linkage, which the text does not show.
        Consume('Y');
        if (!ParseType(result))
            return false;
        const int base = m_itemCount;
        while (!Consume('E')) {
            // A reference parameter needs a type after its letter, so 'R' or 'O' directly before
            // 'E' can only be the ref-qualifier of the function. It is skipped.
            if ((Peek() == 'R' || Peek() == 'O') && Peek(1) == 'E') {
                ++m_p;
                continue;
            }
            Span param;
            if (Peek() == '\0' || !ParseType(param) || !PushItem(param))
                return false;
        }
        return JoinItems(base, params, true);
    }

    bool ParseArrayType(Span& out)
    {
        if (!Consume('A'))
            return false;
        // Points into the symbol, so the digits can be copied after the element type has been
        // parsed. "A10_i" gives "int [10]", and with no digits "A_i" gives "int []".
        const char* dimension = m_p;
        while (IsDigit(Peek()))
            ++m_p;
        const std::size_t dimensionLength = static_cast<std::size_t>(m_p - dimension);
        if (!Consume('_'))
            return false;  // a dimension given by an expression is not read
        Span element;
        if (!ParseType(element))
            return false;
        // Taken only now because parsing the element wrote to the scratch area; a start noted
        // earlier would include that text.
        const uint32_t begin = m_len;
        if (!EmitSpan(element) || !Emit(" [") || !Emit(dimension, dimensionLength) || !Emit("]"))
            return false;
        out = {begin, m_len - begin};
        return true;
    }

    const char* m_p;
    const char* m_end;
    // Bytes from m_len on are uninitialised, and spans cover only what lies before it. Text is not
    // moved or removed, which is why offsets can be kept in the tables below.
    char m_out[kScratchSize];
    uint32_t m_len = 0;
    Span m_substitutions[kMaxSubstitutions];
    int m_substitutionCount = 0;
    // Arguments of the latest name-level list, looked up by ParseTemplateParam.
    Span m_templateArgs[kMaxTemplateArgs];
    int m_templateArgCount = 0;
    Span m_items[kMaxListItems];
    int m_itemCount = 0;
    int m_depth = 0;
    bool m_inLambdaSignature = false;
};

// capacity must be at least 1, or the subtraction would wrap; DemangleName checks this before
// calling. Text that does not fit is cut to leave room for the terminator.
void CopyCut(const char* text, std::size_t length, char* out, std::size_t capacity)
{
    if (length >= capacity)
        length = capacity - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

// Returns true only if the name was decoded. On failure out holds the symbol unchanged apart from
// cutting, or an empty string for a null symbol, so with a usable buffer it is terminated in every
// case. symbol and out must not overlap, as the copies use memcpy.
bool DemangleName(const char* symbol, char* out, std::size_t capacity)
{
    if (!out || capacity == 0)
        return false;
    if (!symbol) {
        out[0] = '\0';
        return false;
    }
    const std::size_t length = std::strlen(symbol);
    // GCC marks cloned functions with suffixes such as ".cold" or ".isra.0" after the name.
    const char* dot = static_cast<const char*>(std::memchr(symbol, '.', length));
    // The parser sees only the part before the first dot; the suffix is added back after decoding.
    const char* end = dot ? dot : symbol + length;
    Demangler demangler(symbol, end);
    Span name;
    // "_Z" needs at least one character after it. The copy takes the full length, so an undecoded
    // symbol keeps its clone suffix.
    if (end - symbol < 3 || !demangler.Run(name)) {
        CopyCut(symbol, length, out, capacity);
        return false;
    }
    std::size_t written = name.length < capacity ? name.length : capacity - 1;
    std::memcpy(out, demangler.Text(name), written);
    if (dot) {
        static constexpr char kClone[] = " [clone ";
        const std::size_t suffixLength = static_cast<std::size_t>(symbol + length - dot);
        // Appends the suffix in three parts, so "_Z3foov.cold" becomes "foo [clone .cold]".
        for (const auto& [text, size] : {std::pair<const char*, std::size_t>{kClone, sizeof kClone - 1},
                                         std::pair<const char*, std::size_t>{dot, suffixLength},
                                         std::pair<const char*, std::size_t>{"]", 1}}) {
            // written is at most capacity - 1 here and grows by no more than room, so the
            // subtraction cannot wrap and one byte remains for the terminator. Once the buffer is
            // full, the remaining parts copy nothing.
            const std::size_t room = capacity - 1 - written;
            const std::size_t take = size < room ? size : room;
            std::memcpy(out + written, text, take);
            written += take;
        }
    }
    out[written] = '\0';
    return true;
}

}  // namespace kor::core::crash
