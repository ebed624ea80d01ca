// Serial ports COM1 and COM2 on the devices of KORA_COM1 and KORA_COM2.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kora {

class PosixSerial {
public:
    bool init(uint16_t port, char* why, size_t cap);
    uint8_t status(uint16_t port);
    bool await(uint16_t port, uint32_t status_reads);
    uint8_t receive(uint16_t port);
    bool send(uint16_t port, uint8_t byte);
};

}  // namespace kora
