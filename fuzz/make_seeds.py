#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/), one file per case.

    fuzz/make_seeds.py            # writes every seed
    fuzz/make_seeds.py --check    # exit 1 unless the corpora are what this writes

The layouts are those described at the top of each target's source. Every target
(fuzz/<target>_fuzz.cpp) has its seeds here; inputs a fuzzer found are kept as found (FOUND)
and not written. --check (a CTest test) fails on a target without seeds, a seed that differs
from what is written here, and a file in a corpus that is neither written nor kept."""
import argparse
import filecmp
import glob
import math
import os
import random
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def block(data: bytes) -> bytes:
    return struct.pack("<H", len(data)) + data


def requests(*reqs) -> bytes:
    out = b""
    for r in reqs:
        r = tuple(r) + (0,) * (4 - len(r))
        out += struct.pack("<4H", *(v & 0xFFFF for v in r))
    return out


def stream(model, options=0, timeout=40, fails=0, console=b"", plotter=b"", reqs=()):
    return bytes([model, options, timeout]) + struct.pack("<H", fails) + block(console) + \
        block(plotter) + requests(*reqs)


DRAWING = [(1,), (5, 2), (6, 20), (7, 3), (3, 100, 100), (4, 2000, 100), (4, 2000, 1500),
           (8,), (3, 50, 50, 0x77), (4, 60000, 40000)]
SMALL = DRAWING[:-1]
CLIP = b"\xff-200,-200,47000,35000\r"

# Every instruction the interpreter knows, labels with control characters among them.
INSTRUCTIONS = (b"IN;SI0.2,0.3;DI0,1;SL0.3;LO5;ES0.5;DT*,1;PU100,100;LBAb\r\nc*CP2,1;SM+;PA10,10;SM;CS7;SA;"
                b"LB\x0ex\x0fy\x03IW0,0,500,500;RO90;PS2000;AA0,0,90,3;AR5,5,-45;AT1,1,2,0;RT1,1,2,0;CI50;"
                b"EA9,9;ER-3,3;RA4,4;RR2,2;EW40,0,120;WG30,10,200,10;PM0;PD1,1,5,5;PM1;PU2,2;PD3,3;PM2;EP;"
                b"FT3,5,45;FP1;FT4;FP;FT10,50;FP;PW0.5;WU1;PT;BZ1,2,3,4,5,6;BR1,1,2,2,3,3;PE7<=_c_e:a>c;")


def figures():
    """fig2dev -L ibmgl's way: scaled user units, an arc, a polygon-mode circle of 72 chords,
    fills, a label."""
    lines = ["BP;IN;", "IP0,8396,11881,0;", "IW0,0,11881,8396;", "SC-3.3501,8.3443,-1.9394,6.3244;", "PW0.3;",
             "SP1;", "PA1.5000,2.0000;PM;PD;AA2.0000,2.0000,180.0000;PU;PM2;", "EP;", "PA4.0000,2.0000;PM;PD;"]
    for k in range(1, 73):
        a = math.radians(-5 * k)
        lines.append("PA%.4f,%.4f;" % (3.5 + 0.5 * math.cos(a), 2 + 0.5 * math.sin(a)))
    lines += ["PU;PM2;", "EP;", "SP8;", "FT2,0.1000,0.0000;LT-1,2.0950;FP;", "LT;", "SP1;",
              "PA1.0000,3.0000;PM;PD2.0000,3.0000;", "PA2.0000,3.5000;", "PA1.0000,3.5000;", "PA1.0000,3.0000;",
              "PU;PM2;", "EP;", "SP8;", "LT-1,2.0950;FP;", "LT;", "SI0.1698,0.2375;SP1;", "PA1.0000,1.0000;",
              "LBHello\x03", "PU;SP;IN;"]
    return ("\n".join(lines) + "\n").encode()


def pcl_fills_labels():
    """pstoedit -f hpgl:-hpgl2's way: behind PCL escapes, a triangle, a filled polygon-mode
    circle, a label."""
    circle = [(6350, 5680), (6335, 5786), (6294, 5919), (6229, 6038), (6143, 6143), (6038, 6229), (5919, 6294),
              (5786, 6335), (5679, 6350), (5644, 6350), (5608, 6350), (5502, 6335), (5369, 6294), (5249, 6229),
              (5145, 6143), (5059, 6038), (4994, 5919), (4953, 5786), (4938, 5680), (4938, 5644), (4938, 5608),
              (4953, 5502), (4994, 5369), (5059, 5249), (5145, 5145), (5249, 5059), (5369, 4994), (5502, 4953),
              (5608, 4938), (5644, 4938), (5679, 4938), (5786, 4953), (5919, 4994), (6038, 5059), (6143, 5145),
              (6229, 5249), (6294, 5369), (6335, 5502), (6350, 5608), (6350, 5644)]
    return (b"\x1bE\x1b%0BIN;SC;PU;SP1;LT;\n"
            b"PW1;PU1411,1411;PD4233,1411;PD4233,3527;PD1411,1411;\n"
            b"PU6350,5644;FT1;PM0;PW0;PU6350,5644;" + b"".join(b"PD%d,%d;" % p for p in circle) + b"PM2;FP;EP;\n"
            b"DI100,0;SI0.282222,0.282222;PU1411,7055;LBHello\x03;\n"
            b"PU;SP;EC;PG1;EC1;OE\n\x1b%0A\x1bE")


# Every instruction of the interpreter's table, most of them in more than one form.
EVERY_INSTRUCTION = (
    b"IN;DF;IP0,0,8000,6000;IR10,10,90,90;IP;SC0,100,0,100;SC;SC0,100,0,100,1,20,80;SC0,2,0,2,2;SC;"
    b"PU100,100;PD200,200,300,100;PA;PR50,0;PA400,400;pd;pu;SP2;VS10;VS5,2;LT2,3;LT;LT-3;LT0;LT;"
    b"AA400,300,45,10;AR10,10,-30;AT450,450,500,400;RT10,10,20,0,15;CI30;CI30,20;EA600,600;ER-50,-50;"
    b"RA700,700;RR20,20;EW40,10,80;WG40,100,90,15;AC5,5;AC;FT1;FT2;FT3,8,30;FT4,12,60;FT10,40;FT11;FT;"
    b"PW0.5;PW0.5,2;PT0.4;PT;WU1;PW;WU;WU0;PM0;PD450,450,500,500,450,500;PM1;PU460,460;PD470,460,470,470;"
    b"PM2;EP;FP;FP1;BZ0,50,50,50,50,0;BR10,10,20,20,30,0,7;IW100,100,900,900;IW;RO180;RO;PS9000,6000;PS;"
    b"SI0.2,0.3;SI;SR1,2;SR;DI0,1;DI;DR1,1;DR;SL0.5;SL;LO4;LO14;LO21;LO;CP;CP1,-1;ES0.2,0.1;ES;CS0;CA1;SA;"
    b"LBa\x0eb\x0fc\x03SS;SD1,21,2,1,3,10,4,12,5,0,6,3,7,48;SD1,21,7,5;AD1,21,2,0;SM*;PA500,500;SM;DT#,0;LBx#DT;"
    b"CO\"a comment\";CO;WDdisplay\x03BLbuffered\x03EC;EC1;NR;AF;AH;TR0;LA1,4;MC1;PP1;QL50;NP4;CR;OA;OC;OD;OE;"
    b"OF;OG;OI;OL;OO;OP;OS;OT;OW;CT1;SV1;TD1;SB0;CF0;IV;RP1;PC1,255,0,0;MG\"x\";ST;KY1,2;GM0;IM223;AS1;FS4;"
    b"GP1,2;EX;BP;FR;OH;PG;PG1;XY9;Q;PE7<=_c_e:a>c;")
# What programs write for line types, fonts and hatching: pic2plot's and graph's UL patterns,
# millimetre lengths, gnuplot's stick font by pitch, plotutils' hatch spacing in plotter units.
LINE_TYPES_FONTS = (
    b"IN;IP0,0,8128,8128;SC0,10000,0,10000;UL8,50.000,50.000;LT8,0.8839;PA3906,5000;PM0;PD;PA5156,5000;PU;"
    b"PM2;EP;UL8,36.364,27.273,9.091,27.273;LT-8,1.3504;PA0,0;PD380,0,380,380;UL8;LT8;PD0,0;UL;LT2,5,1;"
    b"PD100,100;LT0;PD200,0;UL3,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20;LT3;PD0,100;LT;SC;"
    b"FT4,53,45;SC0,10000,0,10000;PA1000,1000;RA3000,3000;SD1,277,2,0,3,6.8,5,0,6,0,7,48;SS;LBWaves\x03"
    b"AD2,1,4,23,5,1;SA;LBpeak\x03SI0.2,0.3;LBx\x03SD;LBy\x03")
# Every device-control letter, well and badly formed, alone and inside parameters.
DEVICE_CONTROL = (
    b"\x1b.Y\x1b.(PU0,0;PD10,0;\x1b.)\x1b.Z\x1b.B\x1b.E\x1b.O\x1b.L\x1b.A\x1b.K\x1b.J\x1b.R\x1b.S\x1b.U"
    b"\x1b.@;1:\x1b.H100;;5:\x1b.I81;;17:\x1b.M0;;;13:\x1b.N;19:\x1b.P1:\x1b.Q0:\x1b.T1;2;3;4;5:"
    b"PD20,0;\x1b.I 40 ; ; 17 :PD30,0;\x1b.N-5;19:PD40,\x1b.I81;;17:0;PD50,0\x1b.I81;;17PD60,0;"
    b"\x1b\x1b.N;19:PD70,0;\x1b.Y10,10;PD80,0;\x1b.M1.5,2+3:PD90,0;\x1b.N5-3:PD100,0;\x1b.\x1b.Y;PD110,0;\x1b.")

SEEDS = {
    "request_stream": {
        "standard_7475": stream(0, reqs=DRAWING + [(2,)]),
        "clip_query_7580": stream(2, plotter=CLIP, reqs=DRAWING + [(2,)]),
        "longplot": stream(5, console=b"L\n100\n", plotter=CLIP, reqs=SMALL + [(2,)]),
        "longplot_mm_ink": stream(5, options=0x12, console=b"L\n3000\nxC\nC\n", plotter=CLIP,
                                  reqs=SMALL + [(2,)]),
        "encoded_abort": stream(8, plotter=CLIP, reqs=DRAWING + [(9,), (1,), (4, 10, 10), (2,)]),
        "plot_file": stream(3, options=0x01, console=b"\n", reqs=DRAWING + [(2,)]),
        "plot_file_typed": stream(1, options=0x01, console=b"other.plt\n", reqs=DRAWING + [(9,)]),
        "not_requests": stream(0, reqs=[(0,), (10, 1, 2, 3), (0xFFFF, 4, 5, 6), (1,), (2,)]),
        "xoff_and_dead_line": stream(2, timeout=4, fails=0x0F0F, console=b"\r\r\x1b",
                                     plotter=b"\x13" + CLIP, reqs=DRAWING + [(2,)]),
        "longplot_ended_twice": stream(5, console=b"L\n100\n", plotter=CLIP,
                                       reqs=SMALL + [(2,), (3, 49, 50), (2,), (9,)]),
        "no_begin": stream(9, reqs=[(3, 1, 1), (4, 2, 2), (2,), (2,), (9,)]),
    },
    "hard_clip": {
        "valid": bytes([40]) + block(b"") + b"".join(bytes([0, c]) for c in b"0,0,900,700\r"),
        "centred": bytes([40]) + block(b"") + b"".join(bytes([0, c]) for c in b"-450,-300,450,300\r"),
        "late_answer": bytes([41]) + block(b"") + bytes([200, ord("-")]) +
        b"".join(bytes([0, c]) for c in b"1,-1,10,10\r"),
        "silent_then_esc": bytes([8]) + block(b"\r\x1b"),
        "silent_then_ctrl_c": bytes([9]) + block(b"\x03"),
        "forty_chars": bytes([40]) + block(b"") + b"".join(bytes([0, c]) for c in b"1" * 40 + b"\r"),
        "positive_corner": bytes([40]) + block(b"") + b"".join(bytes([0, c]) for c in b"5,0,9,9\r"),
    },
    "console": {
        "install_options": bytes([0, 0, 0, 0]) + block(b"-Fplot.plt\0-W\0-M\0-C2\0-I7a\0D") + b"6\n",
        "install_menu_retries": bytes([0, 0, 0, 0]) + block(b"-N\0-P") + b"0\n11\nx\n 9\n",
        "install_bad_option": bytes([0, 0, 0, 0]) + block(b"-X") + b"3\n",
        "install_ctrl_c": bytes([0, 0, 0, 0]) + block(b"") + b"\x03\n",
        "install_long_name": bytes([0, 0, 0, 0]) + block(b"-F" + b"n" * 64) + b"1\n",
        "longplot_questions": bytes([1, 5, 0x10, 0]) + block(b"") +
        b"x\nLL\nl\n9999\n100\n\rC\nC\nC\n\x1b",
        "longplot_mm_small": bytes([1, 5, 0x02, 0]) + block(b"") + b"L\n10\nS\n",
        "plot_file_question": bytes([1, 2, 0x01, 0]) + block(b"") + b"$(touch x)\nfile2\n",
        "dead_line_prompts": bytes([1, 0, 0, 0x01]) + block(b"") + b"\r\r\x1b\r\x1b",
        "xoff_prompt": bytes([1, 2, 0, 0x02]) + block(b"") + b"\r\x1b\x1b",
        "local_mode_prompt": bytes([1, 3, 0, 0x04]) + block(b"") + b"\r\r\x03",
        "spool_faults": bytes([1, 5, 0, 0x38]) + block(b"") + b"L\n100\n\x1bL\n100\n",
    },
    "host_input": {
        "script": b"# a square\nbegin\npen 2\nspeed 20\nlinetype 3\nmove 100 100\ndraw 900 100\n"
                  b"draw 900 900\n\tdraw 100 900  \ndraw 100 100\nup\nend\n",
        "script_words": b"req 0 1 2 3\nreq 0xffff -32768 65535 0x7FFF\nabort\nreq 10\n",
        "script_bad_line": b"begin\nmove 1\nend\n",
        "hpgl": b"IN;SP1;PU100,100;PD900,100,900,900,100,900,100,100;PU;SP2;LT3,2;VS20;"
                b"PA500,500;PD;PA600,600;PR10,10,-20,0;PU;SP0;",
        "hpgl_odd": b"\x1b.I81;;17:IN;SC0,100,0,100;IP0,0,1000,1000;PE7<=__;LBtext\x03;DF;PG;",
        "hpgl_instructions": INSTRUCTIONS,
    },
    "hpgl_reader": {
        "standard.plt": b"IN;SC;VS;PU0,0;PA100,0PD100,100;LT2,4;PD5,5;SP2;IP0,0,10,10;SC0,1,0,1;PD1,1;PG;",
        "encoded.plt": b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;OH;PU-17688,-10509;PE7<__<Ge__Ge<;PE7Ok_;SP2;PE7<XqHe;"
                       b"PU0,0SP0;;ECPG;",
        "replay.plt": b"IN;PU0,0;IP-77816,-17085,23784,17085;SC0,50800,0,34170;PU;PU0,0;PD;PA50800,34170;FR;PU;"
                      b"PU0,0;LT-3;PD;PA100,100;DT*;LBab*XX1;",
        "instructions.plt": INSTRUCTIONS,
        "figures.plt": figures(),
        "pcl_fills_labels.plt": pcl_fills_labels(),
        "every_instruction.plt": EVERY_INSTRUCTION,
        "device_control.plt": DEVICE_CONTROL,
        "line_types_fonts.plt": LINE_TYPES_FONTS,
    },
}

# Inputs a fuzzer found, kept byte for byte as it found them.
FOUND = {
    "optimize": {
        "dot_past_a_simplified_vertex",  # a dot dropped for a vertex that simplification took away
    },
    "hpgl_reader": {
        "rotated_far_arc.plt",          # strokes past the coordinate limit after RO90
        "polygon_mode_far_number.plt",  # a far number inside polygon mode
    },
}

with open(os.path.join(HERE, "..", "examples", "drawing.txt"), "rb") as f:
    SEEDS["host_input"]["drawing"] = f.read()


def stroke(pen, points, dashed=False, slow=False):
    """A stroke as the optimiser's fuzz target reads it: a head byte, a signed byte a coordinate."""
    head = pen | (4 if dashed else 0) | (8 if slow else 0) | ((len(points) - 1) << 4)
    return bytes([head]) + b"".join(struct.pack("bb", x, y) for x, y in points)


