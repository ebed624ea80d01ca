// SPDX-License-Identifier: MIT
// Pen choices as people write them: kora-host's --pen KEY=N, and a printer's list of them
// ("red=2 #00f=3"), read and checked against the plotter's pens.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "drawing/svg/reader.h"

namespace kora::drawing::svg {

// One KEY=N (N 1 to 255); why it is not one, or empty.
std::string read_pen_choice(std::string_view text, PenChoice& out);

// Why a choice does not fit: its pen beyond `pens` ("the HP 7475A has pens 1 to 6", `plotter`
// naming the plotter), or a key that is no colour when pens go by colour; empty when it fits.
std::string pen_choice_misfit(const PenChoice& c, int pens, bool by_layer, const std::string& plotter);

// Colour choices separated by spaces or commas (rgb(1, 2, 3)=4 keeps its own): why the list is
// not taken, naming the choice at fault, or empty.
std::string read_pen_choices(std::string_view text, int pens, const std::string& plotter, std::vector<PenChoice>& out);

}  // namespace kora::drawing::svg
