// The contract of every volume (volume_contract.h) on the image's volume:
// over an image in memory, laid out here as a 1.44 MB floppy's FAT12 (on
// every host), and over an image file made by mkfs.fat, changed only by
// mtools while the volume is closed and judged by fsck.fat after each row
// (on POSIX). An image is locked by the run: what another program would do
// there is done through the volume itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fat/fat_image.h"
#include "volume/volume_contract.h"

#if !defined(_WIN32)
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"
#endif

namespace dos::contract {
namespace {

// The image's drive number: the tag the drive map gives images.
constexpr std::uint64_t image_number = (std::uint64_t{0xFA7} << 48) + 4;

// What an image kind does through its volume, as another program would.
class ImageKind {
public:
    static constexpr bool case_kept = false;
    static constexpr bool sorted_searches = false;
    static constexpr bool links = false;
    static constexpr bool named_temporaries = false;
    static constexpr bool changes_meanwhile = false;
    static constexpr bool own_space = true;
    static constexpr const char* label = "CONTRACT";
    static constexpr const char* drift_close_keeps_replacement = nullptr;
    static constexpr const char* drift_create_empties_taken_name = nullptr;

    Volume& volume() { return *volume_; }
    VolumeDirectory directory(const std::vector<std::string>& names) const {
        VolumeDirectory directory{names, "/image"};
        for (const std::string& name : names) directory.path += "/" + name;
        return directory;
    }

    void put(const std::string& name, const std::string& bytes) {
        const VolumeDirectory root = directory({});
        VolumeEntry existing;
        const bool exists = volume_->find_exact(root, name, existing) == error::none;
        VolumeFile file = -1;
        if (volume_->create(root, name, exists ? &existing : nullptr, file) != error::none) {
            throw std::runtime_error(name + " was not made");
        }
        std::size_t put = 0;
        const int written = volume_->write(file, bytes.data(), bytes.size(), put);
        if (volume_->close(file) != 0 || written != 0 || put != bytes.size()) {
            throw std::runtime_error(name + " was not written");
        }
    }
    void erase(const std::string& name) {
        VolumeEntry entry;
        if (volume_->find_exact(directory({}), name, entry) != error::none ||
            volume_->remove(directory({}), entry) != error::none) {
            throw std::runtime_error(name + " was not removed");
        }
    }
    void link(const std::string&, const std::string&) { throw std::logic_error("an image holds no links"); }
    bool is_link(const std::string&) const { return false; }
    std::string stale_temporary(const std::string&, bool) { throw std::logic_error("an image has no temporaries"); }
    std::vector<std::string> held_names() {
        Listing listing;
        if (volume_->search(directory({}), "*.*", every_entry, listing) != error::none) {
            throw std::runtime_error("the root cannot be listed");
        }
        std::vector<std::string> names;
        for (std::uint32_t at : listing.order) names.push_back(listing.entries[at].name);
        return sorted(names);
    }

protected:
    std::unique_ptr<Volume> volume_;
};

// ---------------------------------------------------------------- in memory

// A store whose bytes the test keeps, to change them while no volume is on
// them.
class SharedStore : public fat::Store {
public:
    explicit SharedStore(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return EIO;
        std::memcpy(buffer, bytes_.data() + offset, n);
        return 0;
    }
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return EIO;
        std::memcpy(bytes_.data() + offset, buffer, n);
        return 0;
    }
    int flush() override { return 0; }

private:
    std::vector<std::uint8_t>& bytes_;
};

// A 1.44 MB floppy: 512-byte sectors and clusters, one reserved sector, two
// FATs of nine sectors, a root of 224 entries; the data from sector 33.
constexpr std::size_t sector = 512, fat_at = 512, fat_bytes = 9 * sector, root_at = 19 * sector, root_entries = 224,
                      data_at = 33 * sector;

void put16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The 8.3 key of a name: eleven bytes, blanks after the name and the type.
std::array<std::uint8_t, 11> key_of(const std::string& name) {
    std::array<std::uint8_t, 11> key;
    key.fill(' ');
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot), type = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::copy(base.begin(), base.end(), key.begin());
    std::copy(type.begin(), type.end(), key.begin() + 8);
    return key;
}

class MemoryImageKind : public ImageKind {
public:
    MemoryImageKind() : bytes_(2880 * sector, 0) {
        std::uint8_t* boot = bytes_.data();
        boot[0] = 0xEB, boot[1] = 0x3C, boot[2] = 0x90;
        std::memcpy(boot + 3, "CONTRACT", 8);
        put16(boot + 11, sector);
        boot[13] = 1;  // sectors per cluster
        put16(boot + 14, 1);
        boot[16] = 2;
        put16(boot + 17, root_entries);
        put16(boot + 19, 2880);
        boot[21] = 0xF0;
        put16(boot + 22, 9);
        put16(boot + 24, 18);
        put16(boot + 26, 2);
        boot[38] = 0x29;
        std::memcpy(boot + 43, "CONTRACT   FAT12   ", 19);
        boot[510] = 0x55, boot[511] = 0xAA;
        for (std::size_t fat = fat_at; fat < root_at; fat += fat_bytes) {
            bytes_[fat] = 0xF0, bytes_[fat + 1] = 0xFF, bytes_[fat + 2] = 0xFF;
        }
        const auto label = key_of("CONTRACT");
        std::copy(label.begin(), label.end(), bytes_.begin() + root_at);
        bytes_[root_at + 11] = attribute::volume_label;
        open();
    }

