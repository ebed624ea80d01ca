/* SPDX-License-Identifier: MIT */
/* A host of the kora plotter driver: any program that connects to the driver's socket and
 * plays plot requests to it, one at a time, each answered by its own four words.
 *
 * Errors come back as negative errno values; nothing is printed. Link with kora_host. */
#ifndef KORA_HOST_H
#define KORA_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Request codes, in the AX word. Other codes are answered and otherwise ignored. */
enum kora_request_code {
    KORA_BEGIN_PLOT = 1,
    KORA_END_PLOT = 2,
    KORA_MOVE = 3,       /* x, y */
    KORA_DRAW = 4,       /* x, y */
    KORA_SELECT_PEN = 5, /* x: pen */
    KORA_PEN_SPEED = 6,  /* x: speed */
    KORA_LINE_TYPE = 7,  /* x: line type */
    KORA_PEN_UP = 8,
    KORA_ABORT_PLOT = 9
};

/* A request and its reply: the words AX, BX, CX, DX. */
struct kora_request {
    uint16_t code;
    uint16_t x;
    uint16_t y;
    uint16_t spare;
};

/* On the socket a request and its reply are 8 bytes: the four words, each little-endian. */
enum { KORA_WIRE_SIZE = 8 };
void kora_request_encode(const struct kora_request *request, uint8_t out[KORA_WIRE_SIZE]);
void kora_request_decode(const uint8_t in[KORA_WIRE_SIZE], struct kora_request *request);

/* The folder of the request sockets: $KORA_RUNTIME_DIR without trailing slashes, else
 * $XDG_RUNTIME_DIR/kora, else /tmp/kora-<uid>. Returns 0, or -ENAMETOOLONG when the path does
 * not fit in `cap` bytes. */
int kora_runtime_dir(char *buf, size_t cap);
/* The socket of the driver at interrupt `vector` (its low 8 bits): int<xx> in that folder,
 * two lower-case hexadecimal digits. Returns 0, or -ENAMETOOLONG. */
int kora_socket_path(unsigned vector, char *buf, size_t cap);

/* Connects to the driver at `vector`, or at the socket `path`. Returns a connection (>= 0) or
 * a negative errno: -ENOENT or -ECONNREFUSED when no driver answers there, -EPERM when the
 * socket is another user's. A driver busy with another host queues the connection. */
int kora_connect(unsigned vector);
int kora_connect_path(const char *path);

/* Sends `request` and waits until the driver has served it; its answer is stored in `reply`.
 * Returns 0, or a negative errno; -ECONNRESET when the driver closed the connection, -ECANCELED
 * when kora_cancel() ended the plot. A signal does not cut the wait short: the request is
 * always served whole. */
int kora_call(int connection, const struct kora_request *request, struct kora_request *reply);

/* Asks for the plot in progress to be aborted, from anywhere: it only sets a flag, so a host's
 * own SIGINT or SIGTERM handler may call it. kora_call acts on it between requests, never
 * inside one:
 * - asked while a request is served, that request is finished first; then, unless it was an
 *   end or abort plot (no plot is left to abort), abort plot is sent and the call returns
 *   -ECANCELED with the abort's reply in `reply`;
 * - asked between two calls, the next call sends abort plot in place of its request and
 *   returns -ECANCELED, or sends nothing when its request is a begin plot (`reply` then all
 *   zero).
 * Asked again while that abort is served, it is the same stop. The flag is the process's, for
 * any connection; a host keeps calling kora_call as it would until -ECANCELED comes back. */
void kora_cancel(void);

void kora_close(int connection);

#ifdef __cplusplus
}
#endif

#endif /* KORA_HOST_H */
