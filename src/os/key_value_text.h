// Text of "[section]" lines and "key = value" lines, as the simulator's
// configuration, the Linux machine values and the Linux FTP settings are
// written: one line at a time, numbered from 1, with the line break (LF or
// CR LF) taken off. What a line means is the caller's business; this only
// frames it. (The private-profile files of os/private_profile.h follow the
// Windows functions' own rules and keep their reader.)
#pragma once

#include <cstddef>
#include <string_view>

// How the text is written.
struct KeyValueSyntax {
    // Blanks and tabs around a section name, a key and a value are not part
    // of them (and a line of blanks is blank).
    bool trim = true;
    // Characters that start a comment as a line's first character (after
    // blanks when `trim`).
    std::string_view lineComment = ";#";
    // A character that starts a comment anywhere on a line, 0 for none: a
    // value can then not hold it.
    char inlineComment = 0;
};

struct KeyValueLine {
    enum class Kind { Section, Entry, Malformed };
    Kind kind;
    unsigned number;        // from 1
    std::string_view name;  // the section's name (between the brackets), or the key
    std::string_view value; // an entry's value
    std::string_view text;  // the whole line as framed (comment and line break off)
};

namespace key_value_detail {

inline std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace key_value_detail

// Calls `take(const KeyValueLine&)` for every line that is not blank or a
// comment, in order, and stops at the first call that returns false. A
// line "[...]" is a Section (Malformed without its closing bracket); a line
// with "=" is an Entry, split at the first "="; any other line is
// Malformed. Returns false when a call returned false.
template <typename Take>
bool ForEachKeyValueLine(std::string_view text, const KeyValueSyntax& syntax, Take take) {
    using key_value_detail::Trimmed;
    unsigned number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (syntax.inlineComment != 0) line = line.substr(0, line.find(syntax.inlineComment));
        if (syntax.trim) line = Trimmed(line);
        if (line.empty() || syntax.lineComment.find(line.front()) != std::string_view::npos) continue;

        KeyValueLine framed{KeyValueLine::Kind::Malformed, number, {}, {}, line};
        if (line.front() == '[') {
            if (line.back() == ']') {
                framed.kind = KeyValueLine::Kind::Section;
                framed.name = line.substr(1, line.size() - 2);
                if (syntax.trim) framed.name = Trimmed(framed.name);
            }
        } else if (const size_t equals = line.find('='); equals != std::string_view::npos) {
            framed.kind = KeyValueLine::Kind::Entry;
            framed.name = line.substr(0, equals);
            framed.value = line.substr(equals + 1);
            if (syntax.trim) {
                framed.name = Trimmed(framed.name);
                framed.value = Trimmed(framed.value);
            }
        }
        if (!take(framed)) return false;
    }
    return true;
}
