// SPDX-License-Identifier: MIT
// Serial ports COM1 and COM2 on the devices of KORA_COM1 and KORA_COM2 (default /dev/ttyS0,
// /dev/ttyS1), 9600 baud 7E1, paced by the driver itself. "tcp:HOST:PORT" and
// "rfc2217:HOST:PORT" name a serial server on the network instead, paced the same way.
#pragma once
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "telnet.h"

namespace kora {

// Every system call the serial port makes, behind one seam: tests put a clock of their own
// behind the waits and inject the failures that devices give. Calls are made once each; the
// retries on EINTR live in PosixSerial.
class SerialSystem {
public:
    virtual ~SerialSystem() = default;
    virtual int open(const char* path, int flags);
    virtual int close(int fd);
    virtual ssize_t read(int fd, void* buf, size_t n);
    virtual ssize_t write(int fd, const void* buf, size_t n);
    // ppoll with a relative time-out in nanoseconds.
    virtual int poll(pollfd* fds, nfds_t n, int64_t timeout_ns);
    virtual int tcgetattr(int fd, termios* t);
    virtual int tcsetattr(int fd, const termios* t);
    // Discards what the line has received and nobody read (TCIFLUSH).
    virtual int discard_input(int fd);
    // Bytes the kernel still holds for the line (TIOCOUTQ); -1 when it cannot tell.
    virtual int output_queued(int fd);
    virtual int fstat(int fd, struct stat* s);
    virtual int stat(const char* path, struct stat* s);
    virtual const char* getenv(const char* name);
    virtual int64_t now_ns();  // monotonic
    virtual int unload_fd();   // readable once the driver is to unload
    // A connected, non-blocking TCP stream to host:port within `timeout_ns`, or -1 with `why`.
    virtual int connect_stream(const char* host, const char* port, int64_t timeout_ns, char* why, size_t cap);
    // send() on a stream, never raising SIGPIPE.
    virtual ssize_t send(int fd, const void* buf, size_t n);
};

// A port name that stands for a serial server: "tcp:HOST:PORT" (raw bytes) or
// "rfc2217:HOST:PORT" (telnet with the com-port option). HOST is a name, an IPv4 address or an
// IPv6 address in brackets; PORT 1 to 65535.
struct NetworkPort {
    bool telnet = false;
    std::string host;
    std::string port;
};
enum class PortName { Device, Network, BadNetwork };
// Device: not a network name. BadNetwork: `why` says what is wrong with it.
PortName parse_port_name(const char* name, NetworkPort& out, char* why, size_t cap);

class PosixSerial {
public:
    // Characters a second at 9600 baud with 7E1 framing (10 bits a character).
    static constexpr int64_t kCharsPerSecond = 960;
    static constexpr int64_t kCharNs = (1000000000 + kCharsPerSecond - 1) / kCharsPerSecond;
    // Bytes the port may run ahead of its line: a UART's FIFO.
    static constexpr int64_t kMaxAhead = 16;
    // A wait for room ends when no more than this is left ahead: a few ms of margin for the
    // wake-up, and room for several short texts before the next wait.
    static constexpr int64_t kLowWater = 4;
    // A status read that finds nothing stands for this long.
    static constexpr int64_t kStatusReadNs = 2750;
    static constexpr int64_t kSendTimeoutNs = 1000000000;

    explicit PosixSerial(SerialSystem* sys = nullptr);  // nullptr: the real system
    ~PosixSerial();
    PosixSerial(const PosixSerial&) = delete;
    PosixSerial& operator=(const PosixSerial&) = delete;

    bool init(uint16_t port, char* why, size_t cap);
    // Whether the port's device exists and may be opened for reading and writing, asked without
    // opening it; a network port is not connected to (true).
    bool check(uint16_t port, char* why, size_t cap);
    uint8_t status(uint16_t port);
    bool await(uint16_t port, uint32_t status_reads);
    uint8_t receive(uint16_t port);
    bool send(uint16_t port, uint8_t byte);
    // As many of the `n` bytes as may go now, in one write; see Platform::serial_send_burst.
    int send_burst(uint16_t port, const uint8_t* data, size_t n, bool stop_at_input);
    // Opens a port whose device went away (or connects again) with the same settings; true when
    // it did, false when the line was still open or still cannot be used.
    bool reopen(uint16_t port);
    // Why the line of `port` was last given up ("/dev/ttyUSB0: Input/output error"), once:
    // false when it was not, or has been told since.
    bool take_failure(uint16_t port, char* why, size_t cap);

private:
    enum class LineState { NotSetUp, Open, Dead };
    struct Line {
        LineState state = LineState::NotSetUp;
        int fd = -1;
        int64_t line_free_at = 0;  // when the line has sent all it was handed
        bool count_queue = false;  // the kernel's output queue is worth asking (a real UART)
        // A wait that watched for input found none at this time: a status read right after it
        // needs no call of its own.
        int64_t no_input_at = -1;
        uint8_t rx[64] = {};
        size_t rx_head = 0;
        size_t rx_len = 0;
        // A serial server on the network: its name, its telnet session (rfc2217:), and what
        // the connection has not yet taken (escapes and answers included).
        bool network = false;
        std::string name;
        std::unique_ptr<telnet::Session> telnet;
        std::string unsent;
    };

    Line* line_for(uint16_t port);
    bool open_line(uint16_t port, Line& line, char* why, size_t cap);
    bool connect_line(const char* name, const NetworkPort& where, Line& line, char* why, size_t cap);
    // Hands `unsent` to the connection as far as it takes it; false when it has broken.
    bool flush_unsent(Line& line);
    void discard_network_input(Line& line);
    bool configure(int fd, const char* device, char* why, size_t cap);
    bool same_device(int fd, const char* device);
    void drain(Line& line);
    void sleep_until(int64_t deadline);  // deaf to unloading: only for bounded waits
    void close_line(Line& line);
    void kill_line(Line& line);
    // kill_line for a failure of the line in use, kept for take_failure; `err` is the failing
    // call's errno, 0 when the other side hung up.
    void give_up_line(Line& line, int err);
    bool fill_rx(Line& line);
    // The steps of send_burst. wait_for_room: the bytes that may go now (> 0), 0 when a
    // received byte came first (with POLLIN in `input`), or -1 on a time-out.
    int64_t wait_for_room(Line& line, size_t n, short input, int64_t deadline);
    int queue_to_network(Line& line, const uint8_t* data, size_t take, bool stop_at_input);
    int write_to_device(Line& line, const uint8_t* data, size_t take, short input, int64_t deadline);
    // Sleeps until `deadline` (monotonic ns), or less when the line's fd (events) is ready.
    // Returns the revents of the line's fd, 0 on time-out, -1 when unloading.
    int wait(Line& line, short events, int64_t deadline);

    SerialSystem own_sys_;
    SerialSystem* sys_;
    Line lines_[2];
    std::string failures_[2];  // why each line was last given up, until told
    Line no_port_;
};

}  // namespace kora
