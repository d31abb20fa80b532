// The signature of a firmware file the internet source downloaded. The FTP
// client fetches "NAME.tfw.minisig" beside the chosen file into memory
// (internet/ftp_client.h); the source keeps it for the file's path when the
// download ends, and the preparation thread judges the file with it before
// anything is sent to the controller:
// - as an Internet file (trust/signature_policy.h): when any key is known, a
//   file without a good signature of a trusted key is never flashed, and no
//   allowance lets it through; a signature over 4 KiB, or one whose transfer
//   broke off, is refused too;
// - a good signature's model and version must equal those the server name
//   carries (update/firmware_name.h): the name chose the file as newer, so
//   the signed contents must be what the name promised.
// When no key is known the file goes through as before, with the run's one
// warning (shell/run_trust.h).
#pragma once

#include <optional>
#include <string>

#include "internet/ftp_client.h"
#include "trust/signature_policy.h"

// Keeps what the client found beside the file now at `path` (called when
// the download ends), and puts a fetched signature beside the file as
// PATH.minisig (a pending update taken up by a later run finds it there);
// any earlier file at that name is removed. Replaces what an earlier
// download kept.
void KeepDownloadedSignature(const std::string& path, RemoteSignature found, std::string bytes);

// Whether `path` is the file the last download wrote; then `signature` is
// what the server had beside it.
bool DownloadedSignature(const std::string& path, SignatureFile& signature);

// Forgets the kept signature (a new update starts, or its file was removed).
void ForgetDownloadedSignature();

// The signature file as the policy reads it, from what the client found.
SignatureFile SignatureFromDownload(RemoteSignature found, std::string bytes);

// The internet source's own check of an accepted verdict for the file named
// `fileName`: empty when the verdict carries no signed fields (no key known)
// or they equal the name's model and version; else the refusal's sentence.
std::string CheckSignedNameMatch(const SignatureVerdict& verdict, const std::string& fileName);

// Judges the downloaded file's bytes with its signature and the run's trust
// (Internet origin), then the name check; a verdict that fails the name
// check comes back Refused with that sentence.
SignatureVerdict JudgeDownloadedFirmware(const std::string& bytes, const std::string& fileName,
                                         const SignatureFile& signature, const KeyRing& ring, bool allowDowngrade,
                                         std::optional<ControllerFacts> controller);