    // Changes made to the bytes themselves, with no volume on them.
    void make_read_only(const std::string& name) {
        volume_.reset();
        entry(name)[11] |= attribute::read_only;
        open();
    }
    void make_directory(const std::string& name) {
        volume_.reset();
        unsigned cluster = 2;
        while (fat_entry(cluster) != 0) ++cluster;
        set_fat_entry(cluster, 0xFFF);
        std::uint8_t* made = free_entry();
        const auto key = key_of(name);
        std::copy(key.begin(), key.end(), made);
        made[11] = attribute::directory;
        put16(made + 26, cluster);
        std::uint8_t* inside = bytes_.data() + data_at + (cluster - 2) * sector;
        for (int dots = 1; dots <= 2; ++dots, inside += 32) {
            std::memset(inside, ' ', 11);
            std::memset(inside, '.', static_cast<std::size_t>(dots));
            inside[11] = attribute::directory;
            put16(inside + 26, dots == 1 ? cluster : 0);
        }
        open();
    }
    void reopen() {
        volume_.reset();
        open();
    }

private:
    void open() {
        std::string problem;
        volume_ = fat::make_fat_volume(std::make_unique<SharedStore>(bytes_), true, image_number, problem);
        if (!volume_) throw std::runtime_error("the image was not mounted: " + problem);
    }
    std::uint8_t* entry(const std::string& name) {
        const auto key = key_of(name);
        for (std::size_t at = root_at; at < data_at; at += 32) {
            if (std::equal(key.begin(), key.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at))) {
                return bytes_.data() + at;
            }
        }
        throw std::runtime_error(name + " is not in the root");
    }
    std::uint8_t* free_entry() {
        for (std::size_t at = root_at; at < data_at; at += 32) {
            if (bytes_[at] == 0 || bytes_[at] == 0xE5) return bytes_.data() + at;
        }
        throw std::runtime_error("the root is full");
    }
    unsigned fat_entry(unsigned cluster) const {
        const std::size_t at = fat_at + cluster * 3 / 2;
        const unsigned pair = bytes_[at] | (bytes_[at + 1] << 8);
        return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    }
    void set_fat_entry(unsigned cluster, unsigned value) {
        for (std::size_t fat = fat_at; fat < root_at; fat += fat_bytes) {
            const std::size_t at = fat + cluster * 3 / 2;
            unsigned pair = bytes_[at] | (bytes_[at + 1] << 8);
            pair = (cluster & 1) != 0 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
            put16(bytes_.data() + at, pair);
        }
    }

    std::vector<std::uint8_t> bytes_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(ImageInMemory, VolumeContract, ::testing::Types<MemoryImageKind>);

// ---------------------------------------------------------------- in a file

#if !defined(_WIN32)
class ImageFileKind : public ImageKind {
public:
    ImageFileKind() : image_(scratch_.path_of("disk.img")) {
        run("mkfs.fat -C -n CONTRACT " + support::in_quotes(image_) + " 1440");
        open();
    }
    // Judged by fsck.fat: sound, with no lost cluster and no entry on free
    // ones (its banner and its summary line only).
    ~ImageFileKind() {
        volume_.reset();
        const support::ShellResult checked = support::shell("fsck.fat -n " + support::in_quotes(image_));
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2) << checked.out;
    }
    ImageFileKind(const ImageFileKind&) = delete;
    ImageFileKind& operator=(const ImageFileKind&) = delete;

    void make_read_only(const std::string& name) {
        mtools("mattrib -i " + support::in_quotes(image_) + " +r ::/" + name);
    }
    void make_directory(const std::string& name) { mtools("mmd -i " + support::in_quotes(image_) + " ::/" + name); }
    void reopen() {
        volume_.reset();
        open();
    }

private:
    static void run(const std::string& command) {
        const support::ShellResult done = support::shell(command);
        if (done.status != 0) throw std::runtime_error(command + ": " + done.out);
    }
    // A tool of mtools on the image, while no volume holds it.
    void mtools(const std::string& command) {
        volume_.reset();
        run("MTOOLS_SKIP_CHECK=1 " + command);
        open();
    }
    void open() {
        std::string problem;
        volume_ = fat::open_fat_volume(image_, image_number, problem);
        if (!volume_) throw std::runtime_error("the image was not opened: " + problem);
    }

    support::ScratchDir scratch_;
    std::string image_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(ImageFile, VolumeContract, ::testing::Types<ImageFileKind>);
#endif

}  // namespace
}  // namespace dos::contract
