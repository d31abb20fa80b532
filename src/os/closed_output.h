// What a write to a standard stream whose reader went away does to the
// program. A command piped into `head` or `sed '/x/q'` loses its reader
// part-way; an update must still go to its end and record its outcome, so
// such a write fails (and is ignored by the caller) instead of ending the
// process.
#pragma once

namespace os {

// From now on a write to a pipe or socket that nobody reads any more fails
// with an error instead of ending the program: on Linux SIGPIPE is ignored
// (programs this process starts get its default action back); Windows never
// ends a program for it, so there it does nothing. Returns false when the
// setting cannot be made (the program then ends as before).
bool KeepRunningWhenOutputCloses();

}  // namespace os
