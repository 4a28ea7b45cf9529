#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace kor::core::testing {

// A fresh private folder (mkdtemp: mode 0700, a name nobody can guess) under the system's temporary
// folder ($TMPDIR, else /tmp), removed with everything in it when the object goes, also when the
// test fails. Folders inside that the test made read-only are opened up first, so that the removal
// needs no root rights. Path() is empty when the folder could not be made; then nothing is removed.
// For the tests of any library.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kor-test-")
    {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder() { Remove(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool IsMade() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Removes path and everything in it; a folder that keeps its owner out is opened up first.
    static void Remove(const std::string& path)
    {
        if (path.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (!error)
            return;
        OpenUp(path);
        std::filesystem::remove_all(path, error);
    }

private:
    // Gives the owner every right on folder and on the folders below it (links are not followed).
    static void OpenUp(const std::filesystem::path& folder)
    {
        std::error_code error;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code kind;
            if (it->is_directory(kind) && !it->is_symlink(kind))
                OpenUp(it->path());
        }
    }

    std::string m_path;
};

}  // namespace kor::core::testing
