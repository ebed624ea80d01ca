// The console on standard input and output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kora {

class PosixConsole {
public:
    void put(uint8_t c);
    void flush();
    int read_key();
    bool key_waiting();
    int read_line(char* buf, size_t cap);
    int edit_line(char* buf, size_t max_chars);
    bool input_ended() const { return ended_; }

private:
    std::string out_;
    bool ended_ = false;
};

}  // namespace kora
