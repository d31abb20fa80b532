// One firmware update from the "Update Start" button to the bootloader's
// last step, in the order an update meets it:
//
//  1. OnUpdateStart (the button): with a selected file that still exists the
//     preparation thread starts at once; otherwise the log is cleared and
//     SelectFirmwareFile asks for a .tfw file (progress 5, 40, 45), or, with
//     the internet source chosen (UseInternet 1, UseLocalFile 0), the file is
//     fetched from the firmware server (app/internet_update.h).
//  2. PrepareUpdateThread checks the file, writes it as the `Tfw` entry of
//     Brimlo.ini (50) and asks the controller for download mode through
//     RequestDownloadModeHid or RequestDownloadModePipe (60). When the
//     controller already is in download mode it starts DownloadThread itself.
//  3. The controller leaves the bus and comes back as the bootloader; the
//     monitor loop finds the `Tfw` entry and starts DownloadThread.
//  4. DownloadThread opens the bootloader, checks the file again and runs the
//     query, erase and program, verify and reset (70, 80, 90); on success it
//     deletes Brimlo.ini (100). It sets UpdateFinished either way.
//
// Every failure that hands the update back to the user goes through
// ReportFailure; an update cut off after step 2 keeps its `Tfw` entry, so the
// next entry of the bootloader takes it up again. Threads are detached.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/app_window.h"

// Status texts the flows write.
constexpr const char* kStatusUpdateStart = " Touchscreen update start.\r\n";
constexpr const char* kStatusSelectFile = " Select update file.\r\n";
constexpr const char* kStatusCancelled = " Cancel openfile dialog.\r\n";
constexpr const char* kStatusReady = " Ready to update file.\r\n";
constexpr const char* kStatusLedTest =
    " The HID LED Test program is being used now.\r\n Please try again after it is completed.\r\n";
constexpr const char* kStatusNoTouchscreen = " No Touchscreen found.\r\n";
constexpr const char* kStatusFailed = " Fail to update Touchscreen. Please, Retry again.\r\n";
constexpr const char* kStatusRequestReady = " Touchscreen update is ready.\r\n";
constexpr const char* kStatusOpenFailed = " Fail to open the update file.\r\n";
constexpr const char* kStatusFileRefused = " Fail to check the update file.\r\n";
constexpr const char* kStatusDownloadStart = " Download mode start.\r\n";
constexpr const char* kStatusUpdating = " Updating...\r\n";
constexpr const char* kStatusVerifying = " Verifying...\r\n";
constexpr const char* kStatusSuccess = " Success to update Touchscreen\r\n";

// How long the download thread looks for download mode (10 ms apart), and
// how often it tries to open the bootloader (1 s apart) before it gives up.
constexpr int32_t kDownloadModeLooks = 501;
constexpr int32_t kBootloaderOpenAttempts = 10;

// The start handler, on the user-interface thread.
void OnUpdateStart(AppWindow& window);

// Asks for a .tfw file into `path` (`size` bytes: the initial name and the
// result). Returns 1 when a file was chosen; 0 when the choice was cancelled,
// with `path` emptied, the progress at 0 and "Update Start" enabled.
int32_t SelectFirmwareFile(AppWindow& window, char* path, size_t size);

// Asks for a local file on the caller's thread and, when one is chosen,
// starts the preparation thread. Does nothing without a main window.
void AskForLocalFile();

// Thread routines. PrepareUpdateThread ends with 1 when the update goes on
// (download mode requested or entered), 0 when it stopped; DownloadThread
// ends with 0.
uint32_t PrepareUpdateThread(void* unused);
uint32_t DownloadThread(void* unused);

// Start the routines on detached threads.
void StartPrepareThread();
void StartDownloadThread();

// How many threads started by the two above have not ended yet. A front end
// that shuts down cleanly waits for 0; the flows themselves never wait.
int32_t RunningUpdateThreads();

// Send the download-mode request to DownloadDevicePath: the pipe framing
// (4 bytes) or the HID framing (one report of RequestReportLength bytes).
// Return 1 when the request was written, 0 when the path did not open.
int32_t RequestDownloadModePipe();
int32_t RequestDownloadModeHid();
