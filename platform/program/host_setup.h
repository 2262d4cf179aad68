// What the program entry asks of the host it runs on: POSIX
// (host_setup_posix.cpp) or Windows (host_setup_windows.cpp). Internal to
// the program room.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "program/drive_map.h"
#include "volume/volume.h"

namespace dos {

// The value of an environment variable as the host has it (UTF-8 on
// Windows, converted from its UTF-16 environment); null while unset.
class EnvironmentValue {
public:
    explicit EnvironmentValue(const char* name);
    const char* value() const { return value_ ? value_->c_str() : nullptr; }

private:
    std::optional<std::string> value_;
};

// Whether `path` is an absolute host path: "/..." on POSIX; "X:\..." or
// "X:/...", a UNC folder "\\server\share..." (or "//server/share..."), or
// either after "\\?\", on Windows.
bool is_absolute_host_path(std::string_view path);

// The canonical path of an existing directory, regular file or block
// device, spelled as host_working_directory spells the working directory,
// so that it is found below the root it lies in: on POSIX links resolved
// (realpath); on Windows as the process sees it, with '/' between
// components ("X:/SRC", "//server/share/SRC"): "..", "." and doubled
// separators worked out, each component in its folder's case, and nothing
// resolved (a SUBST or network drive keeps its letter); a Windows device
// path (\\.\PhysicalDriveN, \\.\X:) is kept as given. A disk's path may
// end in "@N" (its partition N), kept as given after the canonical path.
// `missing` when `given` names nothing (on Windows also a device name such
// as NUL or COM1, or a name ending in a dot or a blank), `not_a_disk` when
// it names something else (a character device, a pipe).
enum class DriveTarget { found, missing, not_a_disk };
DriveTarget canonical_drive_target(const std::string& given, std::string& canonical);

// The drives when DOS_DRIVES maps none: C: as the root "/" on POSIX;
// Windows' own drives (GetLogicalDrives: mapped network and SUBST drives
// among them), each at its root ("C:/"), on Windows.
std::map<char, std::string> host_default_drives();

// The working directory, spelled as canonical_drive_target spells a drive's
// target (on Windows the letter of the drive the process stands on, a
// SUBST or network one included); 0 or the errno value of the failure.
int host_working_directory(std::string& working);

// Whether standard output is a terminal (a console on Windows), where a
// listing pauses after each screenful.
bool output_is_terminal();

// The program's arguments as UTF-8 on Windows (from its UTF-16 command
// line), as given on POSIX; the first is the program's name.
std::vector<std::string> program_arguments(int argc, char** argv);

// The name the program was started under: its last path component (on
// Windows without ".exe"), by which every line the layer writes on standard
// error begins.
std::string program_name_from(std::string_view started_as);

// A failed write to a pipe whose reader has gone shows as a failed write
// (a broken pipe), and a file-size limit as a full disk, never as the
// program's death (POSIX signals; nothing to do on Windows).
void ignore_host_signals();

// The volume of the host's folders for a run, and the host it rests on:
// the POSIX or the Windows host, under the one folder volume.
class HostDirectories {
public:
    HostDirectories(std::unique_ptr<Host> host, const ShortMemory& memory);
    ~HostDirectories();
    Volume& volume() { return *volume_; }

private:
    std::unique_ptr<Host> host_;
    std::unique_ptr<Volume> volume_;
};
// The host of this build's own, with the run's settings.
std::unique_ptr<Host> make_host(const ShortMemory& memory, VolumeSettings settings);
std::unique_ptr<HostDirectories> make_host_directories(const ShortMemory& memory, VolumeSettings settings);

}  // namespace dos