def random_strokes(seed, count):
    r = random.Random(seed)
    return b"".join(stroke(r.randrange(4), [(r.randrange(-127, 128), r.randrange(-127, 128))
                                            for _ in range(r.randrange(1, 5))]) for _ in range(count))


SEEDS["optimize"] = {
    "chain_out_of_order": stroke(1, [(40, 0), (60, 0)]) + stroke(1, [(0, 0), (20, 0)]) + stroke(1, [(20, 0), (40, 0)]),
    "near_ends_and_reversed": stroke(1, [(0, 0), (50, 1)]) + stroke(1, [(90, 30), (51, 1)]) +
    stroke(2, [(50, 1), (0, 100)]),
    "dots_on_lines": stroke(1, [(0, 0), (100, 0)]) + stroke(1, [(50, 1)]) + stroke(1, [(50, 1)]) +
    stroke(1, [(-100, -100)]),
    "dashes_and_speeds": stroke(1, [(0, 0), (30, 30), (60, 0)], dashed=True) + stroke(1, [(60, 0), (90, 30)], slow=True) +
    stroke(1, [(90, 30), (120, 0)]),
    "zero_length_and_repeats": stroke(3, [(5, 5), (5, 5), (5, 5)]) + stroke(3, [(0, 0), (10, 10), (10, 10), (20, 0)]),
    "random": random_strokes(21, 20),
}


