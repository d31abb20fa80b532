// Tables for people: rows of cells, each column as wide as its widest cell
// and two blanks from the next; the last column is not padded, so a long
// path or message ends its line as it is.
#pragma once

#include <string>
#include <vector>

using TableRow = std::vector<std::string>;

// The rows (the heading first) as lines, each ending in "\n".
std::string AlignedTable(const std::vector<TableRow>& rows);
