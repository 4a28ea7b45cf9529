// Writes the default shader preload list: reads the table (one program a line: type | feature
// names | attribute names), makes the list with this build's stamp and writes it as base64 text
// (the "*-" alphabet) into a C++ source that defines kor::kDefaultShaderPreloadText.
#include "core/BuildDate.h"
#include "core/crypto/Base64.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/PreloadListCodec.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "hal/render/vertex/VertexLayout.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::optional<std::uint32_t> FeatureByName(const std::string& name)
{
    for (std::uint32_t n = 0; n < kor::graphics::kFeatureCount; ++n)
        if (name == kor::graphics::GetFeatureName(n))
            return n;
    return std::nullopt;
}

// One table line as a preload entry; an error text when the line is not one.
std::optional<kor::graphics::PreloadEntry> ParseLine(const std::string& line, std::string& error)
{
    const std::size_t bar1 = line.find('|');
    const std::size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 == std::string::npos) {
        error = "expected \"type | features | names\"";
        return std::nullopt;
    }
    const std::vector<std::string> type = Words(line.substr(0, bar1));
    kor::graphics::PreloadEntry entry;
    if (type.size() != 1 || type[0].find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(type[0]) >= kor::graphics::kProgramTypeCount) {
        error = "not a program type number";
        return std::nullopt;
    }
    entry.type = static_cast<std::uint8_t>(std::stoul(type[0]));
    for (const std::string& name : Words(line.substr(bar1 + 1, bar2 - bar1 - 1))) {
        const std::optional<std::uint32_t> feature = FeatureByName(name);
        if (!feature) {
            error = "unknown feature " + name;
            return std::nullopt;
        }
        entry.mask.Set(*feature);
    }
    entry.names = Words(line.substr(bar2 + 1));
    if (entry.names.empty() || entry.names.size() > 16) {
        error = "a program needs 1 to 16 attribute names";
        return std::nullopt;
    }
    std::vector<kor::graphics::VertexAttribute> attributes;
    for (std::size_t i = 0; i < entry.names.size(); ++i) {
        if (entry.names[i].size() > 255) {
            error = "attribute name longer than 255 bytes";
            return std::nullopt;
        }
        kor::graphics::VertexAttribute attribute;
        attribute.key = attribute.nameHash = kor::graphics::HashAttributeName(entry.names[i].c_str());
        attribute.name = entry.names[i].c_str();
        attributes.push_back(attribute);
        entry.locations.push_back(static_cast<std::uint8_t>(i));
    }
    const kor::render::VertexLayout layout(attributes.data(), attributes.size());
    entry.key = kor::graphics::ShaderManager::ProgramKey(entry.type, entry.mask, layout);
    return entry;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: kor-preload-list-writer <table> <output.cpp>\n";
        return 2;
    }
    std::ifstream table(argv[1]);
    if (!table) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    std::vector<kor::graphics::PreloadEntry> entries;
    std::string line;
    for (int number = 1; std::getline(table, line); ++number) {
        if (Words(line).empty() || line.find_first_not_of(" \t") == line.find('#'))
            continue;
        std::string error;
        std::optional<kor::graphics::PreloadEntry> entry = ParseLine(line, error);
        if (!entry) {
            std::cerr << argv[1] << ":" << number << ": " << error << "\n";
            return 1;
        }
        entries.push_back(std::move(*entry));
    }
    const std::int64_t buildTime = kor::GetBuildDate();
    if (entries.empty() || buildTime == 0) {
        std::cerr << argv[1] << ": no programs, or no build time in the stamp\n";
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    kor::graphics::EncodePreloadList(buildTime, entries, bytes);
    std::string text;
    kor::util::Base64Encode(text, bytes, kor::util::Base64Tables::Get().variantAlphabet);

    std::ostringstream source;
    source << "// Written by kor-preload-list-writer from the default preload table; do not edit.\n"
           << "namespace kor {\n\nextern const char* const kDefaultShaderPreloadText;\n"
           << "const char* const kDefaultShaderPreloadText =\n";
    for (std::size_t at = 0; at < text.size(); at += 96)
        source << "    \"" << text.substr(at, 96) << "\"\n";
    source << "    \"\";\n\n}  // namespace kor\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source.str();
    return out.good() ? 0 : 1;
}
