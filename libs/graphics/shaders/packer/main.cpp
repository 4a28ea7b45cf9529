// The fragment packer: reads the list of fragment names (one a line; the line number is the index),
// checks, minifies and packs the files under the fragment folder, and writes the table source.
// Usage: kor-fragment-packer <folder> <list file> <output .cpp> <table name>
#include "graphics/shaders/FragmentPacker.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <folder> <list file> <output .cpp> <table name>\n", argv[0]);
        return 2;
    }
    std::ifstream list(argv[2]);
    if (!list) {
        std::fprintf(stderr, "cannot read the list %s\n", argv[2]);
        return 1;
    }
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            names.push_back(line);
    }
    const std::filesystem::path listPath(argv[2]);
    const std::filesystem::path root(argv[1]);
    // The list may sit inside the folder it lists.
    std::vector<std::string> ignored;
    const std::string relativeList = std::filesystem::absolute(listPath).lexically_relative(std::filesystem::absolute(root)).generic_string();
    if (!relativeList.empty() && relativeList.compare(0, 2, "..") != 0)
        ignored.push_back(relativeList);

    const kor::graphics::FragmentPackResult result = kor::graphics::PackFragmentFolder(root, names, ignored);
    if (!result.ok) {
        std::fprintf(stderr, "fragment packer: %s\n", result.error.c_str());
        return 1;
    }
    const std::string table = kor::graphics::WriteFragmentTable(result.fragments, argv[4]);
    const std::string temporary = std::string(argv[3]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << table;
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, argv[3], error);
    if (error) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[3], error.message().c_str());
        return 1;
    }
    return 0;
}
