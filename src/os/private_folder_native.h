// What each backend does for a private folder (os/private_folder.h): the
// folder's creation and removal. Every function that fails records the
// failed call with SetLastPlatformError.
#pragma once

#include <string>

namespace os {

// Creates a new folder that only the running user can open, under the
// system's folder for temporary files, and gives its path (narrow, as the
// portable code passes it to narrow calls). False when it cannot be made.
bool CreatePrivateFolder(std::string& folder);

// Removes the (empty) folder.
bool RemovePrivateFolder(const std::string& folder);

// The separator between the folder and a file name: '/' or '\\'.
char PrivateFolderSeparator();

}  // namespace os
