// SPDX-License-Identifier: MIT
// SIGTERM asks the resident driver to unload. Every blocking wait of the POSIX platform also
// watches unload_fd(), so that a request in progress ends quickly instead of blocking on.
#pragma once

namespace kora {

// SIGTERM unloads; SIGINT and SIGHUP are ignored; SIGPIPE never kills the driver.
void install_unload_signals();
bool unload_requested();
// Readable once unloading has been requested (include it in every poll).
int unload_fd();
// The connection whose blocking read SIGTERM must end (shut down for reading); -1 for none.
// A blocking read costs one system call a request where a poll first would cost two.
void set_unload_wake_socket(int fd);

}  // namespace kora
