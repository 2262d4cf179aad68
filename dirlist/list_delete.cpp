// Delete with confirmation: under /D every listed plain file is offered for
// deletion right below its entry line, one key per file.
#include <string>
#include <string_view>

#include "dirlist/list_texts.h"
#include "dirlist/ordix.h"
#include "toolframe/cause.h"

namespace dirlist {

namespace {

using toolframe::MessageText;
using toolframe::TextCursor;

constexpr std::uint8_t never_offered =
    dos::attribute::directory | dos::attribute::volume_label | dos::attribute::system;

// A host name may hold a backslash, which a DOS path would read as a
// directory separator: the path built from it would name another file. Such
// a file is listed but not offered.
bool nameable_by_path(const std::string& name) { return name.find('\\') == std::string::npos; }

// search_directory, a backslash unless it ends in one, and the name. The
// name is taken whole: a host name may hold blanks, and cut at its first
// blank it would name another file.
void build_delete_path(ListTool& tool) {
    MessageText& path = tool.delete_path;
    toolframe::copy_text(tool.search.search_directory, path);
    TextCursor cursor{&path, path.length()};
    if (path.empty() || path.byte(path.length() - 1) != '\\') cursor = toolframe::put_char('\\', cursor);
    toolframe::end_text(toolframe::put_bytes(tool.found.name, cursor));
}

}  // namespace

void confirm_delete(ListTool& tool) {
    if (!tool.options.delete_listed) return;
    if ((tool.found.attribute & never_offered) != 0) return;
    if (!nameable_by_path(tool.found.name)) return;

    build_delete_path(tool);
    TextCursor cursor = toolframe::put_bytes("  ", toolframe::start_of(tool.frame.work.scratch_line));
    cursor = toolframe::put_bytes(tool.delete_path.view(), cursor);
    write_scratch_line(tool, toolframe::put_bytes(msg_delete_question.view(), cursor));

    // The listed file is held open while its question waits, so that no
    // file made anew meanwhile can take its inode number and pass for it.
    const dos::Result<dos::FileHandle> held = tool.frame.machine.open_found(tool.delete_path.view(), tool.found);
    const toolframe::YesAnswer answer = toolframe::read_yes(tool.frame.machine);
    if (answer.yes) {
        // The file that was listed, by its exact host name: if it has gone,
        // the delete fails as for a missing file and no twin is touched.
        dos::clear_refusal();
        const dos::ErrorCode failure = tool.frame.machine.remove_found(tool.delete_path.view(), tool.found);
        if (failure != dos::error::none) {
            toolframe::report_dos_error(tool.frame, failure);
            toolframe::report_cause(tool.frame.machine, tool.delete_path.view(), failure);
        }
    } else if (answer.key != 0 && quit_letters.find(static_cast<char>(answer.key)) != std::string_view::npos) {
        tool.run.quit_requested = true;
    }
    if (held.ok()) (void)tool.frame.machine.close(held.value);
    toolframe::write_text(tool.frame.machine, msg_crlf);
}

}  // namespace dirlist
