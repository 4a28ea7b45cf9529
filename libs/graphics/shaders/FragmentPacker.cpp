/*
 * Turns a folder of shader fragments into a C++ source table. PackFragmentFolder checks the folder
 * against an ordered list of names, minifies each text, then resolves the includes and rejects
 * cycles. WriteFragmentTable takes the resulting fragments and writes each name and text in its
 * stored encoding. The include check searches the minified text, so it depends on the exact form
 * in which the minifier writes an include.
 */
#include "graphics/shaders/FragmentPacker.h"

#include "core/crypto/Base64.h"

#include <zlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kor::graphics {
namespace {

// Characters next to which a blank never separates two tokens.
bool IsSeparator(char c)
{
    return c == ';' || c == '{' || c == '}' || c == '(' || c == ')' || c == ',' || c == '[' || c == ']';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Removes comments, keeping line breaks so that directives stay on their lines; a comment counts as
// a blank.
std::string StripComments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The line comment ends before its line break, which the last branch then copies.
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
            out += ' ';
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            // An unterminated block comment runs to the end of the text.
            const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
            out += ' ';
            for (std::size_t j = i; j < stop; ++j) {
                if (text[j] == '\n')
                    out += '\n';
            }
            i = stop;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Appends a run of code with its blanks collapsed: one blank survives only between two characters
// that would otherwise join into another token.
void AppendCollapsed(std::string& out, std::string_view code, bool& pendingBlank)
{
    for (char c : code) {
        if (IsBlank(c)) {
            pendingBlank = true;
            continue;
        }
        // Operators are not separators, so "a - -b" keeps its blanks and cannot become "a--b",
        // while "f ( x )" shrinks to "f(x)". No blank is written at the start of a line.
        if (pendingBlank && !out.empty() && out.back() != '\n' && !IsSeparator(out.back()) && !IsSeparator(c))
            out += ' ';
        pendingBlank = false;
        out += c;
    }
}

std::string Trimmed(std::string_view s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return std::string(s.substr(a, b - a));
}

// Expects a trimmed line that starts with '#'. A quoted include loses its blanks and whatever
// follows the closing quote, so '# include "a.h" x' becomes '#include"a.h"'; an include without
// two quotes takes the general path.
std::string MinifyDirective(std::string_view line)
{
    std::string body = Trimmed(line.substr(1));
    if (body.compare(0, 7, "include") == 0) {
        const std::size_t open = body.find('"');
        const std::size_t close = open == std::string::npos ? open : body.find('"', open + 1);
        if (close != std::string::npos)
            return "#include" + body.substr(open, close - open + 1);
    }
    std::string out = "#";
    bool blank = false;
    for (char c : body) {
        if (IsBlank(c)) {
            blank = true;
            continue;
        }
        // Blanks stay even beside parentheses, because "#define A (x)" and "#define A(x)" mean
        // different things.
        if (blank && out.size() > 1)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string Base64(std::string_view bytes)
{
    std::string out;
    util::Base64Encode(out, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                       util::Base64Tables::Get().standardAlphabet);
    return out;
}

// Yields a zlib stream at the highest compression level, or an empty string when compression
// fails. The size passed in is the buffer's capacity and comes back as the length written, hence
// the final resize.
std::string Deflate(std::string_view text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// The names a minified text includes, in order.
std::vector<std::string> IncludedNames(const std::string& text)
{
    std::vector<std::string> names;
    // Matches the blank-free form that MinifyDirective writes; the pattern is 9 characters long,
    // so the name starts at offset 9.
    for (std::size_t at = text.find("#include\""); at != std::string::npos; at = text.find("#include\"", at + 1)) {
        const std::size_t close = text.find('"', at + 9);
        if (close != std::string::npos)
            names.push_back(text.substr(at + 9, close - at - 9));
    }
    return names;
}

}  // namespace

// Works in three passes whose order matters: continuations are joined, comments are stripped, and
// the lines are then collapsed. Joining first also lets a line comment that ends in a backslash
// swallow the next line, as the language has it.
std::string MinifyShaderText(std::string_view text)
{
    // Line continuations first: a directive continued over lines becomes one line.
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        joined += text[i];
    }
    const std::string code = StripComments(joined);

    std::string out;
    bool pendingBlank = false;
    std::size_t start = 0;
    while (start < code.size()) {
        std::size_t end = code.find('\n', start);
        if (end == std::string::npos)
            end = code.size();
        const std::string_view line(code.data() + start, end - start);
        const std::string trimmed = Trimmed(line);
        if (!trimmed.empty() && trimmed[0] == '#') {
            // A directive must start its own line, so any code collapsed before it is ended here.
            if (!out.empty() && out.back() != '\n')
                out += '\n';
            out += MinifyDirective(trimmed);
            out += '\n';
            pendingBlank = false;
        } else {
            AppendCollapsed(out, line, pendingBlank);
            // The line break counts as a blank, so "else" and "return" on neighbouring lines do
            // not run together.
            pendingBlank = true;
        }
        start = end + 1;
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out;
}

// Fragments come back in the order of names. On failure, ok stays unset, error holds the first
// problem met and no fragments are returned.
FragmentPackResult PackFragmentFolder(const std::filesystem::path& root, const std::vector<std::string>& names,
                                      const std::vector<std::string>& ignoredFiles)
{
    FragmentPackResult result;
    std::map<std::string, std::size_t> indexOf;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!indexOf.emplace(names[i], i).second) {
            result.error = "\"" + names[i] + "\" is listed twice";
            return result;
        }
    }

    std::error_code error;
    std::set<std::string> present;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Relative paths with forward slashes, so that they compare equal to the listed names on
        // every platform.
        if (it->is_regular_file())
            present.insert(it->path().lexically_relative(root).generic_string());
    }
    if (error) {
        result.error = "cannot read the folder " + root.string() + ": " + error.message();
        return result;
    }
    // Ignored files leave the set before both checks, so a file that is ignored and also listed is
    // reported as missing.
    for (const std::string& ignored : ignoredFiles)
        present.erase(ignored);
    for (const std::string& file : present) {
        if (!indexOf.count(file)) {
            result.error = "\"" + file + "\" is not in the list";
            return result;
        }
    }

    for (const std::string& name : names) {
        if (!present.count(name)) {
            result.error = "\"" + name + "\" is listed but missing";
            result.fragments.clear();
            return result;
        }
        std::ifstream in(root / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // The test is on the file, not on the string stream: inserting an empty file sets the
        // string stream's fail bit, yet an empty fragment is valid.
        if (!in) {
            result.error = "cannot read \"" + name + "\"";
            result.fragments.clear();
            return result;
        }
        result.fragments.push_back({name, MinifyShaderText(text.str())});
    }

    // Includes resolve as the library resolves them: the name itself, else beside the includer.
    std::vector<std::vector<std::size_t>> edges(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t slash = names[i].rfind('/');
        // The folder keeps its slash: for "post/blur.h" it is "post/", so an include of "common.h"
        // is looked up as "common.h" and then as "post/common.h". Names are compared as plain
        // text, without resolving "..".
        const std::string folder = slash == std::string::npos ? std::string() : names[i].substr(0, slash + 1);
        for (const std::string& included : IncludedNames(result.fragments[i].text)) {
            auto it = indexOf.find(included);
            if (it == indexOf.end() && !folder.empty())
                it = indexOf.find(folder + included);
            if (it == indexOf.end()) {
                result.error = "\"" + names[i] + "\" includes the unknown \"" + included + "\"";
                result.fragments.clear();
                return result;
            }
            edges[i].push_back(it->second);
        }
    }
    // Depth-first over the include graph: a fragment met again on the current path is a cycle.
    std::vector<int> state(names.size(), 0);  // 0 new, 1 on the path, 2 done
    // Each entry holds a fragment and the position of its next include to follow.
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    for (std::size_t startAt = 0; startAt < names.size(); ++startAt) {
        if (state[startAt])
            continue;
        stack.push_back({startAt, 0});
        state[startAt] = 1;
        while (!stack.empty()) {
            // These references are valid only until the push below, which may move the stack's
            // storage; next is therefore advanced before it.
            auto& [node, next] = stack.back();
            if (next == edges[node].size()) {
                state[node] = 2;
                stack.pop_back();
                continue;
            }
            const std::size_t to = edges[node][next++];
            // A fragment that includes itself is caught here too. One already done is skipped, so
            // two fragments may share an include without forming a cycle.
            if (state[to] == 1) {
                result.error = "include cycle through \"" + names[to] + "\"";
                result.fragments.clear();
                return result;
            }
            if (state[to] == 0) {
                state[to] = 1;
                stack.push_back({to, 0});
            }
        }
    }
    result.ok = true;
    return result;
}

// The extern declaration comes first because a const array at namespace scope would otherwise have
// internal linkage and be invisible to other sources. Base64 output has no quotes or backslashes,
// so the literals need no escaping.
std::string WriteFragmentTable(const std::vector<PackedFragment>& fragments, std::string_view tableName)
{
    std::string out = "// Generated by the fragment packer from the shader fragment folder; edit the fragments.\n"
                      "#include \"graphics/shaders/ShaderLibrary.h\"\n\nnamespace kor::graphics {\n\n"
                      "extern const StoredFragment " +
                      std::string(tableName) + "[" + std::to_string(fragments.size()) + "];\nconst StoredFragment " +
                      std::string(tableName) + "[" + std::to_string(fragments.size()) + "] = {\n";
    for (const PackedFragment& f : fragments)
        out += "    {\"" + EncodeStoredName(f.name) + "\",\n     \"" + EncodeStoredText(f.text) + "\"},\n";
    out += "};\n\n}  // namespace kor::graphics\n";
    return out;
}

std::string EncodeStoredName(std::string_view name) { return Base64(name); }

// A reader has to undo Base64 first and then inflate. The stream does not record the length of the
// original text.
std::string EncodeStoredText(std::string_view text) { return Base64(Deflate(text)); }

}  // namespace kor::graphics
