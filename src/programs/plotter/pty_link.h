// SPDX-License-Identifier: MIT
// The plotter's end of a pseudo-terminal, reachable through a symbolic link.
#pragma once
#include <string>

namespace kora::plotter {

struct PtyLink {
    int master = -1;
    int held_slave = -1;  // keeps the line up while the driver closes and reopens its side
    std::string slave_path;
    std::string link_path;
};

// Opens a pseudo-terminal with its slave raw, and points `link_path` at the slave. A symbolic
// link already there is replaced; anything else there is refused. False with `error` set.
bool open_pty_link(const std::string& link_path, PtyLink& out, std::string& error);

// Removes the link if it still points at this plotter's slave, and closes both ends.
void close_pty_link(PtyLink& link);

}  // namespace kora::plotter
