#include "texttools/text_common.h"
#include "texttools/last_byte.h"

#include <algorithm>
#include <cstring>

namespace texttools {

// ---- run-time error report ----

CodeLocation code_location(const std::source_location& where) {
    // Only the file's own name enters the hash, so the report does not depend
    // on where the sources were built from.
    std::string_view file = where.file_name();
    if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : file) {
        hash ^= c;
        hash *= 16777619u;
    }
    return {static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF)), static_cast<std::uint16_t>(where.line())};
}

void runtime_error(dos::Machine& machine, int code, std::source_location where) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const CodeLocation location = code_location(where);
    std::string report = "Runtime error ";
    std::string number = std::to_string(code);
    if (number.size() < 3) report.append(3 - number.size(), '0');
    report += number;
    report += " at ";
    for (int shift = 12; shift >= 0; shift -= 4) report += hex[(location.segment >> shift) & 0xF];
    report += ':';
    for (int shift = 12; shift >= 0; shift -= 4) report += hex[(location.offset >> shift) & 0xF];
    report += ".\r\n";
    // The report is the last word: a console that fails here too has nothing
    // left to report to.
    (void)machine.console().write(report);
    machine.exit_program(code);
}

void write_console(dos::Machine& machine, std::string_view text, std::source_location where) {
    if (dos::ErrorCode error = machine.console().write(text); error != dos::error::none)
        runtime_error(machine, error, where);
}

void flush_console(dos::Machine& machine, std::source_location where) {
    if (dos::ErrorCode error = machine.console().flush(); error != dos::error::none)
        runtime_error(machine, error, where);
}

void end_text_tool(dos::Machine& machine, std::source_location where) {
    flush_console(machine, where);
    machine.exit_program(0);
}

std::string read_console_line(dos::Machine& machine) { return machine.console().read_line(); }

// ---- command line ----

std::string join_parameters(const std::vector<std::string>& parameters) {
    std::string text;
    for (const std::string& parameter : parameters) {
        // An empty host argument is no word of the command line.
        if (parameter.empty()) continue;
        for (char c : parameter) text += (c == ' ') ? parameter_blank : c;
        text += ' ';
    }
    return text;
}

void restore_blanks(std::string& text) { std::replace(text.begin(), text.end(), parameter_blank, ' '); }

bool take_option(std::string& text, char letter) {
    const char upper = dos::upper_ascii(letter);
    const char lower = static_cast<char>(upper - 'A' + 'a');
    for (char wanted : {upper, lower}) {
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '/' && text[i + 1] == wanted) {
                text.erase(i, 2);
                return true;
            }
        }
    }
    return false;
}

void trim_blanks(std::string& text) {
    const std::string_view kept = dos::trim_blanks(text);
    const auto first = static_cast<std::size_t>(kept.data() - text.data());
    text.erase(first + kept.size());
    text.erase(0, first);
}

std::string split_at_blank(std::string& text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos) return {};
    std::size_t rest = text.find_first_not_of(' ', blank);
    std::string tail = rest == std::string::npos ? std::string() : text.substr(rest);
    text.erase(blank);
    return tail;
}

// ---- keys ----

std::uint8_t read_key(dos::Machine& machine) { return machine.console().read_key(); }

bool ask_yes_no(dos::Machine& machine) {
    for (;;) {
        const char key = dos::upper_ascii(static_cast<char>(read_key(machine)));
        if (key == 'Y' || key == 'N') {
            write_console(machine, key == 'Y' ? "Y\r\n" : "N\r\n");
            return key == 'Y';
        }
    }
}

// ---- insert directives ----

namespace {

bool is_name_char(char c) {
    c = dos::upper_ascii(c);
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '.' || c == ':' || c == '\\' ||
           c == '_';
}

}  // namespace

std::optional<std::size_t> match_insert_directive(std::string_view line) {
    // Positions count from 1 as in the directive rules; line[p - 1] is position p.
    const std::size_t length = line.size();
    std::size_t p = 1;
    while (p < length && is_blank_or_tab(line[p - 1])) ++p;
    if (p + 5 > length) return std::nullopt;  // also covers the empty line
    if (line[p - 1] != '.') return std::nullopt;
    if (dos::upper_ascii(line[p]) != 'I' || dos::upper_ascii(line[p + 1]) != 'N' ||
        dos::upper_ascii(line[p + 2]) != 'S')
        return std::nullopt;
    if (!is_blank_or_tab(line[p + 3])) return std::nullopt;
    return p + 4;
}

