// A FAT disk image as a volume: the image's core answering in DOS terms.
// Entries carry their own attributes, packed dates and 8.3 names, a search
// lists a directory in its own order, and a replacement takes its entry's
// slot at once and its name (or the judged file's clusters) only when
// committed, without a temporary name ever standing in the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fat/image_core.h"
#include "volume/volume.h"

namespace dos::fat {

class FatVolume : public Volume {
public:
    // `volume_number` is the device half of every identity the volume gives
    // (one no host file system gives); `kernel_copy` false makes copy_in
    // answer ENOSYS, so that the caller moves the bytes itself.
    FatVolume(std::unique_ptr<ImageCore> core, std::uint64_t volume_number, bool kernel_copy)
        : core_(std::move(core)), volume_(volume_number), kernel_copy_(kernel_copy) {}

    std::optional<VolumeEntry> find(const VolumeDirectory& directory, std::string_view name) override;
    ErrorCode find_exact(const VolumeDirectory& directory, std::string_view name, VolumeEntry& out) override;
    ErrorCode directory_entry(const VolumeDirectory& directory, VolumeEntry& out) override;
    ErrorCode search(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                     Listing& out) override;

    ErrorCode open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) override;
    ErrorCode open_found(const VolumeDirectory& directory, std::string_view name, const FileIdentity& identity,
                         VolumeFile& file, std::uint64_t& size) override;
    ErrorCode create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                     VolumeFile& file) override;
    ErrorCode create_working_copy(const VolumeDirectory& directory, std::string_view name, VolumeFile& file) override;
    ErrorCode create_replacement(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* judged,
                                 VolumeFile& file) override;
    ErrorCode commit_replacement(VolumeFile file) override;
    ErrorCode flush_names() override { return core_->flush() == 0 ? error::none : error::write_fault; }
    ErrorCode discard_replacement(VolumeFile file) override;
    bool is_replacement(VolumeFile file) override { return replacements_.count(file) != 0; }
    ErrorCode remove(const VolumeDirectory& directory, const VolumeEntry& entry) override;
    ErrorCode rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                     std::string_view name) override;
    ErrorCode replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                           const VolumeDirectory& original_directory, const VolumeEntry& original) override;
    ErrorCode set_file_time(VolumeFile file, PackedDate date, PackedTime time) override;
    ErrorCode file_identity(VolumeFile file, FileIdentity& identity) override;

    int read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) override {
        return core_->read(file, buffer, n, got);
    }
    int read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        return core_->read_at(file, buffer, n, offset, got);
    }
    int write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) override {
        return core_->write(file, buffer, n, put);
    }
    int seek(VolumeFile file, std::int64_t offset, int whence, std::uint64_t& position) override {
        return core_->seek(file, offset, whence, position);
    }
    int sync(VolumeFile file) override { return core_->sync(file); }
    // The data goes to the image as it is written; there is nothing to start.
    int start_write_back(VolumeFile file) override { return core_->find_file(file) != nullptr ? 0 : EBADF; }
    int close(VolumeFile file) override;
    // Nothing faster than the caller's buffer between two files of an image.
    int copy_range(VolumeFile, VolumeFile, std::size_t, std::size_t& moved) override {
        moved = 0;
        return ENOSYS;
    }
    int copy_in(Volume& from, VolumeFile source, VolumeFile to, std::size_t n, std::size_t& moved) override;

    ErrorCode label(const std::string& root, std::string& out, bool& kept) override;
    ErrorCode space(const std::string& root, DiskSpace& out) override;

private:
    // A replacement's destination: its directory, its name's key, and the
    // judged file (none: the name was judged free).
    struct Replacement {
        std::uint32_t directory = 0;
        ShortName key{};
        bool judged = false;
        FileIdentity identity;
        std::uint64_t size = 0;
        std::int64_t change_stamp = 0;
    };

    int directory_key(const VolumeDirectory& directory, std::uint32_t& key);
    int locate(const VolumeDirectory& directory, std::string_view name, Place& place);
    VolumeEntry entry_of(const Directory* d, const Place& place);
    // The same, into `out`, whose name is given already.
    void fill_entry(const Directory* d, const Place& place, VolumeEntry& out);
    VolumeEntry root_entry();
    ErrorCode search_dot_name(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                              Listing& out);
    // The judged file still where it was judged, as it was: 0, 80 or 5.
    ErrorCode still_as_judged(const Replacement& replacement, std::size_t& index);

    std::unique_ptr<ImageCore> core_;
    std::uint64_t volume_;
    bool kernel_copy_;
    std::map<VolumeFile, Replacement> replacements_;
};

}  // namespace dos::fat
