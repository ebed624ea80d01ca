// SPDX-License-Identifier: MIT
// The console on standard input and output: the terminal the driver was started from, or
// whatever pipe or file stands in for it.
#pragma once
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kora {

class PosixConsole {
public:
    explicit PosixConsole(int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);
    ~PosixConsole();
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void put(uint8_t c);
    // Writes out what put() has kept. Output that cannot be written (the terminal is gone,
    // the driver is unloading) is dropped and remembered in output_failed().
    void flush();
    // A key the driver echoes: on a terminal a control character shows in caret notation
    // (ESC as ^[), as the terminal shows typed control keys; CR, LF, BS and TAB as they are.
    void echo(uint8_t c);
    // On a terminal, the escape sequence of one key (arrows, function keys) reads as one key
    // of code 0; a lone ESC is 27.
    int read_key();
    // On a terminal the key test puts it in key mode (no echo, no signal keys) and keeps it
    // there until the next line read or until the terminal is handed back, so that keys typed
    // between two tests are neither echoed nor turned into signals.
    bool key_waiting();
    int read_line(char* buf, size_t cap);
    bool input_ended() const { return ended_; }
    // The command ends: on a terminal, a line the driver left open is ended, so that the
    // shell's prompt starts on a line of its own.
    void end_line();
    bool output_failed() const { return output_failed_; }

    // From now on the terminal is shared with the shell that started the driver: each console
    // input first makes the driver the terminal's foreground group.
    void go_resident();
    // Puts the terminal's own settings back and hands the terminal back to the group that had
    // it before the driver took it.
    void give_back_terminal();

private:
    enum class Mode { Key, Line, Peek };

    bool is_terminal();
    void take_terminal();
    bool save_settings();
    void enter(Mode mode);
    void leave();
    // 1: a byte waits, 0: nothing waits within timeout_ms, -1: unloading or the input is broken.
    int wait_input(int timeout_ms);
    // One byte of input, or -1 at its end (which sets ended_).
    int next_byte();
    // The rest of an escape sequence whose ESC has been read, as far as it comes at once.
    // False when nothing followed the ESC: it was a lone ESC.
    bool skip_escape_sequence();
    int read_text_line(char* buf, size_t keep_room);

    int in_fd_;
    int out_fd_;
    std::string out_;
    char last_out_ = '\n';      // the last byte put: a line is open unless it ended one
    bool ended_ = false;
    bool output_failed_ = false;

    int terminal_ = -1;          // -1 not yet known, 0 not a terminal, 1 a terminal
    bool saved_valid_ = false;
    termios saved_{};            // the terminal's own settings, put back after every read
    bool changed_ = false;       // the terminal is in one of our modes right now
    Mode mode_ = Mode::Key;      // which one, while changed_
    bool resident_ = false;
    bool holding_ = false;       // we took the foreground and owe it back
    pid_t previous_group_ = -1;
    struct sigaction previous_suspend_ {};  // SIGTSTP's handling while not holding
};

}  // namespace kora
