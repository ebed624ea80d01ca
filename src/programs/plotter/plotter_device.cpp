// SPDX-License-Identifier: MIT
#include "plotter_device.h"

#include <algorithm>

namespace kora::plotter {

namespace {

// Plays the plotter's side of the serial line. receive shows each byte to interface_, which picks
// out device-control instructions at once, and queues it in buffer_; drain and finish later hand
// the queue to reader_, whose clip query adds an answer to output_. XOFF and XON go into the same
// output_, which take_output empties. Pacing compares room() with the handshake's block size after
// each byte received and each batch drained, with paused_ and stalled_ as its state; a handshake
// character of 0 means none.
int char_param(const std::optional<int32_t>& p) {
    if (!p || *p < 0 || *p > 126) return 0;
    return *p;
}

}  // namespace

// The reader's callback keeps `this`, so the device must stay at its address once built.
PlotterDevice::PlotterDevice(DeviceSetup setup)
    : setup_(std::move(setup)), reader_(ReaderSetup{setup_.clip, true, setup_.mechanism}) {
    if (setup_.buffer_size == 0) setup_.buffer_size = 1;
    // In a buffer smaller than the default block, room() could never reach the block size and an
    // XON would never come.
    handshake_.block_size = std::min<int>(Handshake::kDefaultBlock, static_cast<int>(setup_.buffer_size));
    reader_.on_clip_query = [this] {
        if (setup_.silent) return;
        output_ += clip_answer();
        ++stats_.queries;
    };
    if (setup_.xoff_after && *setup_.xoff_after == 0) send_xoff();
}

std::string PlotterDevice::clip_answer() const {
    if (setup_.answer) return *setup_.answer;
    const ClipLimits& c = setup_.clip;
    return std::to_string(c.x1) + "," + std::to_string(c.y1) + "," + std::to_string(c.x2) + "," +
           std::to_string(c.y2) + "\r";
}

// Device-control bytes are queued like the rest and take up room. `received` counts lost bytes
// too.
void PlotterDevice::receive(std::string_view bytes) {
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        ++stats_.received;
        if (counting_after_xoff_) stats_.after_xoff = std::max(stats_.after_xoff, ++since_xoff_);
        // The interface acts on device-control instructions as they arrive, ahead of the buffer.
        const auto step = interface_.feed(c);
        if (step == hpgl::DeviceControlScanner::Step::kComplete ||
            step == hpgl::DeviceControlScanner::Step::kCompleteNotMine) {
            handle_device_control(interface_.last());
        }
        // A byte lost here has already been through interface_, so a device-control instruction
        // takes effect even when the buffer is full.
        if (buffer_.size() >= setup_.buffer_size) {
            ++stats_.lost;
        } else {
            buffer_.push_back(ch);
        }
        // `received` only grows, so the equality holds for a single byte and the XOFF goes out
        // once.
        if (setup_.xoff_after && stats_.received == *setup_.xoff_after) send_xoff();
        pace_after_receive();
    }
}

size_t PlotterDevice::drain(size_t max) {
    const size_t n = std::min(max, buffer_.size());
    for (size_t i = 0; i < n; ++i) {
        const char c = buffer_.front();
        buffer_.pop_front();
        reader_.feed(static_cast<unsigned char>(c));
    }
    // Pacing is looked at once after the batch, so a batch yields at most one XON.
    if (n > 0) pace_after_drain();
    return n;
}

// Draining can still add answers or an XON, so the last output is there to take after this call.
void PlotterDevice::finish() {
    drain(buffer_.size());
    reader_.finish();
}

std::string PlotterDevice::take_output() {
    std::string out;
    out.swap(output_);
    return out;
}

void PlotterDevice::handle_device_control(const hpgl::DeviceControl& dc) {
    if (dc.letter == 'I') {
        // Block size; enquiry character; XON character. Empty parameters take the defaults.
        const auto block = dc.param(0);
        int size = block && *block > 0 ? *block : Handshake::kDefaultBlock;
        // A block larger than the buffer could never be free: the sender would wait for ever.
        size = std::min<int>(size, static_cast<int>(std::min<size_t>(setup_.buffer_size, 1 << 20)));
        handshake_.block_size = size;
        handshake_.enquiry = char_param(dc.param(1));
        handshake_.xon = char_param(dc.param(2));
    } else if (dc.letter == 'N') {
        // Inter-character delay (not modelled); XOFF character.
        handshake_.xoff = char_param(dc.param(1));
    }
}

void PlotterDevice::send_xoff() {
    // Set even in silent mode; from here on neither pace function sends anything.
    stalled_ = true;
    if (setup_.silent) return;
    output_.push_back(static_cast<char>(handshake_.xoff ? handshake_.xoff : kXoff));
    note_xoff_sent();
}

void PlotterDevice::note_xoff_sent() {
    ++stats_.xoff;
    counting_after_xoff_ = true;
    since_xoff_ = 0;
}

void PlotterDevice::pace_after_receive() {
    if (setup_.silent || stalled_ || paused_ || handshake_.xoff == 0) return;
    // With 1024 bytes of buffer and a block of 80, 944 queued bytes leave room for 80 and nothing
    // happens; the 945th leaves 79 and sends XOFF. paused_ then keeps further bytes from repeating
    // it.
    if (room() < static_cast<size_t>(handshake_.block_size)) {
        output_.push_back(static_cast<char>(handshake_.xoff));
        note_xoff_sent();
        paused_ = true;
    }
}

void PlotterDevice::pace_after_drain() {
    if (!paused_ || stalled_) return;
    if (room() < static_cast<size_t>(handshake_.block_size)) return;
    paused_ = false;
    counting_after_xoff_ = false;
    // The pause is already over at this point, so a handshake without an XON character still sends
    // a new XOFF when the buffer fills again.
    if (handshake_.xon == 0) return;
    output_.push_back(static_cast<char>(handshake_.xon));
    ++stats_.xon;
}

// The five typed characters 1,2\r become four, the last a carriage return. A backslash before
// another character, or at the very end, is kept.
std::string unescape_answer(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'r' || next == 'n' || next == '\\') {
                out.push_back(next == 'r' ? '\r' : next == 'n' ? '\n' : '\\');
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace kora::plotter
