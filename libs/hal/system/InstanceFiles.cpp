#include "hal/system/InstanceFiles.h"

#include "core/fs/FileSystem.h"

#include <cstdlib>
#include <vector>

namespace kor {
namespace {

hal::Path VariableOrHome(const char* variable, const char* underHome)
{
    // Relative values are invalid for these variables and fall back to the default.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return hal::Path(value);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return hal::Path();
    return hal::Path::Join(home, underHome);
}

}  // namespace

InstanceFiles::SystemFolders InstanceFiles::SystemFolders::FromEnvironment()
{
    return {VariableOrHome("XDG_DATA_HOME", ".local/share"), VariableOrHome("XDG_CACHE_HOME", ".cache"),
            VariableOrHome("XDG_PICTURES_DIR", "Pictures")};
}

InstanceFiles::InstanceFiles(SystemFolders system) : m_system(std::move(system)) {}

InstanceFiles& InstanceFiles::Instance()
{
    static InstanceFiles* instance = new InstanceFiles();
    return *instance;
}

void InstanceFiles::GetFolders()
{
    if (!m_system.data.IsEmpty()) {
        m_commonFolder = hal::Path::Join(m_system.data.String(), kMakerFolder).String();
        m_cacheFolder = m_commonFolder;
        m_userFolder = m_commonFolder;
    }
    if (!m_system.cache.IsEmpty())
        m_cacheFolder = hal::Path::Join(m_system.cache.String(), kMakerFolder).String();
    if (!m_system.pictures.IsEmpty())
        m_picturesFolder = m_system.pictures.String();
}

// The file is text: lines end in CR, LF or CR LF; reading stops at the end or at the first empty
// line, and lines longer than 1,024 bytes are read in pieces of that size. A line with '=' sets the
// preference named by the text before the first '=' to the text after it; the other lines and other
// names are ignored. "cache_folder" and "user_folder" take a folder only when AcceptableFolder
// accepts it.
void InstanceFiles::ReadLauncherPreferences()
{
    hal::Path path = hal::Path::Join(m_launcherBase, kLauncherFolder);
    path.Append(kPreferencesFile);
    hal::File file(path);
    if (!file.Open(hal::File::kReadOnly | hal::File::kBinary))
        return;
    while (std::optional<std::string> line = file.ReadLine()) {
        if (line->empty())
            break;
        const std::size_t equals = line->find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line->substr(0, equals);
        const std::string value = line->substr(equals + 1);
        std::string* folder = key == "cache_folder" ? &m_cacheFolder : key == "user_folder" ? &m_userFolder : nullptr;
        if (!folder)
            continue;
        if (std::optional<std::string> accepted = AcceptableFolder(value))
            *folder = std::move(*accepted);
    }
}

void InstanceFiles::PrepareFolders()
{
    if (m_cacheFolder.empty() || hal::FileSystem::Exists(m_cacheFolder))
        return;
    CreatePrivateFolders(m_cacheFolder);
}

void InstanceFiles::EnsureFolders()
{
    if (m_foldersEnsured)
        return;
    GetFolders();
    // The launcher's files stay in the common folder whatever the cache folder is.
    m_launcherBase = m_commonFolder;
    ReadLauncherPreferences();
    PrepareFolders();
    m_foldersEnsured = true;
}

std::string InstanceFiles::GetLockPath()
{
    EnsureFolders();
    hal::Path folder = hal::Path::Join(m_launcherBase, kLauncherFolder);
    CreatePrivateFolders(folder);
    return hal::Path::Join(folder.String(), kLockFile).String();
}

std::int32_t InstanceFiles::GetInstanceNumber()
{
    if (m_instanceDecided)
        return m_instanceNumber;
    m_instanceDecided = true;
    if (m_storePlatform) {
        m_instanceNumber = 0;
        return 0;
    }
    hal::File file(GetLockPath());
    if (!file.Open(hal::File::kReadWrite | hal::File::kBinary) &&
        !file.Open(hal::File::kReadWrite | hal::File::kCreate | hal::File::kTruncate | hal::File::kBinary))
        return -1;
    // Replaces (and so closes) a lock file held before.
    m_lockFile = std::move(file);
    for (std::int32_t slot = 0; slot < kLockSlots; ++slot) {
        if (TryLockFileByte(m_lockFile, slot)) {
            m_instanceNumber = slot;
            break;
        }
    }
    return m_instanceNumber;
}

bool CreatePrivateFolders(const hal::Path& path)
{
    if (path.IsEmpty())
        return false;
    std::vector<hal::Path> missing;
    for (hal::Path at = path; !at.IsEmpty() && !hal::FileSystem::Exists(at); at = hal::Path::GetParent(at))
        missing.push_back(at);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        hal::FileSystem::CreateDirectoryWithAcl(*it);
    return hal::FileSystem::IsDirectory(path);
}

}  // namespace kor
