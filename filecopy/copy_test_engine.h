// For the copy engine's in-process tests: a machine on a chosen host with a
// scripted console, the frame of the copy tool with a transfer buffer of a
// chosen size, and the run record that copy_one_file works on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filecopy/trafil.h"
#include "program/drive_map.h"
#include "testing/faulty_host.h"

namespace filecopy {

struct CopyTestEngine {
    CopyTestEngine(const dos::MachineConfig& config, dos::FaultyHost& host, std::size_t transfer_size)
        : machine(config, host, console), frame{machine, copy_tool()}, run(frame) {
        frame.work.transfer_size = static_cast<std::uint16_t>(transfer_size);
        frame.transfer_buffer.assign(transfer_size, 0);
    }
    dos::ScriptedConsole console;
    dos::MachineOnHost machine;
    toolframe::Frame frame;
    CopyRun run;
};

}  // namespace filecopy
