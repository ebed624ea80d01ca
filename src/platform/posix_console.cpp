/*
 * Collects console output in out_ and takes standard input one byte at a time. Reading a key or a
 * line and polling for a key flush first, so a prompt is written out before the program waits.
 * Once a read finds the end of input or fails, ended_ stays set.
 */
#include "platform/posix_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kora {

// Minimal console until the terminal handling lands: bytes in and out, no terminal modes.
void PosixConsole::put(uint8_t c) {
    out_.push_back(static_cast<char>(c));
    if (out_.size() >= 4096) flush();
}

void PosixConsole::flush() {
    size_t done = 0;
    while (done < out_.size()) {
        ssize_t n = ::write(STDOUT_FILENO, out_.data() + done, out_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A failed write drops the rest of the buffer, so a closed output cannot keep the caller
        // in this loop.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    out_.clear();
}

int PosixConsole::read_key() {
    flush();
    unsigned char c;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        ended_ = true;
        return -1;
    }
}

bool PosixConsole::key_waiting() {
    flush();
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

int PosixConsole::read_line(char* buf, size_t cap) {
    flush();
    size_t kept = 0;
    bool any = false;
    for (;;) {
        int c = read_key();
        if (c < 0) {
            if (!any) return -1;
            break;
        }
        any = true;
        if (c == '\n') break;
        // One byte is kept for the NUL. Characters beyond that are read and dropped, so they do
        // not turn up in the next line: with cap 4, "abcdef" gives "abc".
        if (kept + 1 < cap) buf[kept++] = static_cast<char>(c);
    }
    buf[kept] = '\0';
    return static_cast<int>(kept);
}

int PosixConsole::edit_line(char* buf, size_t max_chars) { return read_line(buf, max_chars + 1); }

}  // namespace kora
