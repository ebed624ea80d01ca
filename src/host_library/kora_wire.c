/* SPDX-License-Identifier: MIT */
/* The wire shared by the driver and the host library: the 8-byte request and the socket path. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kora/host.h"

/* Shifts rather than a memory copy fix the order whatever the machine's own: 0x1234 goes out as 34
   then 12. */
static void put_word(uint8_t *p, uint16_t w) {
    p[0] = (uint8_t)(w & 0xFFu);
    p[1] = (uint8_t)(w >> 8);
}

static uint16_t get_word(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

void kora_request_encode(const struct kora_request *request, uint8_t out[KORA_WIRE_SIZE]) {
    put_word(out, request->code);
    put_word(out + 2, request->x);
    put_word(out + 4, request->y);
    put_word(out + 6, request->spare);
}

void kora_request_decode(const uint8_t in[KORA_WIRE_SIZE], struct kora_request *request) {
    request->code = get_word(in);
    request->x = get_word(in + 2);
    request->y = get_word(in + 4);
    request->spare = get_word(in + 6);
}

/* snprintf returns the length it wanted without the NUL, so n equal to cap already means a cut
   path: 10 characters need a cap of 11. */
static int fits(int n, size_t cap) { return n < 0 || (size_t)n >= cap ? -ENAMETOOLONG : 0; }

int kora_runtime_dir(char *buf, size_t cap) {
    const char *dir = getenv("KORA_RUNTIME_DIR");
    const char *xdg = getenv("XDG_RUNTIME_DIR");
    /* An empty variable counts as unset. The loop below keeps the first character, so "/" stays
       "/". */
    if (dir != NULL && dir[0] != '\0') {
        /* A trailing slash would make lstat() follow a symbolic link at the folder's name. */
        size_t len = strlen(dir);
        while (len > 1 && dir[len - 1] == '/') --len;
        /* The precision of "%.*s" is an int, and a greater length would not survive the cast. */
        if (len > (size_t)0x7FFFFFFF) return -ENAMETOOLONG;
        return fits(snprintf(buf, cap, "%.*s", (int)len, dir), cap);
    }
    if (xdg != NULL && xdg[0] != '\0') return fits(snprintf(buf, cap, "%s/kora", xdg), cap);
    return fits(snprintf(buf, cap, "/tmp/kora-%u", (unsigned)geteuid()), cap);
}

int kora_socket_path(unsigned vector, char *buf, size_t cap) {
    int rc = kora_runtime_dir(buf, cap);
    if (rc != 0) return rc;
    size_t len = strlen(buf);
    /* The folder already in buf stays, and the name gets only the room after it. Vector 0x178 is
       masked to 0x78 and gives "/int78". */
    return fits(snprintf(buf + len, cap - len, "/int%02x", vector & 0xFFu), cap - len);
}
