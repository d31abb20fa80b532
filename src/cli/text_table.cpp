// Tables and lines for people, kept to a width.
#include "text_table.h"

#include "state_format.h"
#include "support/latin1_text.h"

#include <algorithm>
#include <string_view>

namespace {

// The pieces a word may be broken into when it is wider than `width`: up
// to and with each "/".
std::vector<std::string> WordPieces(const std::string& word, size_t width) {
    if (word.size() <= width) return {word};
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : word) {
        piece += c;
        if (c == '/') {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// The widest piece a cell cannot be broken below.
size_t NarrowestWidth(const std::string& cell) {
    size_t widest = 0;
    for (const std::string& line : WrapWords(cell, 1)) widest = std::max(widest, line.size());
    return widest;
}

}  // namespace

std::vector<std::string> WrapWords(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    bool glued = false;  // the next piece continues a broken word
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find(' ', from);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(from, end - from);
        from = end + 1;
        if (word.empty()) continue;
        glued = false;
        for (const std::string& piece : WordPieces(word, width)) {
            const std::string joint = line.empty() || glued ? "" : " ";
            if (!line.empty() && line.size() + joint.size() + piece.size() > width) {
                lines.push_back(line);
                line = piece;
            } else {
                line += joint + piece;
            }
            glued = true;
        }
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

namespace {

// The columns' widths: the widest cell of each, and the narrowest each can
// be wrapped to.
struct ColumnWidths {
    std::vector<size_t> widths;
    std::vector<size_t> narrowest;
};

ColumnWidths MeasureColumns(const std::vector<TableRow>& rows) {
    ColumnWidths columns;
    for (const TableRow& row : rows) {
        if (columns.widths.size() < row.size()) {
            columns.widths.resize(row.size(), 0);
            columns.narrowest.resize(row.size(), 0);
        }
        for (size_t column = 0; column < row.size(); ++column) {
            columns.widths[column] = std::max(columns.widths[column], row[column].size());
            columns.narrowest[column] = std::max(columns.narrowest[column], NarrowestWidth(row[column]));
        }
    }
    return columns;
}

// Narrows the widest column that can still give, a column at a time, until
// the table with its two-space gaps fits `width` (0: any width) or no column
// can give.
void NarrowToFit(ColumnWidths& columns, size_t width) {
    std::vector<size_t>& widths = columns.widths;
    const auto total = [&] {
        size_t sum = widths.empty() ? 0 : 2 * (widths.size() - 1);
        for (const size_t w : widths) sum += w;
        return sum;
    };
    while (width != 0 && total() > width) {
        size_t pick = widths.size();
        for (size_t column = 0; column < widths.size(); ++column) {
            if (widths[column] > columns.narrowest[column] && (pick == widths.size() || widths[column] > widths[pick]))
                pick = column;
        }
        if (pick == widths.size()) break;
        --widths[pick];
    }
}

// The lines of one row: each cell wrapped to its column, the columns two
// spaces apart, no space at a line's end.
std::string RowLines(const TableRow& row, const std::vector<size_t>& widths) {
    std::vector<std::vector<std::string>> cells;
    size_t height = 1;
    for (size_t column = 0; column < row.size(); ++column) {
        cells.push_back(WrapWords(row[column], widths[column]));
        height = std::max(height, cells.back().size());
    }
    std::string lines;
    for (size_t line = 0; line < height; ++line) {
        std::string text;
        for (size_t column = 0; column < row.size(); ++column) {
            const std::string piece = line < cells[column].size() ? cells[column][line] : "";
            text += piece;
            if (column + 1 < row.size()) text.append(widths[column] - std::min(widths[column], piece.size()) + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        lines += text + '\n';
    }
    return lines;
}

}  // namespace

std::string AlignedTable(const std::vector<TableRow>& rows, size_t width) {
    ColumnWidths columns = MeasureColumns(rows);
    NarrowToFit(columns, width);
    std::string table;
    for (const TableRow& row : rows) table += RowLines(row, columns.widths);
    return table;
}

std::string WrapLines(const std::string& text, size_t width) {
    std::string wrapped;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        const std::string lineEnd = ended ? "\n" : "";
        if (line.size() <= width) {
            wrapped += line + lineEnd;
            continue;
        }
        // The start kept as it is (blanks, or an option's name up to its
        // description), and the column the continued lines start at.
        const size_t lead = std::min(line.find_first_not_of(' '), line.size());
        size_t head = lead;
        const std::string_view start = std::string_view(line).substr(lead);
        size_t indent = lead + (start.starts_with("usage: ") || start.starts_with("brimlo-cli ") ? 4 : 0);
        const size_t gap = line.find("  ", lead);
        if (gap != std::string::npos) {
            const size_t description = line.find_first_not_of(' ', gap);
            if (description != std::string::npos && description + 20 < width) head = indent = description;
        }
        std::vector<std::string> pieces = WrapWords(line.substr(head), width - head);
        std::string rest;
        for (size_t i = 1; i < pieces.size(); ++i) rest += (rest.empty() ? "" : " ") + pieces[i];
        std::string out = line.substr(0, head) + pieces.front();
        if (!rest.empty()) {
            for (const std::string& piece : WrapWords(rest, width - indent)) out += "\n" + std::string(indent, ' ') + piece;
        }
        wrapped += out + lineEnd;
    }
    return wrapped;
}

std::string TableCell(const std::string& text) { return text.empty() ? "-" : EscapedText(text); }

std::string PathCell(const std::string& path) {
    if (path.empty() || !IsUtf8(path)) return TableCell(path);
    std::string cell;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            cell += EscapedText(std::string_view(&c, 1));
        else
            cell += c;
    }
    return cell;
}
