// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kora::fuzz {

void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "invariant broken: %s (%s)\n", what, detail);
    std::abort();
}

uint8_t Reader::byte() { return p_ < end_ ? *p_++ : 0; }

uint16_t Reader::u16() {
    // The low byte is taken in a statement of its own because the operands of | have no set order.
    // Bytes 34 12 (hex) give 0x1234; a lone last byte gets a high byte of 0.
    uint16_t lo = byte();
    return static_cast<uint16_t>(lo | (byte() << 8));
}

std::string Reader::block() {
    size_t n = u16();
    // A length beyond the end is cut to what is left, so any input makes a valid block: 05 00
    // followed by "ab" gives "ab" and leaves nothing for rest().
    if (n > left()) n = left();
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
}

std::string Reader::rest() {
    std::string s(reinterpret_cast<const char*>(p_), left());
    p_ = end_;
    return s;
}

FileHandle WatchingPlatform::file_open(const char* path, FileMode mode, bool private_file) {
    // Strictly less, which leaves a byte for the terminating NUL.
    KORA_CHECK(std::strlen(path) < static_cast<size_t>(kOutPathRoom), "path longer than its room");
    FileHandle h = FakePlatform::file_open(path, mode, private_file);
    if (h == kNoFile) return h;
    live_.insert(h);
    // Counted after the insertion, so the new handle is included: the driver has to close one file
    // before it opens the next. A failed open has returned above and counts for nothing.
    KORA_CHECK(live_.size() <= 1, "more than one file open at a time");
    if (mode != FileMode::ReadText) {
        if (private_file) {
            private_paths_.insert(path);
        } else {
            // An ordinary file now stands at this path, so check_plot_closed must no longer expect
            // it to be gone.
            private_paths_.erase(path);
        }
    }
    return h;
}

bool WatchingPlatform::file_write(FileHandle f, const uint8_t* data, size_t n) {
    KORA_CHECK(live_.count(f) != 0, "write to a file that is not open");
    // st_ refers to the driver's own state, so the flag is read as it stands at the moment of the
    // call.
    KORA_CHECK(st_.output_stopped == 0, "file write while the output is stopped");
    return FakePlatform::file_write(f, data, n);
}

long WatchingPlatform::file_read(FileHandle f, uint8_t* buf, size_t n) {
    KORA_CHECK(live_.count(f) != 0, "read from a file that is not open");
    return FakePlatform::file_read(f, buf, n);
}

bool WatchingPlatform::file_rewind(FileHandle f) {
    KORA_CHECK(live_.count(f) != 0, "rewind of a file that is not open");
    return FakePlatform::file_rewind(f);
}

bool WatchingPlatform::file_close(FileHandle f) {
    // The erase both tests and forgets the handle, so a second close of it aborts. It comes before
    // the fake's close, so a close that reports failure still counts as done.
    KORA_CHECK(live_.erase(f) == 1, "close of a file that is not open");
    return FakePlatform::file_close(f);
}

bool WatchingPlatform::serial_send(uint16_t port, uint8_t byte) {
    KORA_CHECK(port <= 1, "a port beyond COM2");
    KORA_CHECK(st_.output_stopped == 0, "byte sent while the output is stopped");
    return FakePlatform::serial_send(port, byte);
}

int WatchingPlatform::console_read_key() {
    // The same rule guards all three console calls, the mere key test included: gathered has to be
    // back at 0 first.
    KORA_CHECK(st_.gathered == 0, "console input while file output waits");
    return FakePlatform::console_read_key();
}

bool WatchingPlatform::console_key_waiting() {
    KORA_CHECK(st_.gathered == 0, "console key test while file output waits");
    return FakePlatform::console_key_waiting();
}

int WatchingPlatform::console_read_line(char* buf, size_t cap) {
    KORA_CHECK(st_.gathered == 0, "console line read while file output waits");
    return FakePlatform::console_read_line(buf, cap);
}

void show(const std::string& console, const std::string& sent,
          const std::map<std::string, std::string>& files) {
    // Being set is enough, even to an empty value.
    if (std::getenv("KORA_FUZZ_SHOW") == nullptr) return;
    // To standard output, byte for byte (NULs included), apart from libFuzzer's own chatter.
    auto part = [](const std::string& head, const std::string& body) {
        std::fwrite(head.data(), 1, head.size(), stdout);
        std::fwrite(body.data(), 1, body.size(), stdout);
        std::fputc('\n', stdout);
    };
    part("--- console\n", console);
    part("--- sent\n", sent);
    for (const auto& [path, content] : files) part("--- file " + path + "\n", content);
    // abort() need not flush stdio, so without this a check that fails after show() could lose the
    // output it is meant to explain.
    std::fflush(stdout);
}

namespace {

bool terminated_within(const char* s, size_t room, size_t max_len) {
    // The search stops at the array's size, so text without a NUL is reported and not read past.
    // max_len can be tighter than the room, as for file_name.
    const void* nul = std::memchr(s, '\0', room);
    return nul != nullptr && static_cast<size_t>(static_cast<const char*>(nul) - s) <= max_len;
}

}  // namespace

void check_state(const DriverState& st) {
    // The rule runs one way: a plot may be canceled while output still runs, but output may not be
    // stopped with the plot uncanceled.
    KORA_CHECK(st.output_stopped == 0 || st.functions_canceled != 0,
               "output stopped but the plot not canceled");
    KORA_CHECK(terminated_within(st.file_name, sizeof st.file_name, kFileNameMax),
               "file_name not terminated within 63 characters");
    KORA_CHECK(terminated_within(st.out_path, sizeof st.out_path, kOutPathRoom - 1),
               "out_path not terminated in its room");
    KORA_CHECK(terminated_within(st.cmd, sizeof st.cmd, kCmdSize - 1), "cmd not terminated");
    KORA_CHECK(st.com_port <= 1, "com_port beyond COM2");
    KORA_CHECK(st.pen_state == 0 || st.pen_state == 1 || st.pen_state == 2, "pen_state out of range");
}

void check_plot_closed(const DriverState& st, const WatchingPlatform& fake) {
    KORA_CHECK(st.out_file == kNoFile, "plot file still held after the plot ended");
    // The check above asks what the driver believes, this one what the fake saw: a handle dropped
    // without a close passes the first and fails here.
    KORA_CHECK(fake.live_files() == 0, "a file still open after the plot ended");
    // Paths stay in the set after their files are deleted, so each is looked up again, those of
    // earlier plots too.
    for (const std::string& path : fake.private_paths()) {
        KORA_CHECK(!fake.exists(path), "spool file left after the plot ended");
    }
}

// Expects a fresh state: bits 0x04, 0x08 and 0x10 write their field either way, but the others,
// when clear, leave theirs as they were. file_name has to fit both arrays with its NUL, since
// strcpy does not measure them.
void apply_option_bits(DriverState& st, uint8_t options, const char* file_name) {
    if ((options & 0x01) != 0) {
        std::strcpy(st.file_name, file_name);
        std::strcpy(st.out_path, file_name);
        st.file_option = 1;
    }
    if ((options & 0x02) != 0) {
        st.mm_units = 1;
        st.longplot_min = 1625;
        st.longplot_max = 15240;
    }
    st.no_clip_check = (options & 0x04) != 0 ? 1 : 0;
    st.no_page_advance = (options & 0x08) != 0 ? 1 : 0;
    st.ink_wait = (options & 0x10) != 0 ? 1 : 0;
    if ((options & 0x20) != 0) st.temp_drive = 'D';
}

}  // namespace kora::fuzz
