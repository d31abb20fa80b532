// Private-profile files: INI text of "[section]" lines and "key=value" lines
// below them, as Windows reads and writes them for a program's own settings.
// Sections and keys match without regard to letter case; blanks around keys
// and values are not part of them, and a value wrapped in matching quotes is
// read without them.
//
// Settings location: where a program keeps such a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Copies the value of `key` in `section` of the file at `path` into `buffer`
// (`size` bytes, always NUL-terminated when size is not 0), or `defaultValue`
// when the file, the section or the key is missing. A value longer than
// size - 1 is cut. Returns the number of characters copied.
uint32_t ReadProfileString(const char* path, const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size);

// Sets `key` in `section` to `value`, creating the file and the section when
// they are missing and keeping every other line as it was. Returns false,
// leaving the file as it was, when it cannot be written, or when a name or
// the value holds a line break (it would change other entries).
bool WriteProfileString(const char* path, const char* section, const char* key, const char* value);

// The folder of the program's own state files (the settings file, what it
// downloads): on Windows the executable's folder; on Linux never beside the
// executable (an installed program lives under /usr) but
// $XDG_STATE_HOME/brimlo when XDG_STATE_HOME is set, else
// /var/lib/brimlo for root and ~/.local/state/brimlo for anyone else, created
// (mode 0700) when missing. Empty when no such place can be found or made,
// and on Linux also when the folder, or the one that holds it, is a link, is
// owned by another user (the folder that holds it may also be root's), or is
// writable by its group or others: what is kept there decides which file is
// flashed, so nobody else may be able to put it there.
std::string StateFolder();

// Why StateFolder() gives no folder, in words for the user ("refusing the
// state folder: /home/a/state is writable by its group or others (mode
// 0777)"); empty when it gives one (always on Windows).
std::string StateFolderProblem();

// The full path of the state file `fileName` in StateFolder(); empty when
// there is none.
std::string SettingsFileLocation(const char* fileName);

}  // namespace os
