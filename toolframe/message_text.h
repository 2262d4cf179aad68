// Counted texts of the file tools and the operations on them.
//
// A MessageText is a length and the bytes (code page 437) of a buffer; the
// bytes behind the length stay in the buffer but are not part of the text.
// On DOS the buffer is a fixed room in the work area; here it grows when a
// write reaches past its end, so that no host name or tail is ever cut. The
// operations keep the DOS semantics exactly: none checks the room of its
// destination, none changes its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace toolframe {

class MessageText {
public:
    MessageText() = default;
    explicit MessageText(std::string_view bytes) : buffer_(bytes), length_(bytes.size()) {}

    std::size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    // Sets the length; a length beyond the buffer grows it with zero bytes,
    // as the work area that holds the DOS buffers starts zero. Inline: every
    // piece of a line ends with it.
    void set_length(std::size_t length) {
        if (length > buffer_.size()) grow_to(length);
        length_ = length;
    }

    // Byte at an index from 0 within the buffer (not bounded by the length:
    // the assembly cursor writes behind it). The buffer grows on demand.
    // Inline: a listing line is assembled a byte at a time.
    char& at(std::size_t index) {
        if (index >= buffer_.size()) grow_to(index + 1);
        return buffer_[index];
    }
    // The `count` bytes of the buffer from `index` on (count > 0), grown as
    // at() grows it, for a piece written whole.
    char* room(std::size_t index, std::size_t count) { return &at(index + count - 1) - (count - 1); }
    // Byte at an index from 0; 0 behind the end of the buffer.
    char byte(std::size_t index) const { return index < buffer_.size() ? buffer_[index] : '\0'; }

    std::string_view view() const { return std::string_view(buffer_).substr(0, length_); }
    bool operator==(std::string_view bytes) const { return view() == bytes; }

private:
    void grow_to(std::size_t size);
    std::string buffer_;
    std::size_t length_ = 0;
};

// The assembly cursor: a write position (from 0) in a text's buffer. Pieces
// are written at the cursor one after another and each operation gives back
// the cursor behind what it wrote; end_text then sets the text's length to
// the cursor's distance from the first character.
struct TextCursor {
    MessageText* text = nullptr;
    std::size_t position = 0;
};

inline TextCursor start_of(MessageText& text) { return TextCursor{&text, 0}; }
// One character at the cursor.
inline TextCursor put_char(char c, TextCursor cursor) {
    cursor.text->at(cursor.position) = c;
    ++cursor.position;
    return cursor;
}
// The bytes of a piece at the cursor.
inline TextCursor put_bytes(std::string_view bytes, TextCursor cursor) {
    if (bytes.empty()) return cursor;
    std::memcpy(cursor.text->room(cursor.position, bytes.size()), bytes.data(), bytes.size());
    cursor.position += bytes.size();
    return cursor;
}
// Makes the text end at the cursor.
inline void end_text(TextCursor cursor) { cursor.text->set_length(cursor.position); }

// Copies the bytes before the zero byte; the zero byte is not copied.
TextCursor copy_asciiz(const char* text, TextCursor cursor);
// Makes `destination` an exact copy of `source`: length and bytes.
void copy_text(const MessageText& source, MessageText& destination);
// Adds the source's bytes behind the destination's last byte.
void append_text(const MessageText& source, MessageText& destination);
// Makes the text hold exactly these bytes; they must not lie in the text.
void set_text(MessageText& text, std::string_view bytes);
// Adds the bytes behind the text's last byte; they must not lie in the text.
void append_bytes(std::string_view bytes, MessageText& text);
// Adds a piece of path behind a directory text with exactly one backslash
// between them: none is added after one the directory ends with already
// (the text of a root directory, C:\). The piece must not lie in the text.
void append_path_piece(std::string_view piece, MessageText& directory);
// Removes `count` characters from `position` (1 = the first character). A
// position or count of 0 or below, or a run that reaches past the end,
// changes nothing: the callers rely on a range that does not apply being
// ignored rather than clipped. The DOS arguments are signed 16-bit; the host
// takes wider values with the same rules.
void delete_chars(MessageText& text, std::ptrdiff_t position, std::ptrdiff_t count);
// Equal lengths and equal bytes; case counts.
bool texts_equal(const MessageText& a, const MessageText& b);
// Sets the length to `count` and every byte to `fill`.
void fill_text(MessageText& text, std::size_t count, char fill);

}  // namespace toolframe
