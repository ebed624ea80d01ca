/* SPDX-License-Identifier: MIT */
/* The host side of the request socket; the wire itself is kora_wire.c. */
#define _GNU_SOURCE
#include "kora/host.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int kora_connect_path(const char *path) {
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) return -ENAMETOOLONG;
    strcpy(addr.sun_path, path);

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    int rc;
    do rc = connect(fd, (struct sockaddr *)&addr, sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(fd);
        return -err;
    }
    /* Whoever made the socket hears every request: it must be our own driver. */
    struct ucred peer;
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
        close(fd);
        return -EPERM;
    }
    return fd;
}

int kora_connect(unsigned vector) {
    char path[sizeof(((struct sockaddr_un *)0)->sun_path)];
    int rc = kora_socket_path(vector, path, sizeof path);
    return rc != 0 ? rc : kora_connect_path(path);
}

/* Set by kora_cancel(), perhaps in a signal handler; acted on and cleared by kora_call. */
static volatile sig_atomic_t cancel_asked;

void kora_cancel(void) { cancel_asked = 1; }

/* One request and its reply. EINTR is retried: a signal never leaves half a request sent. */
static int exchange(int connection, const struct kora_request *request, struct kora_request *reply) {
    uint8_t buf[KORA_WIRE_SIZE];
    kora_request_encode(request, buf);
    size_t done = 0;
    while (done < KORA_WIRE_SIZE) {
        ssize_t n = send(connection, buf + done, KORA_WIRE_SIZE - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && errno != EINTR) {
            return errno == EPIPE ? -ECONNRESET : -errno;
        }
    }
    done = 0;
    while (done < KORA_WIRE_SIZE) {
        ssize_t n = recv(connection, buf + done, KORA_WIRE_SIZE - done, 0);
        if (n > 0)
            done += (size_t)n;
        else if (n == 0)
            return -ECONNRESET;
        else if (errno != EINTR)
            return -errno;
    }
    kora_request_decode(buf, reply);
    return 0;
}

static int abort_plot(int connection, struct kora_request *reply) {
    const struct kora_request abort = {KORA_ABORT_PLOT, 0, 0, 0};
    int rc = exchange(connection, &abort, reply);
    cancel_asked = 0; /* asked again while the abort was served: this abort answers it too */
    return rc != 0 ? rc : -ECANCELED;
}

int kora_call(int connection, const struct kora_request *request, struct kora_request *reply) {
    if (cancel_asked) {
        cancel_asked = 0;
        if (request->code != KORA_BEGIN_PLOT) return abort_plot(connection, reply);
        memset(reply, 0, sizeof *reply);
        return -ECANCELED;
    }
    int rc = exchange(connection, request, reply);
    if (rc != 0 || !cancel_asked) return rc;
    cancel_asked = 0;
    if (request->code == KORA_END_PLOT || request->code == KORA_ABORT_PLOT) return 0;
    return abort_plot(connection, reply);
}

void kora_close(int connection) {
    if (connection >= 0) close(connection);
}
