// The volumes of a drive map. An image is opened and locked when its drive is
// first used, so a program that never uses the drive leaves the image to
// whoever holds it.
#include "program/drive_map.h"
#include "program/host_setup.h"

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "fat/fat_image.h"
#include "machine/machine.h"
#include "volume/host_directory_volume.h"

namespace dos {
namespace {

// The one-line message about the drive map entry of an image.
std::string entry_problem(char letter, const std::string& root, const std::string& why) {
    return std::string("DOS_DRIVES: entry \"") + letter + "=" + root + "\" " + why;
}

// The host directories on the volume the program made for them, each image
// on a volume of its own, opened at its drive's first use.
class DriveMap : public DriveVolumes {
public:
    DriveMap(Volume& directories, VolumeSettings settings) : directories_(directories), settings_(settings) {}

    // An image checked already, to be opened at the first use of its drive.
    void add_image(char letter, std::string root) { images_.push_back({letter, std::move(root), nullptr}); }

    Volume& volume(char letter) override {
        for (std::size_t index = 0; index < images_.size(); ++index) {
            if (images_[index].letter == letter) return opened(index);
        }
        return directories_;
    }

private:
    struct Image {
        char letter;
        std::string root;
        std::unique_ptr<Volume> volume;  // null until the drive is first used
    };

    // The image open and locked; when it cannot be (another program holds
    // it, or it is no sound image any more) the program cannot go on.
    Volume& opened(std::size_t index) {
        Image& image = images_[index];
        if (!image.volume) {
            // A volume number that no host file system gives as a device,
            // one per image, so that no file of an image has the identity
            // of a host file.
            const std::uint64_t number = (std::uint64_t{0xFA7} << 48) + index;
            std::string why;
            image.volume = fat::open_fat_volume(image.root, number, why, settings_.kernel_copy);
            if (!image.volume) throw SetupFailure(entry_problem(image.letter, image.root, why));
        }
        return *image.volume;
    }

    Volume& directories_;
    VolumeSettings settings_;
    std::vector<Image> images_;
};

}  // namespace

VolumeSettings volume_settings(const char* copy_fallback) {
    VolumeSettings settings;
    if (copy_fallback == nullptr) return settings;
    const std::string_view words(copy_fallback);
    std::size_t start = 0;
    while (start <= words.size()) {
        std::size_t end = words.find(',', start);
        if (end == std::string_view::npos) end = words.size();
        const std::string_view word = words.substr(start, end - start);
        if (word == "1") settings.kernel_copy = false;
        if (word == "named") settings.unnamed_files = false;
        start = end + 1;
    }
    return settings;
}

namespace detail {

HostDrives::HostDrives(Host& host, const ShortMemory& memory)
    : volume(std::make_unique<HostDirectoryVolume>(host, memory)), drives(std::make_unique<OneVolume>(*volume)) {}

HostDrives::~HostDrives() = default;

}  // namespace detail

HostDirectories::HostDirectories(std::unique_ptr<Host> host, const ShortMemory& memory)
    : host_(std::move(host)), volume_(std::make_unique<HostDirectoryVolume>(*host_, memory)) {}

HostDirectories::~HostDirectories() = default;

std::unique_ptr<HostDirectories> make_host_directories(const ShortMemory& memory, VolumeSettings settings) {
    return std::make_unique<HostDirectories>(make_host(memory, settings), memory);
}

std::unique_ptr<DriveVolumes> make_drive_volumes(const std::map<char, std::string>& drives, Volume& directories,
                                                 std::string& problem, VolumeSettings settings) {
    auto map = std::make_unique<DriveMap>(directories, settings);
    // The letter that each image file (device and inode) is mapped to.
    std::map<std::pair<std::uint64_t, std::uint64_t>, char> letters;
    for (const auto& [letter, root] : drives) {
        FileIdentity identity;
        if (!fat::disk_identity(root, identity)) continue;
        // Checked now, so that a file that is no FAT image ends the program
        // before the tool starts; opened and locked later, when used.
        if (std::string why = fat::check_image_file(root); !why.empty()) {
            problem = entry_problem(letter, root, why);
            return nullptr;
        }
        // A disk is in one drive at a time: two letters on one image file are
        // taken for a slip in the map (two images meant), not served, where
        // a copy from one letter to the other would quietly do nothing.
        const auto [first, added] = letters.emplace(std::pair{identity.device, identity.inode}, letter);
        if (!added) {
            problem = std::string("DOS_DRIVES: entries \"") + first->second + "=" + drives.at(first->second) +
                      "\" and \"" + letter + "=" + root + "\" map one disk image to two drives";
            return nullptr;
        }
        map->add_image(letter, root);
    }
    return map;
}

}  // namespace dos
