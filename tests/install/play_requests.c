/* SPDX-License-Identifier: MIT */
/* A host built from an installed kora: plays a short plot to the driver at vector 78 and checks
 * that every reply is the request's own words. */
#include <kora/host.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const struct kora_request plot[] = {
        {KORA_BEGIN_PLOT, 0, 0, 0}, {KORA_MOVE, 200, 200, 0},   {KORA_DRAW, 1200, 200, 0},
        {KORA_DRAW, 1200, 900, 0},  {KORA_SELECT_PEN, 2, 0, 0}, {KORA_DRAW, 200, 200, 0},
        {KORA_END_PLOT, 0, 0, 0},
    };
    int c = kora_connect(0x78);
    if (c < 0) {
        fprintf(stderr, "play_requests: no driver: %s\n", strerror(-c));
        return 1;
    }
    for (size_t i = 0; i < sizeof plot / sizeof plot[0]; ++i) {
        struct kora_request reply;
        int rc = kora_call(c, &plot[i], &reply);
        if (rc != 0 || memcmp(&reply, &plot[i], sizeof reply) != 0) {
            fprintf(stderr, "play_requests: request %zu: %s\n", i, rc ? strerror(-rc) : "wrong reply");
            kora_close(c);
            return 1;
        }
    }
    kora_close(c);
    printf("played %zu requests\n", sizeof plot / sizeof plot[0]);
    return 0;
}
