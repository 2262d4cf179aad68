/*
 * Makes a fresh temporary directory for a test and deletes it, with all it holds, when the object
 * goes away. The other methods take a name relative to that directory, turn it into a full path
 * through path_of, and work on the file system directly, so the only state they share is path_.
 * Failed system calls become std::runtime_error carrying the call, the path and the errno text,
 * while the destructor swallows its errors.
 */
#include "tests/support/scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace support {

namespace {

// Reads errno, so it must come straight after the call that failed.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

namespace {

// An empty TMPDIR counts as unset; otherwise the directory would be made under the root.
std::string temporary_parent() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace

ScratchDir::ScratchDir() : ScratchDir(temporary_parent()) {}

ScratchDir::ScratchDir(const std::string& parent) {
    std::string pattern = parent + "/dostools-XXXXXX";
    // mkdtemp replaces the six X characters in place, so afterwards pattern holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp", pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Directories a test made unwritable must not stop the clean-up.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator enters a directory only on the next increment, so the permissions added
        // here already apply when it descends. Symbolic links are passed over because permissions
        // follows them and could change a directory outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

// An empty name means the scratch directory itself, so list("") shows its top level.
std::string ScratchDir::path_of(std::string_view name) const {
    if (name.empty()) return path_;
    return path_ + "/" + std::string(name);
}

void ScratchDir::write_file(std::string_view name, std::string_view bytes) const {
    const std::string path = path_of(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) fail("open", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from done until all are
        // written.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            fail("write", path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) fail("close", path);
}

void ScratchDir::write_file(std::string_view name, std::string_view bytes, unsigned mode) const {
    write_file(name, bytes);
    // The mode is set after the writing, so a read-only mode does not block it, and by chmod,
    // which the umask does not reduce.
    set_mode(name, mode);
}

std::string ScratchDir::read_file(std::string_view name) const {
    const std::string path = path_of(name);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) fail("open", path);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            fail("read", path);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool ScratchDir::exists(std::string_view name) const {
    struct stat status {};
    // lstat does not follow links, so a dangling symbolic link exists too.
    return ::lstat(path_of(name).c_str(), &status) == 0;
}

void ScratchDir::make_directory(std::string_view name) const {
    const std::string path = path_of(name);
    if (::mkdir(path.c_str(), 0777) != 0) fail("mkdir", path);
}

void ScratchDir::make_directories(std::string_view name) const {
    const std::string path = path_of(name);
    std::error_code failure;
    std::filesystem::create_directories(path, failure);
    // create_directories reports through failure rather than errno, so fail is not used;
    // directories already there are no error.
    if (failure) throw std::runtime_error("mkdir " + path + ": " + failure.message());
}

std::vector<std::string> ScratchDir::list(std::string_view name) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_of(name)))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchDir::set_mtime(std::string_view name, std::int64_t seconds) const {
    const std::string path = path_of(name);
    // The first entry is the access time, left alone by UTIME_OMIT; the second sets the
    // modification time to whole seconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) fail("utimensat", path);
}

std::int64_t ScratchDir::mtime(std::string_view name) const {
    const std::string path = path_of(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) fail("stat", path);
    return status.st_mtime;
}

void ScratchDir::set_mode(std::string_view name, unsigned mode) const {
    const std::string path = path_of(name);
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) fail("chmod", path);
}

unsigned ScratchDir::mode(std::string_view name) const {
    const std::string path = path_of(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) fail("stat", path);
    // The mask drops the file type bits: 0100644 gives 0644.
    return status.st_mode & 07777;
}

// Clears the write bits of owner, group and others: 0664 becomes 0444.
void ScratchDir::make_read_only(std::string_view name) const { set_mode(name, mode(name) & ~0222u); }

// Gives write permission back to the owner alone, so 0664 made read-only returns as 0644.
void ScratchDir::make_writable(std::string_view name) const { set_mode(name, mode(name) | 0200u); }

}  // namespace support
