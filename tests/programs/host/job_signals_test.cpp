// SPDX-License-Identifier: MIT
// kora-host's job signals, each case in a child process of its own: the signal's handling is
// the process's, and its ending is what the parent sees.
#include "job_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "kora/host.h"

namespace kora::host {
namespace {

struct Ended {
    int status = 0;      // as waitpid gives it
    int stops = 0;       // times the child stopped (continued by the parent each time)
    std::string said;    // its standard error
};

Ended in_child(const std::function<void()>& body) {
    int err[2];
    EXPECT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        ::close(err[0]);
        body();
        std::_Exit(0);
    }
    ::close(err[1]);
    Ended e;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid) break;
        if (WIFSTOPPED(status)) {
            EXPECT_EQ(WSTOPSIG(status), SIGSTOP) << "stopped for good, whatever its group";
            ++e.stops;
            ::kill(pid, SIGCONT);
            continue;
        }
        e.status = status;
        break;
    }
    char buf[512];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) e.said.append(buf, static_cast<size_t>(n));
    ::close(err[0]);
    return e;
}

// Exits with `code` from the child when `ok` does not hold, naming the failed check.
void check(bool ok, int code) {
    if (!ok) std::_Exit(code);
}

TEST(JobSignals, TheFirstEndSignalCancelsThePlotAndTheNextOnlySaySo) {
    const Ended e = in_child([] {
        catch_job_signals(false);
        ::raise(SIGTERM);
        ::raise(SIGINT);
        check(end_signal() == SIGTERM, 10);
        // The stop reached the library: the next call aborts instead of drawing.
        int fds[2];
        check(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0, 11);
        const kora_request begin{KORA_BEGIN_PLOT, 0, 0, 0};
        kora_request reply{};
        check(kora_call(fds[0], &begin, &reply) == -ECANCELED, 12);
        end_by(end_signal());
    });
    ASSERT_TRUE(WIFSIGNALED(e.status)) << "exit " << WEXITSTATUS(e.status);
    EXPECT_EQ(WTERMSIG(e.status), SIGTERM);
    EXPECT_EQ(e.said, "kora-host: already aborting the plot; it ends as soon as the driver answers\n");
}

TEST(JobSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    const Ended e = in_child([] {
        ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
        catch_job_signals(false);
        ::raise(SIGHUP);
        check(end_signal() == 0, 10);
    });
    ASSERT_TRUE(WIFEXITED(e.status));
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
}

TEST(JobSignals, CtrlZStopsAtOnceWithThePenUpAndWaitsForTheLiftWithItDown) {
    const Ended e = in_child([] {
        catch_job_signals(false);
        pen_may_be_down(false);
        ::raise(SIGTSTP);  // stopped here until the parent continues it
        check(!take_pause(), 10);
        check(take_stopped_time().count() > 0, 11);
        check(take_stopped_time().count() == 0, 12);
        pen_may_be_down(true);
        ::raise(SIGTSTP);  // not stopped: the loop lifts the pen first
        check(take_pause(), 13);
        check(!take_pause(), 14);
    });
    ASSERT_TRUE(WIFEXITED(e.status));
    EXPECT_EQ(WEXITSTATUS(e.status), 0) << "the check that failed";
    EXPECT_EQ(e.stops, 1);
}

}  // namespace
}  // namespace kora::host
