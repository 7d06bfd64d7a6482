#!/usr/bin/env python3
"""The Ansible module n6config_apply (dist/ansible) run by the distribution's ansible-playbook
against n6sim on loopback: check mode reports what would change and the simulator sees no
write; a real run is changed and writes only the devices that differ; a second run is ok; a
device that stores a field wrongly, and a refused sheet, fail the task with n6ctl's message.

  ansible_apply.py --n6ctl PATH --n6sim PATH --net 127.a.b --dist DIR

Addresses: .210 to .219 of the build's loopback block. Without ansible-playbook the test is
skipped (exit 77), except in a required run (CI=true or N6_REQUIRE=1), where it fails.
Ansible is kept off the user's files: HOME, ANSIBLE_HOME, its temp folders and its
configuration all point into a temporary folder.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None

Z2A = "024E36000001"
Z2B = "024E36000002"
Z3 = "024E36000003"

# Commands that change a device: writes of every block, restart, apply, reset.
WRITE_CODES = {"02", "04", "05", "06", "0B", "0C", "21", "22", "23", "24"}


def required_run():
    return sys.platform.startswith("linux") and (
        os.environ.get("CI") == "true" or os.environ.get("N6_REQUIRE") == "1"
    )


def ip(last):
    return "%s.%d" % (ARGS.net, last)


class Sim:
    """n6sim with --log; every line it prints kept for the test."""

    def __init__(self, args):
        self.lines = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            [ARGS.n6sim, "--log", "--reply", "unicast", "--no-http", "--no-data"] + args,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not wait_for(lambda: "ready" in self.snapshot(), 20):
            self.stop()
            raise AssertionError("n6sim did not get ready:\n" + "\n".join(self.snapshot()))

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def mark(self):
        return len(self.snapshot())

    def commands_since(self, mark):
        """(code, MAC) of every command datagram received since `mark`, in order."""
        found = []
        for line in self.snapshot()[mark:]:
            parts = line.split()
            if len(parts) < 6 or parts[1] != "in":
                continue
            data = parts[5]
            if len(data) >= 18 and data.startswith("FF"):
                found.append((data[4:6], data[6:18]))
            elif data.startswith("FF"):
                found.append((data[4:6], ""))
        return found

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(10)
        self.proc.stdout.close()


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def write_sheet(path, rows):
    with open(path, "w", encoding="utf-8", newline="") as f:
        for row in rows:
            f.write(",".join(row) + "\r\n")


class AnsibleApplyTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="n6-ansible-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        config = os.path.join(self.tmp, "ansible.cfg")
        open(config, "w").close()
        env = {k: v for k, v in os.environ.items() if not k.startswith("ANSIBLE_")}
        env.update(
            HOME=home,
            ANSIBLE_HOME=os.path.join(home, ".ansible"),
            ANSIBLE_CONFIG=config,
            ANSIBLE_LOCAL_TEMP=os.path.join(self.tmp, "local"),
            ANSIBLE_REMOTE_TEMP=os.path.join(self.tmp, "remote"),
            ANSIBLE_LIBRARY=os.path.join(ARGS.dist, "library"),
            ANSIBLE_COLLECTIONS_PATH=os.path.join(self.tmp, "collections"),
            ANSIBLE_RETRY_FILES_ENABLED="false",
            ANSIBLE_NOCOLOR="1",
            ANSIBLE_FORCE_COLOR="0",
            ANSIBLE_LOCALHOST_WARNING="false",
            ANSIBLE_INVENTORY_UNPARSED_WARNING="false",
        )
        self.env = env
        self.sims = []
        self.addCleanup(lambda: [s.stop() for s in self.sims])

    def sim(self, args):
        s = Sim(args)
        self.sims.append(s)
        return s

    def playbook(self, playbook, extra, check=False, diff=False):
        """Runs ansible-playbook on localhost; (exit code, output)."""
        cmd = [
            ARGS.ansible_playbook,
            "-i",
            "localhost,",
            "-c",
            "local",
            "-e",
            json.dumps(extra),
            playbook,
        ]
        if check:
            cmd.append("--check")
        if diff:
            cmd.append("--diff")
        done = subprocess.run(
            cmd, env=self.env, cwd=self.tmp, capture_output=True, text=True, timeout=300
        )
        return done.returncode, done.stdout + done.stderr

    def apply(self, sheet, tool, sim, check=False):
        """The test playbook's one task; its registered result."""
        out = os.path.join(self.tmp, "result.json")
        if os.path.exists(out):
            os.remove(out)
        rc, output = self.playbook(
            os.path.join(os.path.dirname(os.path.abspath(__file__)), "apply.yml"),
            {
                "sheet": sheet,
                "n6ctl": ARGS.n6ctl,
                "bind": ip(tool),
                "broadcast": ip(sim),
                "out": out,
                "n6_env": {"N6_PAUSE_SCALE": "0.02"},
            },
            check=check,
            diff=check,
        )
        self.assertEqual(rc, 0, output)
        self.assertTrue(os.path.exists(out), output)
        with open(out, encoding="utf-8") as f:
            return json.load(f), output

    @staticmethod
    def outcomes(result):
        return {r["mac"].replace(":", "").replace(" ", "").upper(): r["outcome"] for r in
                result.get("rows", [])}

    # Check mode, a real run and a second run against one simulator: what n6ctl reports,
    # what Ansible makes of it, and what reached the devices.
    def test_check_apply_again(self):
        sim = self.sim(["--z2", "2", "--z3", "1", "--bind", ip(211), "--first-ip", ip(211),
                        "--name", "Pump"])
        sheet = os.path.join(self.tmp, "site.csv")
        write_sheet(sheet, [
            ["MAC", "base.ModName", "port.LocalPort"],
            [Z2A, "Line-A", "4101"],
            [Z2B, "Pump-Z2-2", ""],  # what it holds already
            [Z3, "车间-C", "4103"],  # a Chinese name, as sites name their devices
        ])
        changing = [Z2A, Z3]

        mark = sim.mark()
        result, output = self.apply(sheet, 210, 211, check=True)
        self.assertFalse(result.get("failed"), output)
        self.assertTrue(result["changed"], output)
        self.assertEqual(sorted(result["changed_rows"]), changing)
        self.assertEqual(self.outcomes(result),
                         {Z2A: "would-change", Z2B: "unchanged", Z3: "would-change"})
        fields = {(r["mac"], c["field"], c["wanted"]) for r in result["rows"]
                  for c in r.get("changes", [])}
        self.assertIn((Z2A, "base.ModName", "Line-A"), fields)
        self.assertIn((Z3, "port.LocalPort", "4103"), fields)
        self.assertIn((Z3, "base.ModName", "车间-C"), fields)
        self.assertIn("Line-A", result["diff"]["after"])
        commands = sim.commands_since(mark)
        self.assertIn(("03", Z2A), commands, "the dry run read the devices")
        self.assertEqual([c for c in commands if c[0] in WRITE_CODES], [], "no write in check mode")

        # The shipped example, in check mode, against the same devices: no write either.
        mark = sim.mark()
        rc, output = self.playbook(
            os.path.join(ARGS.dist, "example.yml"),
            {
                "n6_hosts": "localhost",
                "n6_sheet": sheet,
                "n6_sheet_dir": os.path.join(self.tmp, "site-machine"),
                "n6ctl_path": ARGS.n6ctl,
                "n6_bind": ip(210),
                "n6_broadcast": ip(211),
                "ansible_python_interpreter": "{{ ansible_playbook_python }}",
            },
            check=True,
        )
        self.assertEqual(rc, 0, output)
        self.assertIn("2 of 3", output)
        self.assertIn(("03", Z3), sim.commands_since(mark))
        self.assertEqual([c for c in sim.commands_since(mark) if c[0] in WRITE_CODES], [])

        mark = sim.mark()
        result, output = self.apply(sheet, 210, 211)
        self.assertFalse(result.get("failed"), output)
        self.assertTrue(result["changed"], output)
        self.assertEqual(sorted(result["changed_rows"]), changing)
        self.assertEqual(self.outcomes(result),
                         {Z2A: "verified", Z2B: "unchanged", Z3: "verified"})
        written = {mac for code, mac in sim.commands_since(mark) if code in WRITE_CODES}
        self.assertEqual(sorted(written), changing, "only the devices that differ are written")

        mark = sim.mark()
        result, output = self.apply(sheet, 210, 211)
        self.assertFalse(result.get("failed"), output)
        self.assertFalse(result["changed"], output)
        self.assertEqual(result["changed_rows"], [])
        self.assertEqual(set(self.outcomes(result).values()), {"unchanged"})
        # What the user sees: the task ok, not changed.
        self.assertRegex(output, r"TASK \[Apply the sheet\] \**\s*ok: \[localhost\]")
        commands = sim.commands_since(mark)
        self.assertIn(("03", Z2A), commands)
        self.assertEqual([c for c in commands if c[0] in WRITE_CODES], [])

    # A device that acknowledges the write but keeps a field wrongly: the task fails, naming
    # the device and the field; the device was written, so it is changed as well.
    def test_stored_wrongly_fails(self):
        self.sim(["--z2", "2", "--bind", ip(215), "--first-ip", ip(215),
                  "--fault-store", "base.ModName@" + Z2B])
        sheet = os.path.join(self.tmp, "site.csv")
        write_sheet(sheet, [["MAC", "base.ModName"], [Z2A, "Line-A"], [Z2B, "Line-B"]])
        result, output = self.apply(sheet, 214, 215)
        self.assertTrue(result.get("failed"), output)
        self.assertTrue(result["changed"], output)
        self.assertNotEqual(result["rc"], 0)
        self.assertEqual(self.outcomes(result), {Z2A: "verified", Z2B: "failed"})
        self.assertEqual([r["mac"] for r in result["failed_rows"]], [Z2B])
        self.assertEqual([m["field"] for m in result["failed_rows"][0]["mismatches"]],
                         ["base.ModName"])
        self.assertIn(Z2B, result["msg"])
        self.assertIn("base.ModName", result["msg"])

    # A sheet n6ctl refuses: the task fails with n6ctl's words, and nothing reaches a device,
    # in check mode or not.
    def test_refused_sheet(self):
        sim = self.sim(["--z2", "2", "--bind", ip(218), "--first-ip", ip(218)])
        cases = {
            "duplicate MAC": [["MAC", "base.ModName"], [Z2A, "A"], [Z2A, "B"]],
            "bad port": [["MAC", "port.LocalPort"], [Z2A, "70000"]],
            "unknown column": [["MAC", "base.Colour"], [Z2A, "red"]],
        }
        for name, rows in cases.items():
            for check in (False, True):
                with self.subTest(name, check=check):
                    sheet = os.path.join(self.tmp, "bad.csv")
                    write_sheet(sheet, rows)
                    mark = sim.mark()
                    result, output = self.apply(sheet, 217, 218, check=check)
                    self.assertTrue(result.get("failed"), output)
                    self.assertFalse(result["changed"])
                    self.assertEqual(result["rc"], 3, output)
                    self.assertIn("n6ctl apply failed (exit 3)", result["msg"])
                    self.assertGreater(len(result["msg"]), len("n6ctl apply failed (exit 3): "))
                    self.assertEqual(sim.commands_since(mark), [], "nothing is sent")

    # The module's own documentation parses: ansible-doc reads DOCUMENTATION and RETURN (the
    # text form checks their shape, the JSON form gives them back).
    def test_documentation(self):
        doc = shutil.which("ansible-doc", path=os.path.dirname(ARGS.ansible_playbook))
        self.assertIsNotNone(doc, "ansible-core puts ansible-doc beside ansible-playbook")
        library = os.path.join(ARGS.dist, "library")
        for form in ([], ["--json"]):
            done = subprocess.run(
                [doc, "-M", library] + form + ["n6config_apply"],
                env=self.env, capture_output=True, text=True, timeout=120,
            )
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertNotIn("ERROR", done.stdout + done.stderr)
        docs = json.loads(done.stdout)["n6config_apply"]
        self.assertIn("sheet", docs["doc"]["options"])
        self.assertIn("rows", docs["return"])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--n6ctl", required=True)
    parser.add_argument("--n6sim", required=True)
    parser.add_argument("--net", required=True, help="the build's loopback block, 127.a.b")
    parser.add_argument("--dist", required=True, help="dist/ansible")
    ARGS, rest = parser.parse_known_args()
    ARGS.ansible_playbook = shutil.which("ansible-playbook")
    if ARGS.ansible_playbook is None:
        if required_run():
            print("FAIL: ansible-playbook not found, and this run is required "
                  "(CI or N6_REQUIRE=1): install ansible-core (scripts/setup)")
            return 1
        print("SKIP: ansible-playbook not found (scripts/setup installs ansible-core)")
        return 77
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
