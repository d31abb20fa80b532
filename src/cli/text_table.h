// Text for people at a terminal's usual width: rows of cells as a table,
// each column as wide as its widest cell and two blanks from the next, and
// long lines broken at their blanks. A table wider than its limit narrows
// its widest columns and wraps their cells over more lines, never inside a
// word (a word that is wider than its column keeps the column that wide,
// though a path may break after a "/" or a "\"); the last column is not
// padded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using TableRow = std::vector<std::string>;

// The width brimlo-cli's tables and help keep to.
constexpr size_t kTextWidth = 80;

// A cell for a text that may be empty or hold control bytes: "-" for an
// empty one, else the text escaped as brimlo-cli shows device texts.
std::string TableCell(const std::string& text);

// A cell for a file name: "-" for an empty one; a name in UTF-8 as it is, so
// that "prüfung_ñ.tfw" shows as itself, with only control bytes escaped; any
// other name escaped as TableCell does.
std::string PathCell(const std::string& path);

// The rows (the heading first) as lines, each ending in "\n", at most
// `width` columns wide where the words allow (0: no limit).
std::string AlignedTable(const std::vector<TableRow>& rows, size_t width = 0);

// `text` broken into lines of at most `width` characters at its blanks, or
// after a "/" or a "\" in a word wider than that; a word without any stays
// whole.
std::vector<std::string> WrapWords(const std::string& text, size_t width);

// Every line of `text` wider than `width` broken at its blanks; the lines it
// continues on start under the text after the line's first gap of two
// blanks (an option's description), else under its own first character,
// four further in for a usage line (one that starts with "usage: " or
// "brimlo-cli ").
std::string WrapLines(const std::string& text, size_t width = kTextWidth);
