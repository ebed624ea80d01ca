# SPDX-License-Identifier: MIT
"""scripts/check-layers on small trees: each fault it must name, and a tree it must pass."""
import importlib.machinery
import importlib.util
import pathlib
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"
loader = importlib.machinery.SourceFileLoader("check_layers", str(SCRIPT))
spec = importlib.util.spec_from_loader("check_layers", loader)
check_layers = importlib.util.module_from_spec(spec)
loader.exec_module(check_layers)

# A tree that keeps every rule: each folder includes itself and folders below.
GOOD = {
    "src/host_library/kora/host.h": "#include <stdint.h>\n#include <stddef.h>\n",
    "src/host_library/kora_host.c": '#include "kora/host.h"\n#include <sys/socket.h>\n',
    "src/portable/platform/platform.h": '#include <cstdint>\n#include "kora/host.h"\n',
    "src/portable/core/state.h": '#include "platform/platform.h"\n',
    "src/portable/link/channel.h": '#include "core/state.h"\n',
    "src/portable/hpgl/motion.cpp": '#include "hpgl/motion.h"\n#include "link/channel.h"\n',
    "src/portable/hpgl/motion.h": '#include "core/state.h"\n',
    "src/portable/plot/end.h": '#include "hpgl/motion.h"\n',
    "src/posix/posix_serial.h": '#include "platform/platform.h"\n',
    "src/posix/posix_serial.cpp": '#include "posix_serial.h"\n#include <termios.h>\n#include <sys/ioctl.h>\n',
    "src/drawing/hpgl/interpreter.h": '#include <vector>\n#include "vectors.h"\n',
    "src/drawing/hpgl/vectors.h": "#include <string>\n",
    "src/drawing/svg/reader.cpp": '#include "drawing/hpgl/vectors.h"\n#include <libxml/parser.h>\n',
    "src/programs/kora/main.cpp": '#include "plot/end.h"\n#include "posix_serial.h"\n#include <cstdio>\n',
    "src/programs/host/main.cpp": '#include "kora/host.h"\n#include "drawing/hpgl/interpreter.h"\n#include <unistd.h>\n',
    "src/programs/host/play/script.h": '#include "kora/host.h"\n',
    "src/estimate/estimate.cpp": '#include "estimate/estimate.h"\n#include "plot/end.h"\n'
                                 '#include "drawing/hpgl/interpreter.h"\n',
    "src/estimate/estimate.h": '#include "kora/host.h"\n',
    "src/programs/printer/web.cpp": '#include "estimate/estimate.h"\n',
}


def run(extra):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for rel, text in {**GOOD, **extra}.items():
            (root / rel).parent.mkdir(parents=True, exist_ok=True)
            (root / rel).write_text(text)
        return check_layers.check(root)


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_order_passes(self):
        self.assertEqual(run({}), [])

    def test_each_fault_is_named(self):
        cases = [
            ("src/portable/link/channel.h", '#include "plot/end.h"\n', "goes up"),
            ("src/portable/core/state.h", '#include "posix_serial.h"\n', "portable code including a POSIX file"),
            ("src/portable/core/state.h", "#include <unistd.h>\n", "system header"),
            ("src/portable/plot/end.h", "#include <sys/stat.h>\n", "system header"),
            ("src/host_library/kora/host.h", "#include <sys/socket.h>\n", "system header"),
            ("src/drawing/svg/reader.cpp", '#include "core/state.h"\n', "a drawing reader including"),
            ("src/drawing/svg/reader.cpp", '#include "posix_serial.h"\n', "a drawing reader including"),
            ("src/portable/plot/end.h", '#include "drawing/hpgl/vectors.h"\n', "goes up"),
            ("src/posix/posix_serial.h", '#include "drawing/hpgl/vectors.h"\n', "sees only the platform"),
            ("src/programs/plotter/main.cpp", '#include "programs/host/main.cpp"\n', "another"),
            ("src/posix/posix_serial.h", '#include "core/state.h"\n', "sees only the platform"),
            ("src/portable/core/state.h", '#include "nowhere/x.h"\n', "not found"),
            ("src/portable/extra/thing.h", '#include "core/state.h"\n', "outside the stated order"),
            ("src/estimate/estimate.cpp", '#include "posix_serial.h"\n', "the estimate including"),
            ("src/drawing/svg/reader.cpp", '#include "estimate/estimate.h"\n', "goes up"),
            ("src/portable/plot/end.h", '#include "estimate/estimate.h"\n', "goes up"),
        ]
        for rel, text, fault in cases:
            with self.subTest(file=rel, include=text.strip()):
                faults = run({rel: text})
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])
                self.assertIn(rel, faults[0])

    def test_the_repository_keeps_its_order(self):
        self.assertEqual(check_layers.check(SCRIPT.parents[1]), [])


if __name__ == "__main__":
    unittest.main()
