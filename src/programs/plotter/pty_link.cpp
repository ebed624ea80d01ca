// SPDX-License-Identifier: MIT
#include "pty_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kora::plotter {

namespace {

// Sets up a pseudo-terminal and publishes its slave under a fixed path, and takes both down again.
// open_pty_link works on a local PtyLink and copies it to the caller only when every step has
// succeeded; until then a failure closes what was opened. why reads errno, so it has to run before
// another call can change it.
std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

bool set_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    // Raw mode turns off echo, line editing and the translation of carriage returns, which would
    // alter the bytes passing through.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool make_link(const std::string& target, const std::string& link_path, std::string& error) {
    // The first try may meet an old link and remove it; the second then creates the new one. If
    // another process takes the path in between, the loop gives up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (symlink(target.c_str(), link_path.c_str()) == 0) return true;
        if (errno != EEXIST) {
            error = why("can't create the link " + link_path);
            return false;
        }
        struct stat st {};
        // lstat looks at the link itself, so one whose target is gone is still recognised. If the
        // entry has vanished meanwhile, the next try may succeed.
        if (lstat(link_path.c_str(), &st) != 0) continue;
        if (!S_ISLNK(st.st_mode)) {
            error = "refusing to replace " + link_path + ": it is not a symbolic link";
            return false;
        }
        // A link left behind by an earlier plotter.
        if (unlink(link_path.c_str()) != 0 && errno != ENOENT) {
            error = why("can't replace the link " + link_path);
            return false;
        }
    }
    error = "can't create the link " + link_path + ": something keeps taking its place";
    return false;
}

}  // namespace

bool open_pty_link(const std::string& link_path, PtyLink& out, std::string& error) {
    PtyLink link;
    link.link_path = link_path;
    link.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (link.master < 0) {
        error = why("can't open a pseudo-terminal");
        return false;
    }
    // `msg` is built before the descriptors are closed, so it carries the errno of the step that
    // failed.
    auto fail = [&](const std::string& msg) {
        error = msg;
        if (link.held_slave >= 0) close(link.held_slave);
        close(link.master);
        return false;
    };
    if (grantpt(link.master) != 0 || unlockpt(link.master) != 0) return fail(why("can't unlock the pseudo-terminal"));
    const char* name = ptsname(link.master);
    if (name == nullptr) return fail(why("can't name the pseudo-terminal"));
    link.slave_path = name;
    link.held_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (link.held_slave < 0) return fail(why("can't open " + link.slave_path));
    if (!set_raw(link.held_slave)) return fail(why("can't set " + link.slave_path + " raw"));
    const int flags = fcntl(link.master, F_GETFL);
    if (flags < 0 || fcntl(link.master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(why("can't make the pseudo-terminal non-blocking"));
    }
    std::string link_error;
    // Comes last, so the path appears only when the line is ready and no later failure can leave
    // it behind.
    if (!make_link(link.slave_path, link_path, link_error)) return fail(link_error);
    out = link;
    return true;
}

void close_pty_link(PtyLink& link) {
    if (!link.link_path.empty()) {
        char target[4096];
        const ssize_t n = readlink(link.link_path.c_str(), target, sizeof target - 1);
        // readlink adds no terminator, so the length comes from n. A path that by now leads to
        // another slave is left alone.
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == link.slave_path) {
            unlink(link.link_path.c_str());
        }
    }
    if (link.held_slave >= 0) close(link.held_slave);
    if (link.master >= 0) close(link.master);
    // Back to -1 and empty paths, so a second call finds nothing to close or remove.
    link = PtyLink{};
}

}  // namespace kora::plotter
