// Appending one line to a log file that several processes may write at
// once (the update history).
//
// The line goes to the end of the file in a single write, the file opened
// for appending only (Linux O_APPEND, Windows FILE_APPEND_DATA), so lines of
// concurrent writers follow one another whole and never interleave; on
// Windows the writers also take turns through a lock, waiting at most 2 s
// for theirs. A link at the name is refused, never followed (Linux
// O_NOFOLLOW; Windows opens the reparse point itself and refuses it), and so
// is anything that is not a plain file: a FIFO there cannot make the writer
// wait.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// Appends `line` and a line feed to the file at `path`, creating it with
// `mode` (os/whole_file.h) when it is missing. False when `line` holds a line
// break, or when the file cannot be opened or written; LastPlatformError()
// (os/last_error.h) then names the call that failed. When the system took
// only part of the line, a line feed is appended after it, so that the next
// line starts on a line of its own, and the result is false.
bool AppendLine(const std::string& path, std::string_view line, uint32_t mode);

}  // namespace os
