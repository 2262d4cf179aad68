// The Windows host: the folder primitives of host.h through the wide Win32
// calls. Windows only.
//
// Paths come as the machine spells them (UTF-8, '/' between components,
// "C:/SRC/NAME") and go to Windows as long wide paths (windows_text.h). A
// descriptor is a number of the host's table of the handles it opened.
// Entries carry their own attributes (R, H, S, A as the file has them);
// their identity is the volume's serial number and the file index. Names
// are looked up as Windows looks them up, case-blind (find_name). Windows
// has no files without a name, no feed of name changes, no swap of two
// names, no owners and modes as POSIX keeps them and no in-kernel copy: the
// host answers those as the Host defaults do (ENOSYS). A file written or
// replaced shows the archive bit, as DOS sets it; a temporary is hidden
// until it takes its name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/host.h"

namespace dos {

struct WindowsHostOptions {
    // The ReplaceFileW that replace_judged calls (replaced, replacement,
    // backup): true, or false with the Win32 error in `error`. Empty: the
    // real one. A test puts here one that fails half-way as Windows may,
    // to see that nothing is lost then.
    std::function<bool(const std::wstring& replaced, const std::wstring& replacement, const std::wstring& backup,
                       unsigned long& error)>
        replace_file;
};

std::unique_ptr<Host> make_windows_host(WindowsHostOptions options = {});

}  // namespace dos
