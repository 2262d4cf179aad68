// The contract of every volume (volume_contract.h) on the volume of the
// host's own folders, on a scratch folder in the host's temporary
// directory: the one folder volume over the POSIX host, or over the Windows
// host's Win32 calls (under Wine in the cross build). What another program
// does there is done with the C++ library's own file calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "volume/volume_contract.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/host_windows.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "host/host.h"
#include "volume/host_directory_volume.h"

namespace dos::contract {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// The host's volume of folders.
struct HostVolume {
    std::unique_ptr<Host> host = make_windows_host();
    std::unique_ptr<Volume> volume = std::make_unique<HostDirectoryVolume>(*host);
};
// A link needs a privilege that a Windows user may lack: not tried.
constexpr bool host_links = false;
// The temporary a run of the process `pid` makes for `target`.
std::string temporary_of(const std::string& target, unsigned long pid) {
    return "." + target + ";" + std::to_string(pid) + "-0";
}
// The number of a process that has certainly ended.
unsigned long ended_process() {
    std::wstring command = L"cmd.exe /c exit";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return 0;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}
unsigned long this_process() { return GetCurrentProcessId(); }
// The host hides its temporaries, and takes for one only a hidden file.
void hide(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN)) {
        throw std::runtime_error(path.string() + " was not hidden");
    }
}
#else
struct HostVolume {
    std::unique_ptr<Host> host = make_posix_host();
    std::unique_ptr<Volume> volume = std::make_unique<HostDirectoryVolume>(*host);
};
constexpr bool host_links = true;
std::string temporary_of(const std::string& target, unsigned long pid) {
    return "." + target + "?" + std::to_string(pid) + "-0";
}
unsigned long ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 0;
    return static_cast<unsigned long>(child);
}
unsigned long this_process() { return static_cast<unsigned long>(::getpid()); }
// A name that starts with '.' is hidden already.
void hide(const fs::path&) {}
#endif

class FolderKind {
public:
    static constexpr bool case_kept = true;
    static constexpr bool sorted_searches = true;
    static constexpr bool links = host_links;
    static constexpr bool named_temporaries = true;
    static constexpr bool changes_meanwhile = true;
    static constexpr bool own_space = false;
    static constexpr const char* label = nullptr;
    static constexpr const char* drift_close_keeps_replacement = nullptr;
    static constexpr const char* drift_create_empties_taken_name = nullptr;

    FolderKind() {
        static unsigned made = 0;
        root_ = fs::temp_directory_path() / ("contract-" + std::to_string(this_process()) + "-" + std::to_string(made++));
        fs::create_directory(root_);
    }
    ~FolderKind() {
        host_.reset();
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow,
                            ignored);
        }
        fs::remove_all(root_, ignored);
    }
    FolderKind(const FolderKind&) = delete;
    FolderKind& operator=(const FolderKind&) = delete;

    Volume& volume() { return *host_->volume; }
    VolumeDirectory directory(const std::vector<std::string>& names) const {
        VolumeDirectory directory{names, root_.generic_string()};
        for (const std::string& name : names) directory.path += "/" + name;
        return directory;
    }

    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream file(root_ / name, std::ios::binary | std::ios::trunc);
        file << bytes;
        if (!file.flush()) throw std::runtime_error(name + " was not written");
    }
    void erase(const std::string& name) const { fs::remove(root_ / name); }
    void make_directory(const std::string& name) const { fs::create_directory(root_ / name); }
    void make_read_only(const std::string& name) const {
        fs::permissions(root_ / name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    void link(const std::string& name, const std::string& target) const { fs::create_symlink(target, root_ / name); }
    bool is_link(const std::string& name) const { return fs::is_symlink(root_ / name); }
    // A temporary as a run makes it for `target`: of a run that has ended,
    // or of this one.
    std::string stale_temporary(const std::string& target, bool ended) const {
        const unsigned long pid = ended ? ended_process() : this_process();
        if (pid == 0) throw std::runtime_error("no ended process");
        const std::string name = temporary_of(target, pid);
        put(name, "left by a run");
        hide(root_ / name);
        return name;
    }
    std::vector<std::string> held_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
        return sorted(names);
    }
    void reopen() {
        host_.reset();
        host_ = std::make_unique<HostVolume>();
    }

private:
    fs::path root_;
    std::unique_ptr<HostVolume> host_ = std::make_unique<HostVolume>();
};

INSTANTIATE_TYPED_TEST_SUITE_P(HostFolders, VolumeContract, ::testing::Types<FolderKind>);

}  // namespace
}  // namespace dos::contract
