// SPDX-License-Identifier: MIT
// The plotter behind its serial interface: an input buffer that the line fills and the pen
// works off, XON/XOFF pacing as ESC.I and ESC.N set it up, the answer to "OH;", and the faults
// that tests ask for. It keeps no time of its own: the caller decides how many bytes the line
// delivers and how many the pen takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "drawing/hpgl/device_control.h"
#include "hpgl_reader.h"

namespace kora::plotter {

inline constexpr unsigned char kXon = 17;
inline constexpr unsigned char kXoff = 19;

struct DeviceSetup {
    size_t buffer_size = 1024;
    ClipLimits clip = kDefaultClip;
    std::optional<std::string> answer;  // replaces the clip limits answer, sent as it stands
    bool silent = false;                // LOCAL mode: takes data, sends nothing back
    std::optional<uint64_t> xoff_after;  // XOFF after this many bytes, and never XON
    hpgl::Sink* mechanism = nullptr;     // told of the pen's motions as it works the buffer off
};

struct DeviceStats {
    uint64_t received = 0;
    uint64_t lost = 0;
    uint64_t xoff = 0;
    uint64_t xon = 0;
    uint64_t queries = 0;
    uint64_t after_xoff = 0;  // the most bytes that arrived between an XOFF and its XON
};

// Handshake as ESC.I and ESC.N leave it. No XOFF character: no pacing.
struct Handshake {
    static constexpr int kDefaultBlock = 80;
    int block_size = kDefaultBlock;
    int enquiry = 0;
    int xon = 0;
    int xoff = 0;
};

class PlotterDevice {
public:
    explicit PlotterDevice(DeviceSetup setup);

    // Bytes off the line, in order. A byte that finds the buffer full is lost.
    void receive(std::string_view bytes);
    // Works off up to `max` buffered bytes; returns how many it took.
    size_t drain(size_t max);
    // Works off everything, then ends the HP-GL stream.
    void finish();

    size_t buffered() const { return buffer_.size(); }
    size_t room() const { return setup_.buffer_size - buffer_.size(); }
    // Bytes the plotter sends to the computer since the last call.
    std::string take_output();
    bool has_output() const { return !output_.empty(); }

    const DeviceStats& stats() const { return stats_; }
    const Handshake& handshake() const { return handshake_; }
    const HpglReader& reader() const { return reader_; }
    // The answer to "OH;".
    std::string clip_answer() const;

private:
    void handle_device_control(const hpgl::DeviceControl& dc);
    void send_xoff();
    void pace_after_receive();
    void pace_after_drain();
    void note_xoff_sent();

    DeviceSetup setup_;
    HpglReader reader_;
    hpgl::DeviceControlScanner interface_;
    Handshake handshake_;
    std::deque<char> buffer_;
    std::string output_;
    DeviceStats stats_;
    bool paused_ = false;   // XOFF sent, XON owed
    bool stalled_ = false;  // the XOFF of --xoff-after: no XON ever
    bool counting_after_xoff_ = false;
    uint64_t since_xoff_ = 0;
};

// "\r" in the text of --answer stands for a carriage return, "\n" for a line feed, "\\" for a
// backslash; everything else is taken as it stands.
std::string unescape_answer(std::string_view text);

}  // namespace kora::plotter
