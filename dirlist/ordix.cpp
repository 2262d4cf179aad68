// The list tool's main routine on the frame.
#include "dirlist/ordix.h"

#include "dirlist/list_texts.h"

namespace dirlist {

// Runs one listing as a fixed sequence of steps that share a single ListTool, and describes this
// routine, its work area and its help text to the frame.
void list_main(toolframe::Frame& frame) {
    ListTool tool{frame};
    read_list_command(tool);
    normalise_pattern(tool);
    // Written after the command line has been read, so that the help text for a bad entry has no
    // empty line before it.
    toolframe::write_text(frame.machine, msg_crlf);
    run_listing(tool);
    write_list_summary(tool);
}

const toolframe::ToolDescription& list_tool() {
    static const toolframe::ToolDescription tool{toolframe::list_tool_work_paragraphs, toolframe::TransferBuffer::none,
                                                 &msg_help, list_main};
    return tool;
}

}  // namespace dirlist
