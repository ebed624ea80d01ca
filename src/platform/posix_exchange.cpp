#include "platform/posix_exchange.h"

#include "platform/posix_console.h"

namespace kora {

// Placeholder until the socket exchange lands.
bool PosixExchange::exchange(uint16_t, RequestBlock&) {
    console_.flush();
    return false;
}

}  // namespace kora
