/*
 * Mounts a small file system inside a scratch directory for one test and unmounts it afterwards.
 * The constructor checks for root and the tools, then loop-mounts a fresh ext4 image or mirrors a
 * sibling directory through bindfs. A failed step records its reason and returns early, leaving an
 * object the test can ask why it must skip.
 */
#include "tests/support/test_disks.h"

#include <unistd.h>

#include <filesystem>

#include "tests/support/process.h"

namespace support {

std::string find_tool(const std::string& name) {
    for (const char* directory : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::string path = std::string(directory) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

TestDisk::TestDisk(Kind kind) {
    if (::geteuid() != 0) {
        reason_ = "not running as root";
        return;
    }
    const std::string mount = find_tool("mount");
    if (mount.empty() || find_tool("umount").empty()) {
        reason_ = "mount or umount missing";
        return;
    }
    holder_.make_directory("mnt");
    if (kind == Kind::coarse_stamps) {
        const std::string make = find_tool("mkfs.ext4");
        if (make.empty()) {
            reason_ = "mkfs.ext4 missing";
            return;
        }
        const std::string image = holder_.path_of("disk.img");
        holder_.write_file("disk.img", "");
        // Grows the empty file to 32 << 20 = 33554432 bytes (32 MiB); mkfs.ext4 is given no size,
        // so this length sets that of the file system.
        std::filesystem::resize_file(image, 32 << 20);
        // 128-byte inodes hold time stamps in whole seconds, and no birth
        // time.
        const auto made = run_program(make, {"-q", "-F", "-I", "128", image});
        if (made.exit_code != 0) {
            reason_ = "mkfs.ext4 failed: " + made.err;
            return;
        }
        const auto mounted = run_program(mount, {"-t", "ext4", "-o", "loop", image, path()});
        if (mounted.exit_code != 0) {
            reason_ = "cannot mount a loop device here: " + mounted.err;
            return;
        }
    } else {
        const std::string bindfs = find_tool("bindfs");
        if (bindfs.empty()) {
            reason_ = "bindfs missing";
            return;
        }
        holder_.make_directory("under");
        const auto mounted = run_program(bindfs, {holder_.path_of("under"), path()});
        if (mounted.exit_code != 0) {
            reason_ = "cannot mount bindfs here: " + mounted.err;
            return;
        }
    }
    // Reached only after a successful mount; the destructor unmounts nothing unless this is set.
    mounted_ = true;
}

// The body runs before holder_ is destroyed, so the unmount comes before the scratch directory is
// removed.
TestDisk::~TestDisk() {
    // Detached at least, should something still hold it.
    if (mounted_ && run_program(find_tool("umount"), {path()}).exit_code != 0) {
        run_program(find_tool("umount"), {"-l", path()});
    }
}

}  // namespace support
