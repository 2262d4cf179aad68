// The stores an image's bytes are read from and written to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fat/fat_image.h"

namespace dos::fat {

// An image file open as a kernel descriptor. The store owns the descriptor,
// and with it the image's lock: both go when the store does.
class FileStore : public Store {
public:
    FileStore(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileStore() override;
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    std::uint64_t size() const override { return size_; }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override;
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override;
    int flush() override;
    int copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) override;

private:
    int fd_;
    std::uint64_t size_;
};

// What an image file is opened for: to look at its first sectors (read
// only, no lock, so that a program holding it is not disturbed), or to
// mount it for the rest of the run (for writing where the file may be
// written, and locked exclusively).
enum class StoreUse { look, mount };

// The image file at `path` as a store; `writable` says whether it may be
// written (never so to look). Null with `problem` on failure.
std::unique_ptr<FileStore> open_file_store(const std::string& path, StoreUse use, bool& writable,
                                           std::string& problem);

}  // namespace dos::fat
