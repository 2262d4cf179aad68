// The store of an image held in memory (tests, the fuzz targets).
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "fat/fat_image.h"

namespace dos::fat {

namespace {

// Keeps a whole image in a vector and serves reads and writes at byte offsets, returning 0 or EIO.
// The two factory functions below choose its kind: a limit of 0 fixes the size, any other lets
// writes extend it up to that many bytes.
class MemoryStore : public Store {
public:
    explicit MemoryStore(std::vector<std::uint8_t> bytes, std::size_t limit = 0)
        : bytes_(std::move(bytes)), limit_(limit) {}
    std::uint64_t size() const override { return bytes_.size(); }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override {
        // Subtracting after the first test keeps a huge offset or n from wrapping around.
        if (offset > bytes_.size() || n > bytes_.size() - offset) return EIO;
        if (n != 0) std::memcpy(buffer, bytes_.data() + offset, n);
        return 0;
    }
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        // A growing store takes writes past its end, as a file does.
        if (limit_ != 0 && offset <= limit_ && n <= limit_ - offset && offset + n > bytes_.size()) {
            // Any gap is filled with zeros: writing 4 bytes at 20 into a 10-byte store makes it 24
            // long, with 10 to 19 zero.
            bytes_.resize(static_cast<std::size_t>(offset + n));
        }
        // Refuses a write that growth did not make room for, before any byte changes.
        if (offset > bytes_.size() || n > bytes_.size() - offset) return EIO;
        if (n != 0) std::memcpy(bytes_.data() + offset, buffer, n);
        return 0;
    }
    int flush() override { return 0; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t limit_;
};

}  // namespace

std::unique_ptr<Store> memory_store(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemoryStore>(std::move(bytes));
}

std::unique_ptr<Store> growing_memory_store(std::vector<std::uint8_t> bytes, std::size_t limit) {
    return std::make_unique<MemoryStore>(std::move(bytes), limit);
}

}  // namespace dos::fat
