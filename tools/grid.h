// 16-column grids of bytes, laid out as the usual I2C dump tools print them:
// a header of column offsets, then one row per 16 cells, labelled with the
// address of its first cell.
#pragma once

namespace bustool {

constexpr int kGridColumns = 16;

// The header line: blanks where the row labels ("00:" or "000:", `row_digits`
// hex digits and a colon) stand, the column offsets " 0" to " f", and, for a
// grid with a text column, its header "0123456789abcdef".
void PrintGridHeader(int row_digits, bool text_column);

// A byte in the text column: itself if printable ASCII, '.' for 0x00 and 0xff
// (cleared and erased cells), '?' for any other byte.
char GridText(unsigned char byte);

}  // namespace bustool