std::string insert_file_name(std::string_view line, std::size_t separator) {
    const std::size_t length = line.size();
    std::size_t position = separator;
    while (position < length && is_blank_or_tab(line[position - 1])) ++position;
    std::string name;
    while (position <= length && is_name_char(line[position - 1])) {
        name += dos::upper_ascii(line[position - 1]);
        ++position;
    }
    // The extension is decided on the last path component only: a "." in a
    // directory part (..\LIB\IO) does not make IO an extension.
    const std::size_t last = name.find_last_of('\\');
    const std::size_t component = last == std::string::npos ? 0 : last + 1;
    if (!name.empty() && name.find('.', component) == std::string::npos) name += ".ASM";
    return name;
}

std::string right_aligned(std::uint64_t value, int width) {
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

// ---- source lines ----

namespace {
constexpr char ctrl_z = '\x1A';
constexpr int read_failed = 100;
}  // namespace

SourceReader::SourceReader(dos::Machine& machine, dos::FileHandle handle, std::size_t buffer_bytes)
    : machine_(machine), handle_(handle), buffer_(buffer_bytes) {}

bool SourceReader::fill(const std::source_location& where) {
    begin_ = end_ = 0;
    if (physical_end_) return false;
    dos::Result<std::size_t> got = machine_.read(handle_, buffer_.data(), buffer_.size());
    // Whatever the system answered, a failed read is reported as such.
    if (!got.ok()) runtime_error(machine_, read_failed, where);
    if (got.value == 0) {
        physical_end_ = true;
        return false;
    }
    end_ = filled_ = got.value;
    // Nothing after a Ctrl-Z is read: the buffer ends there, once for every
    // line in it. What follows stays in the buffer for pass_rest.
    if (const void* eof = std::memchr(buffer_.data(), ctrl_z, end_)) {
        end_ = mark_at_ = static_cast<std::size_t>(static_cast<const char*>(eof) - buffer_.data());
        physical_end_ = true;
        return end_ != 0;
    }
    return true;
}

std::size_t SourceReader::read_more(const std::source_location& where) {
    dos::Result<std::size_t> got = machine_.read(handle_, buffer_.data(), buffer_.size());
    if (!got.ok()) runtime_error(machine_, read_failed, where);
    begin_ = end_ = 0;
    return got.value;
}

bool SourceReader::at_end(std::source_location where) {
    for (;;) {
        if (begin_ == end_ && !fill(where)) return true;
        if (skip_lf_) {
            skip_lf_ = false;
            if (buffer_[begin_] == '\n') {
                ++begin_;
                continue;
            }
        }
        return false;
    }
}

std::string_view SourceReader::next_line(std::source_location where) {
    long_line_.clear();
    if (at_end(where)) return {};
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const std::size_t available = end_ - begin_;
        const char* cr = static_cast<const char*>(std::memchr(start, '\r', available));
        const std::size_t span = cr ? static_cast<std::size_t>(cr - start) : available;
        if (cr) {
            begin_ += span + 1;
            if (begin_ < end_) {
                if (buffer_[begin_] == '\n') ++begin_;
            } else {
                skip_lf_ = true;
            }
            if (long_line_.empty()) return {start, span};
            long_line_.append(start, span);
            return long_line_;
        }
        // The line goes on past the buffer: keep what there is and read on.
        long_line_.append(start, available);
        begin_ = end_;
        if (!fill(where)) return long_line_;
    }
}

std::string_view SourceReader::buffered_lines() const {
    // The last CR that leaves at least one byte after its line: the line
    // ends either at the CR or at an LF right after it, and the bytes after
    // that keep at_end() false. Lines at the very end of the buffer are left
    // to next_line().
    if (end_ - begin_ < 3) return {};
    const char* start = buffer_.data() + begin_;
    const void* cr = find_last_byte(start, '\r', end_ - begin_ - 2);
    if (cr == nullptr) return {};
    std::size_t length = static_cast<std::size_t>(static_cast<const char*>(cr) - start) + 1;
    if (start[length] == '\n') ++length;
    return {start, length};
}

}  // namespace texttools
