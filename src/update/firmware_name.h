// The firmware name rule, which the update engine owns: which firmware file
// suits a controller, by the model and version a file's name carries (the
// firmware server's naming, used as well for every local file that line mode
// and the fit checks take), and the choice of the newest matching file on
// the server for the internet source. The controller's model is its screen
// size in inches, the last word of its product text; its version is its firmware version text from the first
// digit on. Server file names carry both in fields separated by underscores
// (runs of underscores count as one): the first field that begins with a
// digit is the model (leading zeros dropped), the field after it is not used,
// and the field after that, cut at its first ".", ends in the version: its
// last three characters. "ABC_042_X_R105.tfw" is model 42, version 105.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internet/ftp_client.h"
#include "support/oc_vect.h"

// The model and version work buffers: at most 49 characters and a zero.
constexpr size_t kModelVersionBufferSize = 50;

// Fills `model` and `version` from the current device's shared-state fields.
// Returns 0, with both empty, when the device is a HID command interface
// (bit 0 of `deviceFlags`: only the controller behind the vendor driver is
// compared with the server's files) or the product text, cut at its first
// "(", holds no blank. Returns -1 when the text after its last blank, zeros
// and blanks skipped, does not begin with a digit from 1 to 9 or is longer
// than the model buffer holds. Otherwise 1: the model is that text, the
// version the version text from its first digit on (empty when it has none),
// cut to the 49 characters its buffer holds. Both texts are read only within
// their views, zero-terminated or not.
int GetDeviceModelAndVersion(uint32_t deviceFlags, std::string_view product, std::string_view versionText,
                             char (&model)[kModelVersionBufferSize], char (&version)[kModelVersionBufferSize]);

// Walks `files` in listing order and keeps the last file that beats the
// model and version in the buffers: the same model (ignoring letter case), a
// version whose first character lies in the same pair as the buffer's ("0"
// and "1", "2" and "3", ... "8" and "9"), and a greater version (a text
// comparison ignoring letter case). Each such file's model and version then
// replace the buffers, so a later file must beat it; of two equal versions
// the earlier file stays chosen. Names without a model field or a version
// field are passed over, and so are names whose version field is shorter than
// three characters: they cannot carry a three-digit version. Returns 1 with
// `chosenName` and `chosenSize` set when a file was chosen, else 0 with the
// buffers untouched.
int FindNewerFirmware(const OCVect<SFtpFileList>& files, char (&model)[kModelVersionBufferSize],
                      char (&version)[kModelVersionBufferSize], char (&chosenName)[kFtpTextSize],
                      uint32_t& chosenSize);

// Whether a firmware file named `fileName` (the name alone, without its
// folder) is one for a controller whose product text and version text are
// `product` and `versionText`, by the rule above: the name's model field
// equals the controller's model (the product text's last word, as
// GetDeviceModelAndVersion reads it for any kind of device; letter case
// ignored) and its version lies in the same pair as the controller's. The
// version need not be newer: a file may put the same or an older firmware
// back. False when either side has no model.
bool FirmwareNameSuits(std::string_view fileName, std::string_view product, std::string_view versionText);

// Whether `fileName` names a model and a version by the rule above at all: a
// name that does not ("brimlo-demo.tfw") says nothing of the controller it is
// for.
bool FirmwareNameNamesModel(std::string_view fileName);

// The model and version a file name carries by the rule above ("42" and
// "105" for "ABC_042_X_R105.tfw"); false, both left as they were, when it
// names none. The internet source holds a signed file's fields against them.
bool ReadFirmwareNameFields(std::string_view fileName, std::string& model, std::string& version);

// The controller's model as records and tables show it: the model that
// GetDeviceModelAndVersion reads from the product text for any kind of
// device, or the whole product text when it names none.
std::string ControllerModel(std::string_view product);
