// SPDX-License-Identifier: MIT
// A scripted machine for unit tests: console bytes in and out, host requests, plotter bytes,
// send time-outs, the tick and an in-memory file system, each with a back door to set it up
// and to read what the driver did. Nothing sleeps: every wait is a count.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kora::test {

class FakePlatform : public Platform {
public:
    // ---- console
    std::string console_out;   // everything the driver wrote
    std::string console_in;    // bytes still to be read, keys and lines alike
    // Keys that appear only while the driver blocks for a key, never at a key test: the user
    // answers a prompt, he does not type ahead.
    std::string answers;
    bool input_ended = false;  // set once a read found console_in empty
    int key_reads = 0;

    void type(const std::string& bytes) { console_in += bytes; }
    std::string take_console() { std::string s; s.swap(console_out); return s; }

    void console_put(uint8_t c) override { console_out.push_back(static_cast<char>(c)); }
    // Echoed keys as a pipe gets them; `echoes` keeps them apart for the tests that ask.
    std::string echoes;
    void console_echo(uint8_t c) override {
        echoes.push_back(static_cast<char>(c));
        console_put(c);
    }
    int console_read_key() override;
    bool console_key_waiting() override { return !console_in.empty(); }
    int console_read_line(char* buf, size_t cap) override;
    bool console_input_ended() override { return input_ended; }

    // ---- host exchange
    std::deque<kora_request> requests;  // still to come
    std::vector<kora_request> replies;  // what the host got back, in order
    int exchanges = 0;
    // Runs after each request has been taken, before it is served (a test's hook).
    std::function<void(FakePlatform&, const kora_request&)> on_request;

    void queue(uint16_t code, uint16_t x = 0, uint16_t y = 0, uint16_t spare = 0) {
        requests.push_back(kora_request{code, x, y, spare});
    }
    bool host_exchange(uint16_t vector, kora_request& request) override;
    uint16_t exchange_vector = 0;
    // The claim of the vector: refused when claim_ok is false (a live driver there), with
    // claim_refusal shown on the console as the platform would.
    bool claim_ok = true;
    std::string claim_refusal = "\n\rA driver is already installed.\n\rExiting. Driver not initalized.";
    int claims = 0;
    uint16_t claim_vector = 0;
    size_t console_at_claim = 0;  // how much had been written when the vector was claimed
    bool host_claim(uint16_t vector) override;

    // ---- serial
    struct RxByte {
        uint8_t byte;
        uint32_t after_reads;  // status reads that find nothing before this byte is there
    };
    struct Port {
        std::string tx;                 // bytes handed to the line, in order
        std::deque<RxByte> rx;          // what the plotter will send
        std::deque<bool> send_results;  // per send attempt; empty means success
        int send_attempts = 0;
        uint64_t status_reads = 0;      // counted by serial_status and serial_await
        int awaits = 0;                 // serial_await calls
        int init_calls = 0;
        std::vector<int> reopened_after;  // send_attempts at each serial_reopen
        bool reopen_anew = false;         // what serial_reopen answers: a new line, or the same
        std::string failure;            // told once by serial_failure, then cleared
    };
    Port ports[2];
    bool serial_ok = true;
    std::string serial_why = "cannot open /dev/fake: No such file or directory";
    // Called with each byte the driver hands to the line (a scripted plotter).
    std::function<void(FakePlatform&, uint16_t port, uint8_t byte)> on_tx;

    void plotter_sends(const std::string& bytes, uint32_t after_reads = 0, uint16_t port = 0) {
        for (size_t i = 0; i < bytes.size(); ++i)
            ports[port].rx.push_back({static_cast<uint8_t>(bytes[i]), i == 0 ? after_reads : 0});
    }
    std::string take_tx(uint16_t port = 0) { std::string s; s.swap(ports[port].tx); return s; }

    bool serial_init(uint16_t port, char* why, size_t why_cap) override;
    uint8_t serial_status(uint16_t port) override;
    bool serial_await(uint16_t port, uint32_t status_reads) override;
    uint8_t serial_receive(uint16_t port) override;
    bool serial_send(uint16_t port, uint8_t byte) override;
    std::string port_problem;  // what serial_check says, when not empty
    bool serial_check(uint16_t, char* why, size_t why_cap) override {
        std::snprintf(why, why_cap, "%s", port_problem.c_str());
        return port_problem.empty();
    }
    bool serial_reopen(uint16_t port) override {
        ports[port & 1].reopened_after.push_back(ports[port & 1].send_attempts);
        return ports[port & 1].reopen_anew;
    }
    bool serial_failure(uint16_t port, char* why, size_t why_cap) override;

    std::vector<std::string> outcomes;  // each plot_outcome, in order
    void plot_outcome(const char* text) override { outcomes.emplace_back(text); }

    // ---- tick: advances by one every `reads_per_tick` reads
    uint32_t reads_per_tick = 1000;
    uint64_t tick_reads = 0;
    uint8_t timer_tick() override {
        ++tick_reads;
        return static_cast<uint8_t>(tick_reads / reads_per_tick);
    }

    // ---- drives
    char drive = 'C';
    int drives = 3;
    char current_drive() override { return drive; }
    int drive_count() override { return drives; }
    void drive_error(char letter, char* why, size_t why_cap) override;

    // ---- files, kept in memory by path as the driver names them
    std::map<std::string, std::string> files;
    std::set<std::string> unopenable;  // paths whose open fails
    size_t disk_room = SIZE_MAX;       // bytes that writes may still add in all
    bool fail_reads = false;
    bool fail_writes = false;
    bool fail_close = false;           // closes report an error (the handle is released)
    int open_count() const { return static_cast<int>(open_.size()); }
    bool exists(const std::string& path) const { return files.count(path) != 0; }

    FileHandle file_open(const char* path, FileMode mode, bool private_file) override;
    // The reason the last failed open gives: the path and a fixed text.
    std::string open_error;
    void file_error(char* why, size_t why_cap) override;
    bool file_write(FileHandle f, const uint8_t* data, size_t n) override;
    long file_read(FileHandle f, uint8_t* buf, size_t n) override;
    bool file_rewind(FileHandle f) override;
    bool file_close(FileHandle f) override;
    bool file_remove(const char* path) override;
    // The installed data folder is the prefix kDataDir in `files`.
    static constexpr const char* kDataDir = "/installed/share/kora/";
    FileHandle data_file_open(const char* name) override;
    std::map<std::string, bool> private_files;  // path -> opened as private
    std::vector<std::string> file_writes;       // each file_write call's bytes, in order
    std::vector<std::string> take_file_writes() { std::vector<std::string> w; w.swap(file_writes); return w; }

private:
    struct Open {
        std::string path;
        FileMode mode;
        size_t pos = 0;
    };
    std::map<FileHandle, Open> open_;
    FileHandle next_handle_ = 3;
};

}  // namespace kora::test
