// The outcomes of the FTP client's steps, one code each. The client reports
// them as the value of CFtpClient::result (internet/ftp_client.h); the FTP
// session's tasks end with them too (internet/ftp_session.h). The comment
// of each code says how the client's connection stands when its callback
// runs.
#pragma once

#include <cstdint>

enum FtpResult : int32_t {
    kFtpConnected = 700,          // connection open
    kFtpInternetFailed = 701,     // closed: the internet services did not open
    kFtpConnectFailed = 702,      // closed: the server is unreachable or refused the login
    kFtpDirectoryFailed = 703,    // closed: changing to `directory` failed
    kFtpNoFiles = 704,            // closed: `directory` holds no usable "*.tfw" file
    kFtpListed = 705,             // open for the download: `files` filled
    kFtpOpenFileFailed = 706,     // closed: the remote file did not open, or its name is unusable
    kFtpTransferFailed = 707,     // closed: reading failed, the data did not add up to `expectedSize`,
                                  // or the local file could not be written
    kFtpDownloaded = 708,         // closed: the local file holds `expectedSize` bytes
    kFtpBlockWritten = 709,       // open: one block of at most 1024 bytes was written
    kFtpStopped = 710,            // closed: `keepGoing` was 0
};
