// Serial ports COM1 and COM2 on the devices of KORA_COM1 and KORA_COM2 (default /dev/ttyS0,
// /dev/ttyS1), 9600 baud 7E1, paced by the driver itself.
#pragma once
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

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
};

class PosixSerial {
public:
    // Characters a second at 9600 baud with 7E1 framing (10 bits a character).
    static constexpr int64_t kCharsPerSecond = 960;
    static constexpr int64_t kCharNs = (1000000000 + kCharsPerSecond - 1) / kCharsPerSecond;
    // Bytes the port may run ahead of its line: a UART's FIFO.
    static constexpr int64_t kMaxAhead = 16;
    // A status read that finds nothing stands for this long.
    static constexpr int64_t kStatusReadNs = 2750;
    static constexpr int64_t kSendTimeoutNs = 1000000000;

    explicit PosixSerial(SerialSystem* sys = nullptr);  // nullptr: the real system
    ~PosixSerial();
    PosixSerial(const PosixSerial&) = delete;
    PosixSerial& operator=(const PosixSerial&) = delete;

    bool init(uint16_t port, char* why, size_t cap);
    uint8_t status(uint16_t port);
    bool await(uint16_t port, uint32_t status_reads);
    uint8_t receive(uint16_t port);
    bool send(uint16_t port, uint8_t byte);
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
        uint8_t rx[64] = {};
        size_t rx_head = 0;
        size_t rx_len = 0;
    };

    Line* line_for(uint16_t port);
    bool open_line(uint16_t port, Line& line, char* why, size_t cap);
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
