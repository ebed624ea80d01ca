// SPDX-License-Identifier: MIT
#include "mechanics.h"

namespace kora::motion {

namespace {

// Holds a fixed table of motion figures, one row per plotter model, from which mechanics_of picks
// by number.
constexpr double kInch = 25.4;
constexpr double kUnits = 1016 / kInch;

// A row's place is its model number minus one, so a row inserted in the middle would renumber the
// models after it.
constexpr Mechanics kTable[kModels] = {
    {"7475", 1021 / kInch, 38.1, 38.1, 2, 0.05, 0.025, 0.035, 3.0},
    {"7550", kUnits, 80, 80, 6, 0.05, 0.02, 0.03, 2.0},
    {"7580", kUnits, 60, 60, 4, 0.05, 0.025, 0.035, 2.5},
    {"7585", kUnits, 60, 60, 4, 0.05, 0.025, 0.035, 2.5},
    {"7586A & 7595A (DraftMaster I)", kUnits, 60, 60, 4, 0.05, 0.025, 0.035, 2.5},
    {"7586B & 7596A (DraftMaster II)", kUnits, 60, 60, 4, 0.05, 0.025, 0.035, 2.5},
    {"ColorPro", kUnits, 40, 40, 2, 0.05, 0.025, 0.035, 3.0},
    {"DraftPro", kUnits, 38, 38, 2, 0.05, 0.025, 0.035, 3.0},
    {"DraftPro DXL", kUnits, 80, 80, 4, 0.05, 0.02, 0.03, 2.5},
    {"DraftPro EXL", kUnits, 80, 80, 4, 0.05, 0.02, 0.03, 2.5},
};

}  // namespace

const Mechanics& mechanics_of(int model) { return kTable[model >= 1 && model <= kModels ? model - 1 : 0]; }

}  // namespace kora::motion
