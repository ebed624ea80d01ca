# SPDX-License-Identifier: MIT
"""kora as every benchmark starts it: Kora, installed in the foreground in a folder of its own;
and plot_to_file, one plot that kora -F writes while kora-host plays, which the benchmarks that
count kora's bytes share."""

import os
import signal
import subprocess
import sys
import tempfile
import time


class Kora:
    """kora installed in the foreground in a new folder under `work` (`dir`: its console in
    dir/console, its socket dir/run/int78), with `options` on its command line, `env` added to
    its environment (COM1 is dir/no-plotter unless `env` names one), the model chosen at its
    menu and `answers` typed after it (its console input stays open). `env` is what a kora-host
    for it needs; stop() unloads it (SIGTERM), as leaving a `with` block does. `who` names the
    benchmark in its errors."""

    def __init__(self, bin_dir, work, model, options=(), env=None, answers=b"", who="bench"):
        self.bin_dir = os.path.abspath(bin_dir)
        self.dir = tempfile.mkdtemp(dir=work)
        self.env = dict(os.environ, KORA_RUNTIME_DIR=os.path.join(self.dir, "run"), KORA_FOREGROUND="1",
                        KORA_COM1=os.path.join(self.dir, "no-plotter"))
        self.env.pop("KORA_DRIVE_C", None)
        self.env.update(env or {})
        self.socket = os.path.join(self.dir, "run", "int78")
        self.console_path = os.path.join(self.dir, "console")
        self._console = open(self.console_path, "wb")
        self.proc = subprocess.Popen([os.path.join(self.bin_dir, "kora"), *options], cwd=self.dir, env=self.env,
                                     stdin=subprocess.PIPE, stdout=self._console, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        try:
            self.proc.stdin.write(b"%d\n" % model + answers)
            self.proc.stdin.flush()
            deadline = time.monotonic() + 10
            while not os.path.exists(self.socket):
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    sys.exit("%s: kora did not install (console: %s)" % (who, self.console_path))
                time.sleep(0.02)
        except BaseException:
            self.stop()
            raise

    def path(self, name):
        return os.path.join(self.dir, name)

    def host(self, *args, timeout=600):
        """kora-host ARGS against this driver, its output dropped; fails unless it exits 0."""
        subprocess.run([os.path.join(self.bin_dir, "kora-host"), *args], env=self.env, check=True,
                       timeout=timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        """Unloaded with SIGTERM, killed if it does not end within 10 s."""
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
                self.proc.wait(10)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdin.close()
            self._console.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def plot_to_file(bin_dir, model, host_args, work, who):
    """The bytes and path of the plot file kora -F writes on `model` while `kora-host host_args`
    plays; `who` names the benchmark in its errors."""
    # Return at "File for output" keeps the -F name.
    with Kora(bin_dir, work, model, ["-Fout.plt"], answers=b"\n", who=who) as kora:
        kora.host(*host_args)
    path = kora.path("out.plt")
    with open(path, "rb") as f:
        return f.read(), path
