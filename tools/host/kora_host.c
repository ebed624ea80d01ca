/* The host side of the request socket. */
#define _GNU_SOURCE
#include "kora/host.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* Four 16-bit words, each sent low byte first whatever the byte order of the host. */
enum { WIRE_SIZE = 8 };

/* An empty variable counts as unset. Masking the vector keeps the name at two hexadecimal digits. */
int kora_socket_path(unsigned vector, char *buf, size_t cap) {
    const char *dir = getenv("KORA_RUNTIME_DIR");
    const char *xdg = getenv("XDG_RUNTIME_DIR");
    int n;
    if (dir != NULL && dir[0] != '\0') {
        /* Stopping at length 1 keeps a bare "/" intact; "/run/k//" becomes "/run/k". */
        size_t len = strlen(dir);
        while (len > 1 && dir[len - 1] == '/') --len;  /* the driver names it without them */
        n = snprintf(buf, cap, "%.*s/int%02x", (int)len, dir, vector & 0xFFu);
    } else if (xdg != NULL && xdg[0] != '\0') {
        n = snprintf(buf, cap, "%s/kora/int%02x", xdg, vector & 0xFFu);
    } else {
        n = snprintf(buf, cap, "/tmp/kora-%u/int%02x", (unsigned)geteuid(), vector & 0xFFu);
    }
    /* snprintf returns the length it wanted to write, so a result equal to cap already means the
       text was cut. */
    return n < 0 || (size_t)n >= cap ? -ENAMETOOLONG : 0;
}

/* Returns a descriptor that the caller must close, or a negative errno value. */
int kora_connect_path(const char *path) {
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    /* ">=" keeps room for the terminating zero. */
    if (strlen(path) >= sizeof addr.sun_path) return -ENAMETOOLONG;
    strcpy(addr.sun_path, path);

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    int rc;
    do rc = connect(fd, (struct sockaddr *)&addr, sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        /* close() may overwrite errno, so it is saved first. */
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

static void put_word(unsigned char *p, uint16_t w) {
    p[0] = (unsigned char)(w & 0xFF);
    p[1] = (unsigned char)(w >> 8);
}

static uint16_t get_word(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

/* Blocks until the whole reply is in. After a failure part of a message may be left in the stream,
   so the connection should be closed and not used for another call. */
int kora_call(int connection, const struct kora_request *request, struct kora_request *reply) {
    unsigned char buf[WIRE_SIZE];
    put_word(buf, request->code);
    put_word(buf + 2, request->x);
    put_word(buf + 4, request->y);
    put_word(buf + 6, request->spare);
    size_t done = 0;
    while (done < WIRE_SIZE) {
        /* Without MSG_NOSIGNAL a vanished driver would end the process with SIGPIPE. The EPIPE it
           gives instead is reported as -ECONNRESET, the same as an end of stream in the receive
           loop. */
        ssize_t n = send(connection, buf + done, WIRE_SIZE - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && errno != EINTR) {
            return errno == EPIPE ? -ECONNRESET : -errno;
        }
    }
    done = 0;
    /* A stream socket may deliver the eight bytes in pieces, so reading goes on until all have
       come. */
    while (done < WIRE_SIZE) {
        ssize_t n = recv(connection, buf + done, WIRE_SIZE - done, 0);
        if (n > 0)
            done += (size_t)n;
        else if (n == 0)
            return -ECONNRESET;
        else if (errno != EINTR)
            return -errno;
    }
    reply->code = get_word(buf);
    reply->x = get_word(buf + 2);
    reply->y = get_word(buf + 4);
    reply->spare = get_word(buf + 6);
    return 0;
}

void kora_close(int connection) {
    if (connection >= 0) close(connection);
}
