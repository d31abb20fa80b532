// Which names from an FTP server may become the name of a local file, and
// how such names compare ignoring letter case.
#pragma once

#include <string_view>

// True when `name` can stand as one file name inside a local folder on any
// system: not empty, not "." or "..", shorter than 260 characters, and free of
// path separators ('/' and '\\'), colons (drive letters, alternate streams)
// and control characters.
bool IsUsableRemoteFileName(std::string_view name);

// True when `name` ends in `extension` (".tfw"), ignoring letter case.
bool HasExtension(std::string_view name, std::string_view extension);
