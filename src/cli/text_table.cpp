// Tables for people, aligned by their widest cells.
#include "text_table.h"

#include <algorithm>

std::string AlignedTable(const std::vector<TableRow>& rows) {
    std::vector<size_t> widths;
    for (const TableRow& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    std::string table;
    for (const TableRow& row : rows) {
        for (size_t column = 0; column < row.size(); ++column) {
            table += row[column];
            if (column + 1 < row.size()) table.append(widths[column] - row[column].size() + 2, ' ');
        }
        table += '\n';
    }
    return table;
}