def svg(body, root=b'width="100mm" height="50mm" viewBox="0 0 100 50"', how=0):
    """An SVG file as the SVG reader's fuzz target reads it: a byte of options, then the file."""
    return bytes([how]) + (b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ' +
                           root + b">" + body + b"</svg>")


LAYER = b'<g xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" inkscape:groupmode="layer" inkscape:label="%s">'
SEEDS["svg_reader"] = {
    "shapes": svg(b'<line x2="10" stroke="red"/><polyline points="0,0 10,0 10,10" stroke="blue" fill="none"/>'
                  b'<polygon points="0 0,10 0,10 10"/><rect x="1" y="1" width="20" height="10" rx="3"/>'
                  b'<circle cx="50" cy="25" r="10" stroke="#0f0"/><ellipse cx="20" cy="20" rx="5" ry="2"/>'),
    "path_commands": svg(b'<path d="M10 10h10v10H5V5zm1-2.5.5.5l3,4c1 2 3 4 5 6s1 1 2 2q3 3 4 4t5 5'
                         b'a5 7 30 1 0 10 10A2 2 0 0 1 80 40 z" stroke="black" stroke-dasharray="2 1"/>'),
    "transforms_and_viewports": svg(b'<g transform="translate(10 5) rotate(30 5 5) scale(2,1) skewX(10) skewY(5)">'
                                    b'<svg x="5" y="5" width="20" height="20" viewBox="0 0 5 10" '
                                    b'preserveAspectRatio="xMaxYMin slice"><line x2="5" y2="10" stroke="red"/></svg></g>',
                                    root=b'width="4in" height="3cm" viewBox="-10 -10 200 100"'),
    "uses_and_symbols": svg(b'<defs><line id="l" x2="10" stroke="red"/><use id="u" xlink:href="#l" x="5"/>'
                            b'<symbol id="s" viewBox="0 0 10 10"><use href="#u"/></symbol></defs>'
                            b'<use xlink:href="#s" width="40" height="40" transform="matrix(1 0 0 1 5 5)"/>'
                            b'<use xlink:href="#nothing"/>', how=1),
    "styles_and_pens": svg(b'<style>.a{stroke:red} #b{stroke:url(#g)} line{stroke:blue} g rect{fill:red}</style>'
                           b'<linearGradient id="g"><stop stop-color="#123"/></linearGradient>'
                           b'<g color="green" style="stroke-width:2;visibility:hidden"><line class="a" x2="9" visibility="visible"/>'
                           b'<line id="b" x2="8" style="display:inline;opacity:1"/><line x2="7" stroke="currentColor"/></g>'
                           b'<rect width="5" height="5" fill="none" stroke="none"/>', how=0x8e),
    "layers": svg(LAYER % b"Outline" + b'<line x2="10" stroke="red"/></g>' + LAYER % b"Fill" +
                  b'<rect width="30" height="20" fill="blue"/></g>', how=0x10 | 0x20 | 6),
    "text": svg(b'<text x="10" y="20" font-size="8" font-family="Arial, sans-serif" text-anchor="middle">'
                b'A b\xc3\xa9 \xe2\x88\x921<tspan x="10" dy="10" style="font: bold 6pt serif">next line</tspan></text>'
                b'<text transform="rotate(-90 50 25)" x="50" y="25" font-size="large">up</text>'),
    "hatched": svg(b'<path d="M10 10H90V40H10ZM20 20H80V30H20Z" fill="red" fill-rule="evenodd"/>', how=0x20 | 0x40),
    "refused_entities": b"\x00" + b'<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "lol"><!ENTITY b "&a;&a;">]>'
                        b'<svg xmlns="http://www.w3.org/2000/svg"><text>&b;</text></svg>',
    "refused_cycle": svg(b'<g id="a"><use xlink:href="#a"/></g>'),
    "refused_other_file": svg(b'<use xlink:href="other.svg#x"/><image xlink:href="photo.png" width="5" height="5"/>'),
    "nested": svg(b"<g>" * 150 + b'<line x2="1" stroke="red"/>' + b"</g>" * 150),
    "no_namespace_no_page": b"\x02<svg><g><line x1=\"-5\" y1=\"3\" x2=\"40\" y2=\"60\" stroke=\"red\"/></g></svg>",
}
with open(os.path.join(HERE, "..", "examples", "rosette.svg"), "rb") as f:
    SEEDS["svg_reader"]["rosette"] = b"\x00" + f.read()


