/*
 * Prints the header of a 16-column byte grid and maps a byte to its text-column character. Callers
 * print the rows themselves, with labels as wide as row_digits.
 */
#include "grid.h"

#include <cstdio>

namespace bustool {

namespace {
constexpr unsigned char kCleared = 0x00;
constexpr unsigned char kErased = 0xFF;
constexpr unsigned char kFirstPrintable = 0x20;  // ASCII blank
constexpr unsigned char kLastPrintable = 0x7E;   // ASCII '~'
}  // namespace

void PrintGridHeader(int row_digits, bool text_column) {
    // row_digits + 1 blanks cover a label and its colon: 3 gives four blanks over "000:".
    std::printf("%*s", row_digits + 1, "");
    for (int column = 0; column < kGridColumns; ++column) {
        std::printf(" %2x", column);
    }
    std::printf(text_column ? "    0123456789abcdef\n" : "\n");
}

char GridText(unsigned char byte) {
    if (byte == kCleared || byte == kErased) {
        return '.';
    }
    return (byte < kFirstPrintable || byte > kLastPrintable) ? '?' : static_cast<char>(byte);
}

}  // namespace bustool
