# SPDX-License-Identifier: MIT
"""kora installed in the foreground with -F in a folder of its own, one plot played into it by
kora-host, and the plot file it wrote: what the benchmarks that count kora's bytes share."""

import os
import signal
import subprocess
import sys
import tempfile
import time


def plot_to_file(bin_dir, model, host_args, work, who):
    """The bytes and path of the plot file kora -F writes on `model` while `kora-host host_args`
    plays; `who` names the benchmark in its errors."""
    d = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, KORA_RUNTIME_DIR=os.path.join(d, "run"), KORA_FOREGROUND="1")
    env.pop("KORA_DRIVE_C", None)
    console_path = os.path.join(d, "console")
    console = open(console_path, "wb")
    kora = subprocess.Popen([os.path.join(bin_dir, "kora"), "-Fout.plt"], cwd=d, env=env,
                            stdin=subprocess.PIPE, stdout=console, stderr=subprocess.STDOUT)
    try:
        # The model at the menu; Return at "File for output" keeps the -F name.
        kora.stdin.write(b"%d\n\n" % model)
        kora.stdin.flush()
        socket = os.path.join(d, "run", "int78")
        deadline = time.monotonic() + 10
        while not os.path.exists(socket):
            if kora.poll() is not None or time.monotonic() > deadline:
                sys.exit("%s: kora did not install (console: %s)" % (who, console_path))
            time.sleep(0.02)
        subprocess.run([os.path.join(bin_dir, "kora-host"), *host_args], env=env, check=True,
                       timeout=600, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        kora.send_signal(signal.SIGTERM)
        kora.wait(10)
        path = os.path.join(d, "out.plt")
        with open(path, "rb") as f:
            return f.read(), path
    finally:
        if kora.poll() is None:
            kora.kill()
            kora.wait()
        console.close()
