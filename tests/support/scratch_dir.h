// A fresh temporary directory for one test, removed with everything in it at
// the end. Helpers fail with std::runtime_error, which the test reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class ScratchDir {
public:
    ScratchDir();
    // Made inside `parent` instead of $TMPDIR or /tmp (another file system).
    explicit ScratchDir(const std::string& parent);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The host path of `name` inside the directory.
    std::string path_of(std::string_view name) const;

    void write_file(std::string_view name, std::string_view bytes) const;
    // The same, then the permission bits set to `mode`.
    void write_file(std::string_view name, std::string_view bytes, unsigned mode) const;
    std::string read_file(std::string_view name) const;
    bool exists(std::string_view name) const;
    void make_directory(std::string_view name) const;
    // The directory and any missing one above it; one that exists is kept.
    void make_directories(std::string_view name) const;
    // Names in the directory (or a directory below it), sorted byte-wise.
    std::vector<std::string> list(std::string_view name = {}) const;

    // Modification time in seconds since the epoch.
    void set_mtime(std::string_view name, std::int64_t seconds) const;
    std::int64_t mtime(std::string_view name) const;

    // Permission bits.
    void set_mode(std::string_view name, unsigned mode) const;
    unsigned mode(std::string_view name) const;
    // Owner write permission off (DOS read-only) or on.
    void make_read_only(std::string_view name) const;
    void make_writable(std::string_view name) const;

private:
    std::string path_;
};

}  // namespace support
