// The FTP conversation that each platform provides to the client: open the
// internet services, log in to a server, change its current directory, list
// the files of one extension, and read one remote file as a stream of blocks.
// Windows speaks it through WinINet, Linux through libcurl; both use passive
// mode and binary transfers. Every function records its failure with
// os::SetLastPlatformError, naming the failed call; no message ever holds the
// password.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ftp {

// An open internet session, server connection or remote file; null = none.
using Handle = void*;

struct FoundFile {
    std::string name;  // as the server lists it; not yet checked as a local name
    uint64_t size = 0;
};

// Opens the internet services under the agent name. Null on failure.
Handle OpenInternet(const char* agent);

// Connects to `server` at `port` and logs in. Null when the server cannot be
// reached or refuses the login.
Handle ConnectToServer(Handle internet, const char* server, uint16_t port, const char* userName,
                       const char* password);

// Makes `directory` the current directory of the connection. False when the
// server refuses it.
bool ChangeDirectory(Handle connection, const char* directory);

// The plain files of the current directory whose names end in `extension`
// (".tfw"), with their sizes. False when the server lists none or the listing
// fails; `files` is then empty.
bool FindFiles(Handle connection, const char* extension, std::vector<FoundFile>& files);

// Opens `name` in the current directory for a binary download. Null when the
// server refuses it. Close the file before its connection.
Handle OpenRemoteFile(Handle connection, const char* name);

// Reads the next bytes of the file, at most `size`: the count read, 0 at the
// end of the data, -1 when the transfer fails.
int32_t ReadRemoteFile(Handle remoteFile, char* buffer, uint32_t size);

// Closes a handle of any kind from this layer; null is ignored.
void Close(Handle handle);

}  // namespace ftp
