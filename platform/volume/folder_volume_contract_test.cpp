// The contract of every volume (volume_contract.h) on the volume of the
// host's own folders, on a scratch folder in the host's temporary
// directory: the one folder volume over the POSIX host, or over the Windows
// host's Win32 calls (under Wine in the cross build). What another program
// does there is done with the C++ library's own file calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
#include "host/process_ids.h"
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
// The proof of a process that has certainly ended: its id and creation
// time (an id of 0 where none could be made).
ProcessProof ended_process() {
    ProcessProof proof = current_process_proof();
    proof.id = 0;
    std::wstring command = L"cmd.exe /c exit";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return proof;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    FILETIME created{}, ended{}, kernel{}, user{};
    if (GetProcessTimes(process.hProcess, &created, &ended, &kernel, &user)) {
        proof.id = process.dwProcessId;
        proof.start = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return proof;
}
unsigned long this_process() { return GetCurrentProcessId(); }
// The host hides its temporaries, and takes for one only a hidden file.
void hide(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN)) {
        throw std::runtime_error(path.string() + " was not hidden");
    }
}
#else
struct HostVolume {
    std::unique_ptr<Host> host = make_posix_host();
    std::unique_ptr<Volume> volume = std::make_unique<HostDirectoryVolume>(*host);
};
constexpr bool host_links = true;
// The proof of a process that has certainly ended: its id and its start
// time, read while it is a zombie (an id of 0 where none could be made).
ProcessProof ended_process() {
    ProcessProof proof = current_process_proof();
    proof.id = 0;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child < 0) return proof;
    // Field 22 of /proc/PID/stat, counted from the name's closing parenthesis.
    std::ifstream in("/proc/" + std::to_string(child) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')');
    for (int field = 2; field < 22 && at != std::string::npos; ++field) at = text.find(' ', at + 1);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || at == std::string::npos) return proof;
    proof.id = static_cast<std::uint64_t>(child);
    proof.start = std::strtoull(text.c_str() + at + 1, nullptr, 10);
    return proof;
}
unsigned long this_process() { return static_cast<unsigned long>(::getpid()); }
// A name that starts with '.' is hidden already.
void hide(const fs::path&) {}
#endif

// The name a temporary of `target` made by the process `proof` has.
std::string temporary_of(const std::string& target, const ProcessProof& proof) {
    return "." + target + "~dos-" + proof.boot + "-" + std::to_string(proof.id_space) + "-" + std::to_string(proof.id) +
           "-" + std::to_string(proof.start) + "-" + proof.host + "-0";
}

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
        root_ =
            fs::temp_directory_path() / ("contract-" + std::to_string(this_process()) + "-" + std::to_string(made++));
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
        const ProcessProof proof = ended ? ended_process() : current_process_proof();
        if (proof.id == 0) throw std::runtime_error("no ended process");
        const std::string name = temporary_of(target, proof);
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
