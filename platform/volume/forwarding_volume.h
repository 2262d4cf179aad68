// A volume that passes every call to another volume unchanged: the base of
// the wrappers (the faulty volume of the tests), which override only the
// calls they change. A wrapper that wrote out each call itself would, for a
// call added later and forgotten, silently answer with Volume's default (no
// copy between volumes, no host descriptor) instead of the wrapped volume's
// answer.
#pragma once

#include <type_traits>

#include "volume/volume.h"

namespace dos {

// Written once over `Calls`, so that the compiler can check it over
// VolumeCalls, where every call is pure: a call not passed on here leaves
// that check abstract and stops the build (below). The wrappers use it over
// Volume.
template <class Calls>
class BasicForwardingVolume : public Calls {
public:
    explicit BasicForwardingVolume(Volume& inner) : inner_(inner) {}

    std::optional<VolumeEntry> find(const VolumeDirectory& directory, std::string_view name) override {
        return inner_.find(directory, name);
    }
    ErrorCode find_exact(const VolumeDirectory& directory, std::string_view name, VolumeEntry& out) override {
        return inner_.find_exact(directory, name, out);
    }
    ErrorCode directory_entry(const VolumeDirectory& directory, VolumeEntry& out) override {
        return inner_.directory_entry(directory, out);
    }
    ErrorCode search(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                     Listing& out) override {
        return inner_.search(directory, pattern, mask, out);
    }

    ErrorCode open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) override {
        return inner_.open(directory, entry, file);
    }
    ErrorCode open_found(const VolumeDirectory& directory, std::string_view name, const FileIdentity& identity,
                         VolumeFile& file, std::uint64_t& size) override {
        return inner_.open_found(directory, name, identity, file, size);
    }
    ErrorCode create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                     VolumeFile& file) override {
        return inner_.create(directory, name, existing, file);
    }
    ErrorCode create_working_copy(const VolumeDirectory& directory, std::string_view name, VolumeFile& file) override {
        return inner_.create_working_copy(directory, name, file);
    }
    ErrorCode create_replacement(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* judged,
                                 VolumeFile& file) override {
        return inner_.create_replacement(directory, name, judged, file);
    }
    ErrorCode commit_replacement(VolumeFile file) override { return inner_.commit_replacement(file); }
    ErrorCode flush_names() override { return inner_.flush_names(); }
    ErrorCode discard_replacement(VolumeFile file) override { return inner_.discard_replacement(file); }
    bool is_replacement(VolumeFile file) override { return inner_.is_replacement(file); }
    ErrorCode remove(const VolumeDirectory& directory, const VolumeEntry& entry) override {
        return inner_.remove(directory, entry);
    }
    ErrorCode rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                     std::string_view name) override {
        return inner_.rename(from, entry, to, name);
    }
    ErrorCode replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                           const VolumeDirectory& original_directory, const VolumeEntry& original) override {
        return inner_.replace_file(copy_directory, copy, original_directory, original);
    }
    ErrorCode set_file_time(VolumeFile file, PackedDate date, PackedTime time) override {
        return inner_.set_file_time(file, date, time);
    }
    ErrorCode file_identity(VolumeFile file, FileIdentity& identity) override {
        return inner_.file_identity(file, identity);
    }
    ErrorCode file_entry(VolumeFile file, VolumeEntry& out) override { return inner_.file_entry(file, out); }
    ErrorCode hold(VolumeFile file) override { return inner_.hold(file); }

    int read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) override {
        return inner_.read(file, buffer, n, got);
    }
    int read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        return inner_.read_at(file, buffer, n, offset, got);
    }
    int write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) override {
        return inner_.write(file, buffer, n, put);
    }
    int seek(VolumeFile file, std::int64_t offset, int whence, std::uint64_t& position) override {
        return inner_.seek(file, offset, whence, position);
    }
    int sync(VolumeFile file) override { return inner_.sync(file); }
    int start_write_back(VolumeFile file) override { return inner_.start_write_back(file); }
    int close(VolumeFile file) override { return inner_.close(file); }
    int copy_range(VolumeFile from, VolumeFile to, std::size_t n, std::size_t& moved) override {
        return inner_.copy_range(from, to, n, moved);
    }
    // `from` as given: the wrapped volume asks the source volume (perhaps
    // this wrapper, or another) for what it needs of it.
    int copy_in(Volume& from, VolumeFile source, VolumeFile to, std::size_t n, std::size_t& moved) override {
        return inner_.copy_in(from, source, to, n, moved);
    }
    int host_descriptor(VolumeFile file) override { return inner_.host_descriptor(file); }

    ErrorCode label(const std::string& root, std::string& out, bool& kept) override {
        return inner_.label(root, out, kept);
    }
    ErrorCode space(const std::string& root, DiskSpace& out) override { return inner_.space(root, out); }

protected:
    // The wrapped volume, for the calls a wrapper changes.
    Volume& inner() const { return inner_; }

private:
    Volume& inner_;
};

static_assert(!std::is_abstract_v<BasicForwardingVolume<VolumeCalls>>,
              "BasicForwardingVolume must pass on every call of VolumeCalls");

using ForwardingVolume = BasicForwardingVolume<Volume>;

}  // namespace dos
