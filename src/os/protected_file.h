// Files that decide what the program trusts (the machine's trusted signing
// keys, its list of revoked keys), and the plain files an operator names for
// one run. Both are read without ever blocking: a FIFO, a device or a folder
// at the name is refused at once, not opened for reading.
//
// A file "kept by the administrator" is one that no ordinary user can have
// put there or changed:
// - Linux: the file, and the folder it is listed in, are owned by root and
//   writable by neither group nor others. The check is made on the opened
//   file (fstat), so a file swapped after the check is not the one read.
// - Windows: the files live in a folder beside the program, which the
//   installer puts under the program files folder where only administrators
//   may write. The file's owner and access rules are not examined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum class ProtectedRead : uint8_t {
    Done,             // `bytes` holds the whole file
    Missing,          // nothing at that path
    NotRegular,       // a FIFO, a device, a folder or a socket at that path
    NotAdministrator, // owned by someone other than the administrator (root)
    OthersMayWrite,   // group or others may write the file or its folder
    TooLarge,         // more than the bound; nothing is kept
    Failed,           // it could not be opened or read; LastPlatformError() names the call
};

enum class FileKeeper : uint8_t {
    Anyone,         // an operator's own file: only its kind and size are checked
    Administrator,  // a machine-wide file: owner and write access are checked too
};

// Reads the regular file at `path` whole into `bytes` when it holds at most
// `maxBytes` bytes and passes the checks of `keeper`. `bytes` is empty unless
// the result is Done.
ProtectedRead ReadProtectedFile(const std::string& path, size_t maxBytes, FileKeeper keeper, std::string& bytes);

// Checks that the folder at `path` is kept by the administrator (on Windows:
// that it is a folder). Done when it is; Missing when there is none.
ProtectedRead CheckProtectedFolder(const std::string& path);

enum class FolderListing : uint8_t {
    Done,     // `names` holds the entries found, possibly none
    Missing,  // no folder at that path
    Failed,   // it could not be listed; LastPlatformError() names the call
};

// The names (without the folder) of the entries in `folder` whose names end
// in `suffix`, sorted bytewise. Entries whose names begin with "." are left
// out. The entries' kinds are not checked here: reading one tells.
FolderListing ListFolder(const std::string& folder, std::string_view suffix, std::vector<std::string>& names);

// "not a regular file", "owned by a user other than root" ...: what a result
// other than Done says about a file, for a warning.
std::string DescribeProtectedRead(ProtectedRead result);

}  // namespace os
