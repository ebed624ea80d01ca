// SPDX-License-Identifier: MIT
// Ctrl-C, SIGTERM and SIGHUP while kora-host plays: the request being served is finished, the
// plot aborted (kora_cancel), and kora-host ends as the signal would have ended it. Ctrl-Z:
// the pen is lifted before kora-host stops. The handlers only set flags, or stop the process
// at once when no pen can be down; the play loop acts on the flags between requests.
#pragma once
#include <chrono>

namespace kora::host {

// Catches the four signals; one ignored when kora-host started (nohup, a background job of a
// shell without job control) stays ignored. `line_shown`: the progress line is on standard
// error, and a note from a handler clears it first.
void catch_job_signals(bool line_shown);

// The first of SIGINT, SIGTERM and SIGHUP that came, or 0.
int end_signal();

// Whether the pen may be down at the plotter: from a draw sent until a move, a lift, a begin,
// an end or an abort has been served. A Ctrl-Z while it is up stops kora-host at once.
void pen_may_be_down(bool down);

// A Ctrl-Z came while the pen may have been down: the loop lifts it, then calls stop_here.
bool take_pause();

// Stops kora-host with SIGSTOP, which the kernel does not drop for an orphaned process group
// as it drops SIGTSTP; returns once it is continued.
void stop_here();

// The time kora-host spent stopped since the last call.
std::chrono::steady_clock::duration take_stopped_time();

// Ends the process as `sig` would have, so that the shell sees the signal (status 128 + sig).
[[noreturn]] void end_by(int sig);

}  // namespace kora::host
