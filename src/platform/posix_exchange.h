// The host exchange on a Unix stream socket, one per interrupt vector.
#pragma once
#include <cstdint>

#include "core/request.h"

namespace kora {

class PosixConsole;

class PosixExchange {
public:
    explicit PosixExchange(PosixConsole& console) : console_(console) {}
    bool exchange(uint16_t vector, RequestBlock& request);

private:
    PosixConsole& console_;
};

}  // namespace kora
