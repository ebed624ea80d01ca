#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/), one file per case.

The layouts are those described at the top of each target's source."""
import os
import struct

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
    },
}

with open(os.path.join(HERE, "..", "examples", "drawing.txt"), "rb") as f:
    SEEDS["host_input"]["drawing"] = f.read()

for target, cases in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in cases.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
