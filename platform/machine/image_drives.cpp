// Routes each host primitive to the host that serves the path or descriptor:
// an image drive's paths begin with the image's path, and its descriptors
// lie in a range of their own far above any the kernel hands out. An image
// is opened and locked when a path of its drive is first asked about, so a
// program that never uses the drive leaves the image to whoever holds it.
#include "machine/image_drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "fat/fat_image.h"
#include "machine/machine.h"

namespace dos {
namespace {

constexpr int first_image_fd = 1 << 24;
constexpr int image_fd_shift = 20;

// The one-line message about the drive map entry of an image.
std::string entry_problem(char letter, const std::string& root, const std::string& why) {
    return std::string("DOS_DRIVES: entry \"") + letter + "=" + root + "\" " + why;
}

class DriveHost : public Host {
public:
    DriveHost(std::unique_ptr<Host> directories, bool kernel_copy)
        : directories_(std::move(directories)), kernel_copy_(kernel_copy) {}

    // An image checked already, to be opened at the first use of its drive.
    void add_image(char letter, std::string root) { images_.push_back({letter, std::move(root), nullptr}); }
    static int first_fd(std::size_t image) { return first_image_fd + (static_cast<int>(image) << image_fd_shift); }

    int list_directory(const std::string& dir, std::vector<std::string>& names) override {
        return by_path(dir).list_directory(dir, names);
    }
    int scan_directory(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                       std::vector<HostEntry>& entries) override {
        return by_path(dir).scan_directory(dir, wanted, entries);
    }
    int status(const std::string& path, HostStat& out) override { return by_path(path).status(path, out); }
    int open_read(const std::string& path, int& fd) override { return by_path(path).open_read(path, fd); }
    int open_write(const std::string& path, bool truncate, int& fd) override {
        return by_path(path).open_write(path, truncate, fd);
    }
    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override {
        return by_fd(fd).read(fd, buffer, n, got);
    }
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        return by_fd(fd).read_at(fd, buffer, n, offset, got);
    }
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override {
        return by_fd(fd).write(fd, buffer, n, put);
    }
    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override {
        return by_fd(fd).seek(fd, offset, whence, position);
    }
    // The kernel's copy between two files of the same host, and from a
    // host file into an image (whose host puts the bytes in its clusters);
    // from an image the caller moves the bytes itself.
    int copy_range(int from, int to, std::size_t n, std::size_t& moved) override {
        Host& host = by_fd(from);
        if (&host == &by_fd(to)) return host.copy_range(from, to, n, moved);
        if (&host == directories_.get() && kernel_copy_) {
            if (fat::ImageDrive* image = image_of(to)) return image->copy_from_host_file(from, to, n, moved);
        }
        moved = 0;
        return ENOSYS;
    }
    int sync(int fd) override { return by_fd(fd).sync(fd); }
    int close(int fd) override { return by_fd(fd).close(fd); }
    int unlink(const std::string& path) override { return by_path(path).unlink(path); }
    int rename(const std::string& from, const std::string& to) override {
        Host& host = by_path(from);
        if (&host != &by_path(to)) return EXDEV;
        return host.rename(from, to);
    }
    int set_mode(const std::string& path, std::uint32_t mode) override { return by_path(path).set_mode(path, mode); }
    int set_mtime(int fd, std::int64_t seconds) override { return by_fd(fd).set_mtime(fd, seconds); }
    int file_status(int fd, HostStat& out) override { return by_fd(fd).file_status(fd, out); }
    int space(const std::string& path, HostSpace& out) override { return by_path(path).space(path, out); }
    int sync_directory(const std::string& dir) override { return by_path(dir).sync_directory(dir); }
    int is_symbolic_link(const std::string& path, bool& link) override {
        return by_path(path).is_symbolic_link(path, link);
    }
    int open_new(const std::string& path, int& fd) override { return by_path(path).open_new(path, fd); }
    int real_path(const std::string& path, std::string& out) override { return by_path(path).real_path(path, out); }
    std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) override {
        return by_path(directory).temporary_name(directory, target, number);
    }
    bool keeps_dos_order(const std::string& dir) override { return by_path(dir).keeps_dos_order(dir); }
    bool lists_every_name(const std::string& dir) override { return by_path(dir).lists_every_name(dir); }
    int volume_label(const std::string& root, std::string& label) override {
        return by_path(root).volume_label(root, label);
    }
    int set_dos_time(int fd, std::uint16_t date, std::uint16_t time) override {
        return by_fd(fd).set_dos_time(fd, date, time);
    }

