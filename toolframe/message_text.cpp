/*
 * Fills and edits MessageText buffers through a TextCursor: the put functions and copy_asciiz
 * return the advanced cursor, and end_text then closes the text there. Setting, copying and
 * filling start at the first byte, appending starts at the current length. A chain that begins
 * with copy_asciiz must be closed by its caller.
 */
#include "toolframe/message_text.h"

#include <algorithm>
#include <cstring>

namespace toolframe {

void MessageText::grow_to(std::size_t size) { buffer_.resize(size, '\0'); }

TextCursor copy_asciiz(const char* text, TextCursor cursor) {
    return put_bytes(std::string_view(text, std::strlen(text)), cursor);
}

void copy_text(const MessageText& source, MessageText& destination) {
    if (&source == &destination) return;
    end_text(put_bytes(source.view(), start_of(destination)));
}

void append_text(const MessageText& source, MessageText& destination) {
    if (&source != &destination) {
        append_bytes(source.view(), destination);
        return;
    }
    // A text appended to itself must be read before the buffer moves.
    const std::string piece(source.view());
    append_bytes(piece, destination);
}

void set_text(MessageText& text, std::string_view bytes) { end_text(put_bytes(bytes, start_of(text))); }

void append_bytes(std::string_view bytes, MessageText& text) {
    end_text(put_bytes(bytes, TextCursor{&text, text.length()}));
}

void append_path_piece(std::string_view piece, MessageText& directory) {
    // Adds the separator only where it is missing: "C:\" takes "WORK" directly, "C:\WORK" gets a
    // backslash first.
    if (directory.empty() || directory.byte(directory.length() - 1) != '\\') append_bytes("\\", directory);
    append_bytes(piece, directory);
}

void delete_chars(MessageText& text, std::ptrdiff_t position, std::ptrdiff_t count) {
    if (position <= 0 || count <= 0) return;
    const auto length = static_cast<std::ptrdiff_t>(text.length());
    // Positions count from 1, and this is the number of bytes behind the deleted run. For "ABCDE",
    // position 2 and count 3 it is 1: "E" moves up and "AE" remains. A run reaching past the end
    // deletes nothing.
    const std::ptrdiff_t behind = length - position - count + 1;
    if (behind < 0) return;
    if (behind == 0) {
        text.set_length(static_cast<std::size_t>(position - 1));
        return;
    }
    char* first = &text.at(0);
    std::memmove(first + position - 1, first + position - 1 + count, static_cast<std::size_t>(behind));
    text.set_length(static_cast<std::size_t>(length - count));
}

bool texts_equal(const MessageText& a, const MessageText& b) {
    if (a.length() != b.length()) return false;
    return a.view() == b.view();
}

void fill_text(MessageText& text, std::size_t count, char fill) {
    TextCursor cursor = start_of(text);
    for (std::size_t i = 0; i < count; ++i) cursor = put_char(fill, cursor);
    end_text(cursor);
}

}  // namespace toolframe
