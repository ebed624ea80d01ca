// The host's request, which is also its reply: four 16-bit words in AX, BX, CX, DX order.
#pragma once
#include <cstdint>

namespace kora {

struct RequestBlock {
    uint16_t code = 0;   // AX
    uint16_t x = 0;      // BX
    uint16_t y = 0;      // CX
    uint16_t spare = 0;  // DX, carried back unchanged
};

enum RequestCode : uint16_t {
    REQ_BEGIN_PLOT = 1,
    REQ_END_PLOT = 2,
    REQ_MOVE = 3,
    REQ_DRAW = 4,
    REQ_SELECT_PEN = 5,
    REQ_PEN_SPEED = 6,
    REQ_LINE_TYPE = 7,
    REQ_PEN_UP = 8,
    REQ_ABORT_PLOT = 9,
};

}  // namespace kora
