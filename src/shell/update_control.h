// One firmware update from the "Update Start" button to the bootloader's
// last step, in the order an update meets it:
//
//  1. OnUpdateStart (the button): with a selected file that still exists the
//     preparation thread starts at once; otherwise the log is cleared and
//     SelectFirmwareFile asks for a .tfw file (progress 5, 40, 45), or, with
//     the internet source chosen (UseInternet 1, UseLocalFile 0), the file is
//     fetched from the firmware server (shell/internet_update.h).
//  2. PrepareUpdateThread checks the file, writes it as the `Tfw` entry of
//     Brimlo.ini with the controller's `Location` (50) and asks the
//     controller for download mode through RequestDownloadModeHid or
//     RequestDownloadModePipe (60). When the controller already is in
//     download mode it starts DownloadThread itself. The controller is the
//     manager's current device, unless the pending entry names a location
//     whose bootloader waits (an update cut off there): the new file goes to
//     that one, and no other controller is asked for anything.
//  3. The controller leaves the bus and comes back as the bootloader at its
//     location; the monitor loop finds the entry and starts DownloadThread.
//  4. DownloadThread opens the bootloader at DownloadLocation (the manager's
//     current one when that is empty), checks the file again and runs the
//     query, erase and program, verify and reset (70, 80, 90); on success it
//     deletes Brimlo.ini and line mode's entry at the controller's location
//     in BrimloLine.ini (100). It sets UpdateFinished either way and
//     records the end with the controller's location. The steps from the
//     wait for the bootloader to the reset are the update engine's
//     (update/controller_update.h), with the dialog's waits and tries; the
//     thread gathers their inputs and words each end.
//
// Every failure that hands the update back to the user goes through
// ReportFailure; an update cut off after step 2 keeps its `Tfw` entry, so the
// next entry of the bootloader takes it up again. Threads are detached; each
// end is recorded in update/update_outcome.h.
//
// What is flashed is what was checked: within one process the download
// thread takes the file the preparation thread checked and recorded (the
// settings file's own memory, shell/settings_file.h), and every device file it
// opens is one that this process's own manager listed (shell/device_link.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "firmware/checked_firmware.h"

#include "shell/app_window.h"
#include "shell/internet_update.h"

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
constexpr const char* kStatusSettingsFailed = " Fail to record the update in the settings file.\r\n";
constexpr const char* kStatusNoDownloadMode = " Touchscreen did not enter download mode.\r\n";
constexpr const char* kStatusStopped = " Touchscreen update stopped.\r\n";

// The failures of a download that follows its controller's location: no
// bootloader there within the wait, or several that cannot be told apart.
std::string NoBootloaderAtStatus(const std::string& location);
std::string SeveralBootloadersAtStatus(const std::string& location);

// The flow's waits are the engine's steps (update/controller_steps.h) run
// with the dialog's own numbers (update/waits.h): kDialogBootloaderWait for the
// bootloader, kDialogBootloaderOpen for its open, kDevicePathWait for the
// device path, and kDownloadModeWaitMs (unless a front end sets another) for
// download mode after the request.

// The update control's callback for the internet source
// (shell/internet_update.h): a downloaded file goes to the preparation
// thread; a wish for a local file asks for one.
void TakeFirmwareSourceResult(SourceResult result);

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
// ends with 0, at once when another download thread is still running: only
// one bootloader conversation runs at a time.
uint32_t PrepareUpdateThread(void* unused);
uint32_t DownloadThread(void* unused);

// Hands the flow a file the front end read and checked when the user named
// it (firmware/checked_firmware.h): the preparation takes these bytes for
// that path instead of reading the file again.
void OfferCheckedFirmware(std::shared_ptr<const CheckedFirmware> firmware);

// What the last bootloader conversation was given: the file's name, the
// SHA-256 of the bytes flashed and the data bytes no region held (not
// written). Empty before any conversation.
struct FlashedFirmware {
    std::string name;
    std::string sha256;
    std::optional<uint64_t> outsideBytes;
};
FlashedFirmware LastFlashedFirmware();

// Start the routines on detached threads.
void StartPrepareThread();
void StartDownloadThread();

// How many threads started by the two above have not ended yet. A front end
// that shuts down cleanly waits for 0; the flows themselves never wait.
int32_t RunningUpdateThreads();

// Asks the update threads to stop: the preparation thread sends no
// download-mode request it has not sent yet, and the bootloader conversation
// stops before its next packet (the pending entry is kept and the outcome is
// Stopped). A verified device still gets its reset. Lasts until
// AllowUpdateWork.
void StopUpdateWork();
void AllowUpdateWork();
bool UpdateWorkStopped();
// The flag itself, for a wait that must end on it (a question on a terminal).
const std::atomic<bool>& UpdateWorkStopFlag();

// The wait for download mode after the request was sent. The preparation
// thread notes the request; the monitor loop notes the entry and, on every
// cycle without it, ends the wait once the time-out (kDownloadModeWaitMs
// unless a front end set another) has passed: ReportFailure with
// kStatusNoDownloadMode.
void SetDownloadModeEntryTimeout(uint32_t timeoutMs);

// The folder the download thread saves the controller's firmware into
// before it erases (update/update_steps.h); empty, as the dialog leaves it:
// no backup. A backup that cannot be read or saved fails the download
// before the erase. SavedFirmwareBackup: the file the last download saved
// there, empty when none.
void SetFirmwareBackupFolder(const std::string& folder);
std::string SavedFirmwareBackup();
void NoteDownloadModeRequested();
void NoteDownloadModeEntered();
void EndDownloadModeWaitIfOverdue();

// Send the download-mode request to DownloadDevicePath: the pipe framing
// (4 bytes) or the HID framing (one report of RequestReportLength bytes).
// Return 1 when the request was written, 0 when the path did not open.
int32_t RequestDownloadModePipe();
int32_t RequestDownloadModeHid();
