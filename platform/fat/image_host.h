// The host face of an image drive: the host primitives on host paths (the
// image's own path followed by the 8.3 names below its root), served by the
// image's core. It stands until the machine reaches image drives through
// FatVolume; then it goes whole (this file and image_host.cpp, and
// make_image_host / open_image_file with ImageDrive in fat_image.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fat/fat_image.h"
#include "fat/image_core.h"
#include "host/host.h"

namespace dos::fat {

// Answers host calls from an image by handing them to an owned ImageCore. Calls that name a path
// work on the part below root_: below_root cuts it out and locate passes it to the core's walk.
// Calls on an open file go to the core with their descriptor unchanged, so that number means
// something to this core and is no kernel descriptor to use elsewhere.
class ImageHost : public ImageDrive {
public:
    // The core must not be null, because the forwarding methods dereference it without a check. It
    // is moved in, so the caller's pointer is empty afterwards.
    ImageHost(std::unique_ptr<ImageCore> core, std::string root, std::uint64_t device)
        : core_(std::move(core)), root_(std::move(root)), device_(device) {}

    int list_directory(const std::string& dir, std::vector<std::string>& names) override;
    int scan_directory(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                       std::vector<HostEntry>& entries) override;
    int status(const std::string& path, HostStat& out) override;
    int volume_label(const std::string& root, std::string& label) override;

    int open_read(const std::string& path, int& fd) override;
    int open_write(const std::string& path, bool truncate, int& fd) override;
    int open_new(const std::string& path, int& fd) override;
    int open_unnamed(const std::string& dir, int& fd) override;
    int open_unnamed_for(const std::string& dir, std::string_view name, int& fd) override;
    int link_unnamed(int fd, const std::string& path) override;
    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override {
        return core_->read(fd, buffer, n, got);
    }
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        return core_->read_at(fd, buffer, n, offset, got);
    }
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override {
        return core_->write(fd, buffer, n, put);
    }
    // Mind the order: the descriptor copied from comes first and the image's own descriptor
    // second, and both are plain ints, so the compiler would not notice a swap.
    int copy_from_host_file(int source, int fd, std::size_t n, std::size_t& moved) override {
        return core_->copy_from_host_file(source, fd, n, moved);
    }
    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override {
        return core_->seek(fd, offset, whence, position);
    }
    int sync(int fd) override { return core_->sync(fd); }
    int close(int fd) override { return core_->close(fd); }
    int set_mtime(int fd, std::int64_t seconds) override;
    // Takes packed DOS words and passes them on without conversion, while set_mtime takes seconds.
    // For example, 9 September 1999 is 0x2729 and 09:09:08 is 0x4924, since DOS counts seconds in
    // twos.
    int set_dos_time(int fd, std::uint16_t date, std::uint16_t time) override {
        return core_->set_dos_time(fd, date, time);
    }
    int file_status(int fd, HostStat& out) override;

    bool keeps_dos_order(const std::string&) override { return true; }
    bool lists_every_name(const std::string&) override { return false; }
    bool finds_case_blind(const std::string&) override { return true; }
    int space(const std::string& path, HostSpace& out) override;
    int is_symbolic_link(const std::string& path, bool& link) override;
    int real_path(const std::string& path, std::string& out) override;
    std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) override;
    int unlink(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int set_mode(const std::string& path, std::uint32_t mode) override;
    // The directory is ignored: the whole core is flushed, whichever path is given.
    int sync_directory(const std::string&) override { return core_->flush(); }

private:
    // Returns a view and not a copy, so the result must not be kept longer than the characters it
    // points to. locate uses it within a single call, while the path is still alive.
    std::string_view below_root(const std::string& path) const;
    int locate(const std::string& path, Place& place) { return core_->walk(below_root(path), place); }
    int place_for_name(const std::string& path, std::uint32_t& dir_key, ShortName& key);
    int locate_parent(const std::string& path, std::uint32_t& key, std::string& name);
    // key_out is optional: callers that need only the directory leave it null.
    int open_directory(const std::string& path, Directory*& d, std::uint32_t* key_out = nullptr);
    void fill_status(const Directory* d, std::size_t index, const DirectoryEntry& entry, HostStat& out);
    void root_status(HostStat& out);

    std::unique_ptr<ImageCore> core_;
    std::string root_;
    std::uint64_t device_;
};

}  // namespace dos::fat
