// Morse encoding of a send text: the character table and the joining of a
// whole text into one joined element string.
//
// Element string: one character's pattern, "1" a dot, "2" a dash, "0" between
// two elements. Joined element string: a whole message, "1" a dot, "2" a dash,
// "0" one unit of silence; any other digit stands for nothing.
#pragma once

#include <cstddef>

namespace tonekey {

// Longest element string (six elements) and the scratch size callers use.
inline constexpr std::size_t kMaxElementLength = 11;
inline constexpr std::size_t kElementScratch = 16;

// Writes the element string of one byte into out (at least 12 characters),
// NUL-terminated; the empty string for a byte without a code. Space gives
// "0", "[" the group marker "3" and "]" the marker "4".
void LookupElements(unsigned char byte, char* out);

// Length of the element string of one byte, without copying it.
std::size_t ElementLength(unsigned char byte);

// Size, NUL included, of the zero-filled buffer JoinElements needs for text:
// 2 + the sum over its bytes of (element string length + 3).
std::size_t JoinedBufferSize(const char* text);

// Writes the joined element string of the NUL-terminated, already folded text
// into out, a zero-filled buffer of JoinedBufferSize(text) characters.
//
// Characters are three units apart, words seven; a bracket group runs its
// members together as one sign. A "[" never closed is closed at the end of
// the text. The trailing silence is shortened by two units; a text that
// yields fewer than three characters before that (the empty text, "[]", a
// lone "[") yields the empty string.
void JoinElements(const char* text, char* out);

}  // namespace tonekey
