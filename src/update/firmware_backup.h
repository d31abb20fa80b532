// Saving a controller's firmware as Intel HEX at the addresses of a
// firmware file (firmware/device_firmware_hex.h), whole or not at all
// (os/whole_file.h): `brimlo-cli read OUT.hex`, and the backup an update
// saves into a folder before it erases, one file per controller named by
// its serial number (or, without one, its location) and the time.
//
// The output is checked before the controller is touched: FirmwareHexFile
// creates its temporary file (OUT.part) when it is opened, so a missing
// folder, a folder that cannot be written or a folder at the output's name
// is told at once; CheckBackupFolder does the same for a backup folder.
#pragma once

#include <chrono>
#include <string>

#include "firmware/device_read.h"
#include "os/whole_file.h"

// One HEX file of a device's firmware. Destroying it before Commit leaves
// the target as it was and removes the temporary file.
class FirmwareHexFile {
public:
    // Creates the temporary file for `path`. False with `error` naming the
    // path and why: "the folder DIR does not exist", "DIR is not a folder",
    // "a folder stands at that name", or that it cannot be written there with the
    // system's reason.
    bool Open(const std::string& path, std::string& error);

    // Writes the firmware's HEX text and puts the file in place. False with
    // `error` set when nothing is open, the text cannot be made or the
    // write, sync or rename fails; the target then stays as it was.
    bool Commit(const DeviceFirmware& firmware, std::string& error);

    const std::string& Path() const { return path_; }

private:
    os::WholeFileWriter writer_;
    std::string path_;
};

// The backup's file name: "SERIAL-20261219T030405Z.hex" with the time in
// UTC to the second (no colons, which Windows file names cannot hold); the
// location in place of an empty serial number, "controller" when both are
// empty. Every character other than an ASCII letter, digit, ".", "-" or "_"
// is written as "_", so that no serial number or location can name another
// folder, and a leading "." as "_", so that no name is hidden.
std::string BackupFileName(const std::string& serial, const std::string& location,
                           std::chrono::system_clock::time_point when);

// Whether firmware backups can be written into `folder`: it exists, is a
// folder and a file can be created in it (one is created and removed). False
// with `error` naming the folder and why.
bool CheckBackupFolder(const std::string& folder, std::string& error);

// Writes `firmware` whole as FOLDER/BackupFileName(serial, location, when),
// replacing a file of that name (a backup of the same controller in the
// same second). True with `path` set to the file's path; false with `error`
// naming the path and why, nothing left behind.
bool WriteFirmwareBackup(const std::string& folder, const std::string& serial, const std::string& location,
                         std::chrono::system_clock::time_point when, const DeviceFirmware& firmware,
                         std::string& path, std::string& error);