    int open_unnamed(const std::string& directory, int& fd) override {
        return by_path(directory).open_unnamed(directory, fd);
    }
    int open_unnamed_for(const std::string& directory, std::string_view name, int& fd) override {
        return by_path(directory).open_unnamed_for(directory, name, fd);
    }
    int link_unnamed(int fd, const std::string& path) override {
        Host& host = by_fd(fd);
        if (&host != &by_path(path)) return EXDEV;
        return host.link_unnamed(fd, path);
    }
    int start_write_back(int fd) override { return by_fd(fd).start_write_back(fd); }
    int rename_no_replace(const std::string& from, const std::string& to) override {
        Host& host = by_path(from);
        if (&host != &by_path(to)) return EXDEV;
        return host.rename_no_replace(from, to);
    }
    int rename_exchange(const std::string& a, const std::string& b) override {
        Host& host = by_path(a);
        if (&host != &by_path(b)) return EXDEV;
        return host.rename_exchange(a, b);
    }
    int take_owner_and_mode(int fd, const HostStat& like) override { return by_fd(fd).take_owner_and_mode(fd, like); }
    // Only the directories' host watches: an image is this program's alone
    // while it holds it, and its host finds names without regard to case.
    int watch_names(const std::string& dir, std::uint64_t& watch) override {
        return by_path(dir).watch_names(dir, watch);
    }
    void unwatch_names(std::uint64_t watch) override { directories_->unwatch_names(watch); }
    int name_changes(std::vector<NameChange>& changes) override { return directories_->name_changes(changes); }
    bool stale_temporary(const std::string& dir, std::string_view name) override {
        return by_path(dir).stale_temporary(dir, name);
    }
    bool finds_case_blind(const std::string& dir) override { return by_path(dir).finds_case_blind(dir); }

private:
    struct Image {
        char letter;
        std::string root;
        std::unique_ptr<fat::ImageDrive> host;  // null until the drive is first used
    };

    Host& by_path(const std::string& path) {
        for (std::size_t index = 0; index < images_.size(); ++index) {
            const std::string& root = images_[index].root;
            if (path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/')) {
                return opened(index);
            }
        }
        return *directories_;
    }

    // The image open and locked; when it cannot be (another program holds
    // it, or it is no sound image any more) the program cannot go on.
    fat::ImageDrive& opened(std::size_t index) {
        Image& image = images_[index];
        if (!image.host) {
            // A device number no host file system gives, one per image.
            const std::uint64_t device = (std::uint64_t{0xFA7} << 48) + index;
            std::string why;
            image.host = fat::open_image_file(image.root, device, first_fd(index), why);
            if (!image.host) throw SetupFailure(entry_problem(image.letter, image.root, why));
        }
        return *image.host;
    }

    fat::ImageDrive* image_of(int fd) {
        if (fd >= first_image_fd) {
            auto index = static_cast<std::size_t>((fd - first_image_fd) >> image_fd_shift);
            if (index < images_.size()) return images_[index].host.get();
        }
        return nullptr;
    }

    Host& by_fd(int fd) {
        fat::ImageDrive* image = image_of(fd);
        return image != nullptr ? *image : *directories_;
    }

    std::unique_ptr<Host> directories_;
    bool kernel_copy_;
    std::vector<Image> images_;
};

}  // namespace

std::unique_ptr<Host> make_drive_host(const std::map<char, std::string>& drives, std::string& problem,
                                      const ShortMemory& memory) {
    std::unique_ptr<DriveHost> router;
    // The letter that each image file (device and inode) is mapped to.
    std::map<std::pair<dev_t, ino_t>, char> letters;
    for (const auto& [letter, root] : drives) {
        struct stat info;
        if (::stat(root.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Checked now, so that a file that is no FAT image ends the program
        // before the tool starts; opened and locked later, when used.
        if (std::string why = fat::check_image_file(root); !why.empty()) {
            problem = entry_problem(letter, root, why);
            return nullptr;
        }
        // A disk is in one drive at a time: two letters on one image file are
        // taken for a slip in the map (two images meant), not served, where
        // a copy from one letter to the other would quietly do nothing.
        const auto [first, added] = letters.emplace(std::pair{info.st_dev, info.st_ino}, letter);
        if (!added) {
            problem = std::string("DOS_DRIVES: entries \"") + first->second + "=" + drives.at(first->second) +
                      "\" and \"" + letter + "=" + root + "\" map one disk image to two drives";
            return nullptr;
        }
        if (!router) router = std::make_unique<DriveHost>(make_posix_host(memory), !copy_fallback_asked("1"));
        router->add_image(letter, root);
    }
    if (!router) return make_posix_host(memory);
    return router;
}

}  // namespace dos
