// A folder of this process's own for files that must reach another component
// by name (a library that takes only paths) without any other user being
// able to change them between the write and the read.
//
// The folder is created new, with a name nobody chose before, inside the
// system's folder for temporary files: on Linux by mkdtemp (mode 0700, in
// $TMPDIR when it is an absolute path, else /tmp); on Windows under the
// user's temporary folder, with an access list that grants the running user
// alone and is not inherited from above. Files in it are created new too
// (never through a link or over an earlier file) with owner-only rights.
// Destroying the folder removes the files it wrote and then the folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Creates the folder. False when it cannot be made; LastPlatformError()
    // names the failed call, and the object holds nothing.
    bool Create();

    // Writes `bytes` as the new file `name` (a plain name, no separator) in
    // the folder and gives its full path in `path`. False, leaving no file,
    // when nothing is held, the name is taken or unfit, or a write fails.
    // On Windows `path` is in the ANSI code page, for callers that open it
    // with narrow calls; a folder that has no ANSI name fails here.
    bool WriteFile(const std::string& name, std::string_view bytes, std::string& path);

    // The folder's path; empty when nothing is held.
    const std::string& Path() const { return folder; }

private:
    void RemoveAll();

    std::string folder;
    std::vector<std::string> files;
};

}  // namespace os
