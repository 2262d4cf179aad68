/*
 * Checks what the MessageText operations leave behind, by building a text, changing it and
 * comparing its view with the bytes expected. Rules with many edge cases, such as deleting and
 * joining paths, run from tables, and the others are short sequences in which a later step works
 * on the result of an earlier one. Several tests begin with a text longer than the result, so that
 * old bytes showing through would make them fail.
 */
#include "toolframe/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace toolframe {
namespace {

// Position and count are signed so that the rows can pass values below zero.
struct DeleteCase {
    const char* text;
    std::ptrdiff_t position;
    std::ptrdiff_t count;
    const char* expected;
};

TEST(DeleteChars, FollowsEveryRule) {
    // Positions count from 1, so a run fits when position + count - 1 is at most the length: 4 and
    // 2 end at 5 and delete, 4 and 3 would end at 6 and change nothing.
    const DeleteCase cases[] = {
        {"ABCDE", 2, 2, "ADE"},     // run inside: the rest moves forward
        {"ABCDE", 4, 2, "ABC"},     // run ends at the last character
        {"ABCDE", 4, 3, "ABCDE"},   // run reaches past the end: nothing
        {"ABCDE", 6, 1, "ABCDE"},   // position beyond the end: nothing
        {"ABCDE", 0, 2, "ABCDE"},   // position 0
        {"ABCDE", 2, 0, "ABCDE"},   // count 0
        {"ABCDE", -1, 2, "ABCDE"},  // negative position
        {"ABCDE", 2, -3, "ABCDE"},  // negative count
        {"ABCDE", 1, 5, ""},        // the whole text
        {"ABCDE", 1, 1, "BCDE"},   {"ABCDE", 5, 1, "ABCD"}, {"", 1, 1, ""},
    };
    for (const DeleteCase& c : cases) {
        MessageText text{c.text};
        delete_chars(text, c.position, c.count);
        EXPECT_EQ(text.view(), c.expected) << c.text << " at " << c.position << " count " << c.count;
    }
}

TEST(TextsEqual, ComparesLengthThenBytesWithCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"ABC", "ABC", true}, {"ABC", "ABD", false}, {"AB", "ABC", false}, {"", "", true}, {"abc", "ABC", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts_equal(MessageText{c.a}, MessageText{c.b}), c.equal) << c.a << " / " << c.b;
    }
}

TEST(TextsEqual, IgnoresBytesBehindTheLength) {
    MessageText a{"ABCX"};
    // The X stays in the buffer, so the texts are equal only if the comparison stops at the
    // length.
    a.set_length(3);
    EXPECT_TRUE(texts_equal(a, MessageText{"ABC"}));
}

TEST(AppendText, AddsSourceBehindDestination) {
    MessageText destination{"C:\\"};
    append_text(MessageText{"WORK"}, destination);
    EXPECT_EQ(destination.view(), "C:\\WORK");
    append_text(MessageText{}, destination);
    EXPECT_EQ(destination.view(), "C:\\WORK");
    // Source and destination are the same object here: the 7 characters must be doubled to 14
    // although the text grows while it is its own source.
    append_text(destination, destination);
    EXPECT_EQ(destination.view(), "C:\\WORKC:\\WORK");
}

TEST(SetText, ReplacesTheWholeText) {
    MessageText text{"LONGER TEXT"};
    set_text(text, "AB");
    EXPECT_EQ(text.view(), "AB");
    // The bytes must land at index 2, right behind the new length, and not behind whatever the
    // longer text left in the buffer.
    append_bytes("*.*", text);
    EXPECT_EQ(text.view(), "AB*.*");
    set_text(text, "");
    EXPECT_TRUE(text.empty());
}

TEST(AppendPathPiece, ExactlyOneBackslashBetween) {
    // An empty piece still gets its backslash, and so do a bare drive and an empty directory,
    // since neither ends with one.
    const struct {
        const char* directory;
        const char* piece;
        const char* joined;
    } cases[] = {
        {"C:\\", "SUB", "C:\\SUB"},  // a root already ends with its backslash
        {"C:\\WORK", "SUB\\", "C:\\WORK\\SUB\\"},
        {"C:\\WORK", "", "C:\\WORK\\"},
        {"B:", "*.*", "B:\\*.*"},
        {"", "X", "\\X"},
    };
    for (const auto& c : cases) {
        MessageText text{c.directory};
        append_path_piece(c.piece, text);
        EXPECT_EQ(text.view(), c.joined) << c.directory << " + " << c.piece;
    }
}

TEST(CopyText, MakesAnExactCopyOverALongerText) {
    MessageText destination{"LONGER TEXT"};
    copy_text(MessageText{"AB"}, destination);
    EXPECT_EQ(destination.view(), "AB");
    copy_text(MessageText{}, destination);
    EXPECT_TRUE(destination.empty());
}

TEST(FillText, SetsLengthAndEveryByte) {
    MessageText text{"XYZW"};
    fill_text(text, 3, ' ');
    EXPECT_EQ(text.view(), "   ");
    fill_text(text, 0, '*');
    EXPECT_TRUE(text.empty());
}

TEST(AssemblyCursor, BuildsALineFromPieces) {
    MessageText line{"old text that is longer"};
    TextCursor cursor = copy_asciiz("", start_of(line));
    EXPECT_EQ(cursor.position, 0u);  // only the zero byte: nothing written
    cursor = copy_asciiz("NAME", cursor);
    cursor = put_char('.', cursor);
    cursor = put_bytes("PAS", cursor);
    EXPECT_EQ(cursor.position, 8u);
    // Until this call the line keeps its old length of 23; setting it to the cursor's 8 cuts off
    // the rest of the old text.
    end_text(cursor);
    EXPECT_EQ(line.view(), "NAME.PAS");
}

TEST(AssemblyCursor, GrowsBeyondAnyDosRoom) {
    MessageText line;
    // More than a 16-bit length can count, so a position or size cut to 16 bits would show.
    const std::string long_name(70000, 'N');
    end_text(copy_asciiz(long_name.c_str(), start_of(line)));
    EXPECT_EQ(line.length(), 70000u);
    EXPECT_EQ(line.view(), long_name);
}

TEST(MessageText, ShorteningKeepsTheBytesBehind) {
    MessageText text{"AB  "};
    text.set_length(2);
    EXPECT_EQ(text.view(), "AB");
    EXPECT_EQ(text.byte(2), ' ');
    text.set_length(5);  // growing past the buffer adds zero bytes
    // The two blanks behind the old length come back into the text, followed by one new zero byte.
    // The count of 5 is needed because a plain literal would end at that zero.
    EXPECT_EQ(text.view(), std::string("AB  \0", 5));
}

}  // namespace
}  // namespace toolframe
