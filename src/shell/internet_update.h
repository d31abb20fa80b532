// The internet source of an update: a firmware source over the FTP client
// that hands its result back to the update control through the callback the
// control passes in (it calls nothing of the control itself). In the order
// an internet update meets it:
//
//  1. StartInternetUpdate (from the start handler): keeps the control's
//     callback, loads the installation's server settings, installs OnFtpEvent
//     as the client's handler and starts the listing.
//  2. OnFtpEvent turns each result code into progress (10 connected, 20
//     listed, 35 downloaded) or a failure handed back to the user.
//  3. CheckInternetUpdate (on code 705, on the listing thread) compares the
//     controller behind the vendor driver, as this process's own manager
//     read it from the device, with the server's files and starts
//     the download of the newest matching one beside Brimlo.ini, or asks
//     whether to take a local file when the product names no model.
//  4. On code 708 the source hands back Downloaded, and the preparation
//     thread takes the downloaded file exactly as a local one: it checks it
//     before anything is sent to the controller, so a damaged file from the
//     server is refused and nothing is flashed. When the user answered Yes to
//     taking a local file, it hands back LocalFileWanted.
//
// ChosenRemoteFile and ChosenRemoteSize are written by the listing thread
// before the download thread that reads them is started.
#pragma once

#include <cstdint>
#include <string>

#include "internet/ftp_client.h"

constexpr const char* kStatusInternetFailed = " Failed to open the Internet.\r\n";
constexpr const char* kStatusServerConnectFailed = " Fail to connect Internet server.\r\n";
constexpr const char* kStatusDirectoryFailed = " Fail to move the directory.\r\n";
constexpr const char* kStatusNoServerFiles = " Server does not exist\r\n";
constexpr const char* kStatusRemoteOpenFailed = " Failed to open ftp file.\r\n";
constexpr const char* kStatusTransferFailed = " Fails download file.\r\n";
constexpr const char* kStatusInternetCancelled = " Canceled.\r\n";
constexpr const char* kStatusAlreadyLatest = " Already latest Touchscreen.\r\n";
constexpr const char* kQuestionNoModel =
    "F/W inch does not contain information.\r\nWould you like to proceed to select Local file?";

extern char ChosenRemoteFile[kFtpTextSize];  // the firmware file chosen on the server
extern uint32_t ChosenRemoteSize;            // its size as the listing reported it

// What the source hands back: the chosen file was downloaded to
// SelectedFirmwarePath, or the user wants a local file instead.
enum class SourceResult : uint8_t { Downloaded, LocalFileWanted };
using FirmwareSourceCallback = void (*)(SourceResult result);

// Starts the internet path: keeps `callback`, loads the server settings,
// installs OnFtpEvent and starts the listing. When the settings cannot be
// loaded the reason is logged (never the password), and like a listing that
// cannot start it ends in ReportFailure with " Failed to open the Internet.".
void StartInternetUpdate(FirmwareSourceCallback callback);

// The callback the next results go to (StartInternetUpdate sets it; a test
// that drives OnFtpEvent or CheckInternetUpdate alone sets it here).
void SetFirmwareSourceCallback(FirmwareSourceCallback callback);

// The FTP client's handler: acts on `client->result`. Failures (701 to 704,
// 706, 707, 710) go through ReportFailure with their messages; 705 runs
// CheckInternetUpdate; 708 sets the progress to 35 and hands back
// Downloaded. Returns 0.
int OnFtpEvent(CFtpClient* client);

// The internet source's judgement of the file at `path` before it goes any
// further (shell/internet_signature.h), for the preparation thread once the
// file's `bytes` were read and checked. A file this process did not download
// is not the source's to judge: true, `line` empty. For the downloaded file,
// with the run's trust (shell/run_trust.h) and the controller as this
// process's manager read it: true when it may go on to the judgement every
// file gets (update/firmware_trust.h), which shows the signature line or
// the warning; false with `line` the refusal.
bool JudgeDownloadedFile(const std::string& path, const std::string& bytes, std::string& line);

// Removes `path` (and the signature put beside it) when it is the file the
// last download of this process wrote: a downloaded file that fails the
// check is not left behind.
void DiscardRefusedDownload(const std::string& path);

// The update check after a complete listing of the static client. Returns 1
// when a download was started or the user answered Yes (LocalFileWanted
// handed back); 0 when the update ended through ReportFailure: no suitable
// controller (none, or a HID command interface), no newer matching file,
// No to the question, or a download that could not be started.
int32_t CheckInternetUpdate();
