// SPDX-License-Identifier: MIT
// Installation: the program's entry as a command. Banner, model menu, command line, then
// resident behind the request loop.
#pragma once
#include <cstdint>

#include "core/models.h"
#include "core/state.h"

namespace kora {

// Polls of the tick at which calibration stops counting: a machine this fast gets the time-outs
// of one that fits exactly this many polls into a tick, which the serial layer is sized for.
constexpr uint32_t kMaxCalibrationPolls = 20000;

// "0x78h ": the interrupt in use as the closing line names it; -I writes its two digits.
constexpr int kVectorTextRoom = 7;
using VectorText = char[kVectorTextRoom];

// Exit codes of the command: resident (or the help shown), or not installed.
constexpr int kExitInstalled = 0;
constexpr int kExitNotInstalled = 1;

// Runs installation and, when it succeeds, the request loop. Returns the process's exit code.
int install_driver(DriverState& st, int argc, const char* const* argv);

// About half the polls of the tick that fit into one tick, at most kMaxCalibrationPolls / 2.
uint16_t calibrate_timeout(DriverState& st);

// Pages "kora.hlp" to the console, from wherever the platform's data_file_open finds it (on
// Linux the current directory, else the installed data folder). False when the file is missing
// or could not be read to its end (the texts saying so have been shown).
bool show_help(DriverState& st);

// The model menu. False when the user cancelled (Ctrl-C, or console input ended).
bool choose_model(DriverState& st, const PlotterModel* table, int count);

enum class OptionTaken { GoOn, HelpShown, Failed };

// One command-line argument beginning with "-". Anything but GoOn ends installation (the help
// or the error's texts have been shown).
OptionTaken take_option(DriverState& st, const char* arg, VectorText& vector_text);

// One argument naming the drive for temporary files: checked, probed, put in force. False: an
// error whose texts have been shown.
bool take_temp_drive(DriverState& st, const char* arg);

}  // namespace kora
