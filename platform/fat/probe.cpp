// The fuzz probe: an image in memory mounted and used every way a program
// uses a drive, whatever its bytes.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_types.h"
#include "fat/fat_image.h"

namespace dos::fat {

int probe_image_bytes(const std::uint8_t* data, std::size_t size) {
    std::string problem;
    const std::string root = "/image";
    auto host = make_image_host(memory_store(std::vector<std::uint8_t>(data, data + size)), true, root, 1, 100, problem);
    if (!host) return 1;
    std::vector<std::uint8_t> buffer(1 << 16);
    std::size_t budget = 4096;  // entries looked at: a directory may hold itself
    std::function<void(const std::string&, int)> visit = [&](const std::string& dir, int depth) {
        std::vector<HostEntry> entries;
        if (host->scan_directory(dir, [](std::string_view) { return true; }, entries) != 0) return;
        for (const auto& entry : entries) {
            if (budget == 0) return;
            --budget;
            if (entry.name == "." || entry.name == "..") continue;
            std::string path = dir + "/" + entry.name;
            HostStat status;
            (void)host->status(path, status);
            if (entry.status.kind == HostFileKind::directory) {
                if (depth < 6) visit(path, depth + 1);
                continue;
            }
            int fd = -1;
            if (host->open_read(path, fd) != 0) continue;
            std::size_t got = 0;
            while (host->read(fd, buffer.data(), buffer.size(), got) == 0 && got != 0) {
            }
            (void)host->close(fd);
        }
    };
    visit(root, 0);
    std::string label;
    (void)host->volume_label(root, label);
    HostSpace space;
    (void)host->space(root, space);
    int fd = -1;
    if (host->open_write(root + "/PROBE.TMP", true, fd) == 0) {
        std::fill(buffer.begin(), buffer.end(), 0x5A);
        std::size_t put = 0;
        (void)host->write(fd, buffer.data(), 3000, put);
        (void)host->set_dos_time(fd, pack_date(1999, 9, 9), pack_time(9, 9, 8));
        (void)host->close(fd);
        (void)host->rename(root + "/PROBE.TMP", root + "/PROBE2.TMP");
        (void)host->unlink(root + "/PROBE2.TMP");
    }
    // Files without a name: one named when whole, one let go, each once
    // with its entry's slot held from the open on.
    for (const bool held : {false, true}) {
        for (const char* name : {"NAMED.TMP", ""}) {
            const int failure = held ? host->open_unnamed_for(root, *name != 0 ? name : "GONE.TMP", fd)
                                     : host->open_unnamed(root, fd);
            if (failure != 0) continue;
            std::size_t put = 0;
            (void)host->write(fd, buffer.data(), 5000, put);
            if (*name != 0 && host->link_unnamed(fd, root + "/" + name) == 0) {
                (void)host->close(fd);
                (void)host->unlink(root + "/" + name);
            } else {
                (void)host->close(fd);
            }
        }
    }
    return 0;
}

}  // namespace dos::fat
