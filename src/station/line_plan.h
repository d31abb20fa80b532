// Which controllers a line-mode run takes, and with which file, from one scan
// of this process's own and the pending entries (update/line_pending.h):
//
//   update --device SEL FILE   the one controller SEL names, with FILE, in
//                              either mode (a pending entry there is
//                              replaced); in normal mode FILE must fit it
//                              when FILE's name names a model (as for
//                              --all; not with --force), a name that
//                              names none fits
//   update --device SEL        the one controller SEL names, with the file
//                              pending at its location
//   update --all FILE          every controller in normal mode that FILE
//                              fits (firmware_choice.h: FirmwareNameSuits;
//                              all of them with --force), with FILE; and
//                              every controller waiting in its bootloader at
//                              a pending location, with its pending file
//                              (with --force also one where nothing is
//                              pending, with FILE)
//   update --all               every controller at a pending location, in
//                              either mode, with its pending file
//   verify FILE --device SEL   the one controller SEL names
//   verify FILE --all          every controller in normal mode that FILE
//                              fits (all of them with --force)
//   verify FILE                the one controller on the bus
//
// A controller that is left out is named in `notes` with the reason.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "update/line_job.h"
#include "update/line_scan.h"

struct LineRequest {
    LineTask task = LineTask::Update;
    std::string selector;      // --device; empty: none
    bool all = false;          // --all
    bool force = false;        // --force: no fit rule
    std::string firmwarePath;  // FILE; empty: none
};

// How a plan learns a controller in normal mode's identity: LineBus's
// ReadIdentity, or a test's table.
using LineIdentityReader = std::function<LineIdentity(const LineController&)>;

// Fills `plans` (identity read for every controller in normal mode) and
// `notes`. Returns false with `error` set when the request names no
// controller: a selector that matches none or several (with the list of
// what is there), nothing pending where a file is needed, no controller at
// all, a file whose name does not fit the controller --device names;
// `plans` is then empty.
bool PlanLineRun(const LineRequest& request, const std::vector<LineController>& seen,
                 const std::map<std::string, std::string>& pending, LineBus& bus, std::vector<LinePlan>& plans,
                 std::vector<std::string>& notes, std::string& error);
// The same with the identities from `read`.
bool PlanLineRun(const LineRequest& request, const std::vector<LineController>& seen,
                 const std::map<std::string, std::string>& pending, const LineIdentityReader& read,
                 std::vector<LinePlan>& plans, std::vector<std::string>& notes, std::string& error);
