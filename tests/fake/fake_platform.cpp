// SPDX-License-Identifier: MIT
#include "fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kora::test {

// Answers the driver's platform calls from queues and maps that a test fills beforehand, and
// counts or records the calls as it goes. Input is used up as it is read, while output piles up in
// strings for the test to inspect. Hooks run inside the call that triggers them, so a scripted
// plotter can queue its answer while a byte is being sent. File calls share one table of open
// handles, each with its own position, over contents keyed by path.
int FakePlatform::console_read_key() {
    ++key_reads;
    if (console_in.empty() && !answers.empty()) {
        console_in.push_back(answers.front());
        answers.erase(0, 1);
    }
    if (console_in.empty()) {
        input_ended = true;
        return -1;
    }
    // The cast keeps byte 0xFF as 255, distinct from the -1 that means the input ended.
    auto c = static_cast<uint8_t>(console_in.front());
    console_in.erase(0, 1);
    return c;
}

int FakePlatform::console_read_line(char* buf, size_t cap) {
    if (console_in.empty()) {
        input_ended = true;
        return -1;
    }
    size_t nl = console_in.find('\n');
    std::string line = console_in.substr(0, nl);
    console_in.erase(0, nl == std::string::npos ? std::string::npos : nl + 1);
    // The whole line has already left console_in, so what does not fit is lost: with cap 4,
    // "hello" gives "hel" and returns 3. The cap must be at least 1.
    size_t keep = std::min(line.size(), cap - 1);
    std::memcpy(buf, line.data(), keep);
    buf[keep] = '\0';
    return static_cast<int>(keep);
}

bool FakePlatform::host_claim(uint16_t vector) {
    ++claims;
    claim_vector = vector;
    console_at_claim = console_out.size();
    if (!claim_ok) console_out += claim_refusal;
    return claim_ok;
}

bool FakePlatform::host_exchange(uint16_t vector, kora_request& request) {
    exchange_vector = vector;
    // On entry the request still holds the answer to the previous one, so the first exchange has
    // none to record. Storing it before the empty check keeps the last reply too.
    if (exchanges++ > 0) replies.push_back(request);
    if (requests.empty()) return false;
    request = requests.front();
    requests.pop_front();
    if (on_request) on_request(*this, request);
    return true;
}

bool FakePlatform::serial_init(uint16_t port, char* why, size_t why_cap) {
    ++ports[port & 1].init_calls;
    if (serial_ok) return true;
    std::snprintf(why, why_cap, "%s", serial_why.c_str());
    return false;
}

bool FakePlatform::serial_failure(uint16_t port, char* why, size_t why_cap) {
    Port& p = ports[port & 1];
    if (p.failure.empty()) return false;
    std::snprintf(why, why_cap, "%s", p.failure.c_str());
    p.failure.clear();
    return true;
}

uint8_t FakePlatform::serial_status(uint16_t port) {
    Port& p = ports[port & 1];
    ++p.status_reads;
    return (!p.rx.empty() && p.rx.front().after_reads == 0) ? kLineDataReady : 0;
}

bool FakePlatform::serial_await(uint16_t port, uint32_t status_reads) {
    Port& p = ports[port & 1];
    ++p.awaits;
    // With after_reads 5, a wait of 3 fails and leaves 2; a second wait of 3 succeeds and counts 2
    // + 1 reads.
    if (p.rx.empty() || p.rx.front().after_reads >= status_reads) {
        if (!p.rx.empty()) p.rx.front().after_reads -= status_reads;
        p.status_reads += status_reads;
        return false;
    }
    p.status_reads += p.rx.front().after_reads + 1;
    p.rx.front().after_reads = 0;
    return true;
}

uint8_t FakePlatform::serial_receive(uint16_t port) {
    Port& p = ports[port & 1];
    if (p.rx.empty()) return 0;
    uint8_t b = p.rx.front().byte;
    p.rx.pop_front();
    return b;
}

bool FakePlatform::serial_send(uint16_t port, uint8_t byte) {
    Port& p = ports[port & 1];
    ++p.send_attempts;
    if (!p.send_results.empty()) {
        bool ok = p.send_results.front();
        p.send_results.pop_front();
        // A refused byte counts as an attempt but reaches neither tx nor the on_tx hook.
        if (!ok) return false;
    }
    p.tx.push_back(static_cast<char>(byte));
    if (on_tx) on_tx(*this, port, byte);
    return true;
}

void FakePlatform::drive_error(char letter, char* why, size_t why_cap) {
    std::snprintf(why, why_cap, "%c: is not mapped", letter);
}

void FakePlatform::file_error(char* why, size_t why_cap) {
    std::snprintf(why, why_cap, "%s", open_error.c_str());
}

FileHandle FakePlatform::file_open(const char* path, FileMode mode, bool private_file) {
    std::string p(path);
    if (unopenable.count(p) != 0) {
        open_error = p + ": Permission denied";
        return kNoFile;
    }
    if (mode == FileMode::ReadText) {
        if (files.count(p) == 0) {
            open_error = p + ": No such file or directory";
            return kNoFile;
        }
    } else {
        // Any mode but ReadText creates the file or empties an existing one.
        files[p].clear();
        private_files[p] = private_file;
    }
    FileHandle h = next_handle_++;
    open_[h] = Open{p, mode, 0};
    return h;
}

bool FakePlatform::file_write(FileHandle f, const uint8_t* data, size_t n) {
    auto it = open_.find(f);
    if (it == open_.end() || it->second.mode == FileMode::ReadText) return false;
    // Recorded before the failure checks, so tests also see the bytes of writes that fail.
    file_writes.emplace_back(reinterpret_cast<const char*>(data), n);
    if (fail_writes) return false;
    std::string& content = files[it->second.path];
    // A full disk takes part of a write: with room for 5, a write of 8 stores 5 and returns false.
    size_t n_ok = std::min(n, disk_room);
    disk_room -= n_ok;
    content.replace(it->second.pos, n_ok, reinterpret_cast<const char*>(data), n_ok);
    it->second.pos += n_ok;
    return n_ok == n;
}

long FakePlatform::file_read(FileHandle f, uint8_t* buf, size_t n) {
    auto it = open_.find(f);
    if (it == open_.end() || it->second.mode == FileMode::Write) return -1;
    if (fail_reads) return -1;
    const std::string& content = files[it->second.path];
    // Reopening a path for writing can shrink it below another handle's position; the test stops
    // the subtraction from wrapping.
    size_t avail = content.size() > it->second.pos ? content.size() - it->second.pos : 0;
    size_t k = std::min(n, avail);
    std::memcpy(buf, content.data() + it->second.pos, k);
    it->second.pos += k;
    return static_cast<long>(k);
}

bool FakePlatform::file_rewind(FileHandle f) {
    auto it = open_.find(f);
    if (it == open_.end()) return false;
    it->second.pos = 0;
    return true;
}

// The erase comes first, so a close made to fail still releases the handle.
bool FakePlatform::file_close(FileHandle f) { return open_.erase(f) != 0 && !fail_close; }

bool FakePlatform::file_remove(const char* path) { return files.erase(path) != 0; }

FileHandle FakePlatform::data_file_open(const char* name) {
    FileHandle f = file_open(name, FileMode::ReadText, false);
    // The bare name wins over the installed folder; if both fail, open_error names the installed
    // path.
    return f != kNoFile ? f : file_open((std::string(kDataDir) + name).c_str(), FileMode::ReadText, false);
}

}  // namespace kora::test