def write(corpus):
    for target, cases in SEEDS.items():
        folder = os.path.join(corpus, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in cases.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


def check(corpus):
    """What differs between the corpora and what this writes, one line each."""
    faults = []
    targets = {os.path.basename(p)[:-len("_fuzz.cpp")] for p in glob.glob(os.path.join(HERE, "*_fuzz.cpp"))}
    for target in sorted(targets - SEEDS.keys()):
        faults.append(f"fuzz target {target} has no seeds in fuzz/make_seeds.py")
    for target in sorted((SEEDS.keys() | FOUND.keys()) - targets):
        faults.append(f"seeds for {target}, which is no fuzz target")
    with tempfile.TemporaryDirectory() as fresh:
        write(fresh)
        for target in sorted(SEEDS.keys() | FOUND.keys()):
            folder = os.path.join(corpus, target)
            present = set(os.listdir(folder)) if os.path.isdir(folder) else set()
            written, found = set(SEEDS.get(target, {})), FOUND.get(target, set())
            for name in sorted(written):
                if name not in present:
                    faults.append(f"{target}/{name}: missing (run fuzz/make_seeds.py)")
                elif not filecmp.cmp(os.path.join(folder, name), os.path.join(fresh, target, name), shallow=False):
                    faults.append(f"{target}/{name}: differs from what fuzz/make_seeds.py writes")
            for name in sorted(found - present):
                faults.append(f"{target}/{name}: a found input, missing")
            for name in sorted(present - written - found):
                faults.append(f"{target}/{name}: neither written by fuzz/make_seeds.py nor listed in its FOUND")
    return faults


def main():
    ap = argparse.ArgumentParser(description="Writes or checks the fuzz targets' seed corpora.")
    ap.add_argument("--check", action="store_true", help="compare the corpora with what would be written")
    ap.add_argument("--corpus", default=os.path.join(HERE, "corpus"), help="the corpora's folder")
    a = ap.parse_args()
    if not a.check:
        write(a.corpus)
        return 0
    faults = check(a.corpus)
    for fault in faults:
        print("make_seeds: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
