#!/usr/bin/python
# -*- coding: utf-8 -*-
# Applies an N6 fleet sheet on a site's machine by running `n6ctl apply --json` there, and
# turns n6ctl's report into Ansible's terms: check mode is n6ctl's dry run, `changed` means a
# device was written, a failed row fails the task.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: n6config_apply
short_description: Apply a fleet sheet to N6 device servers and prove it by reading back
description:
  - Runs C(n6ctl apply SHEET --json) on the managed host. n6ctl searches the local network
    segment, reads every device the sheet names, writes only what differs, restarts the
    device, waits until it answers again and reads it back to verify every cell of its row.
  - A search does not cross routers, so run this on one machine per site, against that site's
    sheet.
  - The task is C(changed) exactly when at least one device was written. Applying the same
    sheet again writes nothing and reports C(ok).
  - In check mode n6ctl reads the devices and reports what would change (C(--dry-run)); no
    device is written.
  - The task fails when n6ctl exits with an error (a bad sheet, a device not found, a value
    that did not stick, ...), with n6ctl's message and the rows that failed.
version_added: "1.0.0"
options:
  sheet:
    description:
      - Path of the fleet sheet (CSV with a C(MAC) column and one column per field, as
        C(n6ctl export) writes it) on the managed host.
      - Copy it there first (for example with M(ansible.builtin.copy)) when it lives on the
        controller.
    type: path
    required: true
  jobs:
    description:
      - How many devices are written at once (C(--jobs)). Devices sharing an address are
        always written one after another.
      - Default is n6ctl's own (8).
    type: int
  wait:
    description:
      - Seconds a restarted device may take to answer a search again (C(--wait)).
      - Default is n6ctl's own (30).
    type: int
  timeout:
    description:
      - Milliseconds to wait for each answer (C(--timeout)).
    type: int
  bind:
    description:
      - Local IPv4 addresses to search and send from (C(--bind)). Default is every local
        IPv4 address.
    type: list
    elements: str
  broadcast:
    description:
      - Destination of every datagram (C(--broadcast)). Default is 255.255.255.255.
    type: str
  user:
    description:
      - User name for rows of the sheet that give none (C(--user)).
    type: str
  password:
    description:
      - Password for rows of the sheet that give none (C(--password)).
    type: str
  result:
    description:
      - Also write the results as CSV to this path on the managed host (C(--result)).
    type: path
  n6ctl:
    description:
      - The n6ctl program, as a path or a name looked up in C(PATH).
    type: str
    default: n6ctl
notes:
  - Supports check mode and diff mode.
  - Credentials in the sheet (C(UserName)/C(Password) columns) are never copied into the
    module's result.
requirements:
  - n6ctl on the managed host
author:
  - N6 Config developers
"""

EXAMPLES = r"""
- name: Copy the site's sheet to the site's machine
  ansible.builtin.copy:
    src: sheets/site-a.csv
    dest: /var/lib/n6/site-a.csv
    mode: "0600"

- name: Apply it to the site's devices
  n6config_apply:
    sheet: /var/lib/n6/site-a.csv
    jobs: 16
    wait: 45
    bind: [192.168.1.10]
  register: applied

- name: What would change, without writing anything
  n6config_apply:
    sheet: /var/lib/n6/site-a.csv
  check_mode: true
  register: planned
"""

RETURN = r"""
rows:
  description: One entry per sheet row, as n6ctl reports it.
  returned: when n6ctl printed its report
  type: list
  elements: dict
  sample:
    - row: 1
      mac: "024E36000001"
      address: "192.168.1.21"
      model: "Z2"
      outcome: "verified"
      written: true
      changes:
        - {field: base.ModName, read: Pump-1, wanted: Pump-North}
      mismatches: []
      reason: ""
summary:
  description: n6ctl's summary.
  returned: when n6ctl printed its report
  type: dict
  sample: {rows: 3, written: 2, changed: true, counts: {verified: 2, unchanged: 1}}
problems:
  description: Sheet problems n6ctl found only with the devices read (two devices given one
    static address); nothing was written then.
  returned: when n6ctl printed its report
  type: list
  elements: str
failed_rows:
  description: The rows whose outcome is neither unchanged, would-change nor verified
    (failed - a field read back differs, listed in C(mismatches) -, not-found,
    password-refused, no-answer, device-error, not-back, rejected, ...).
  returned: always
  type: list
  elements: dict
changed_rows:
  description: MACs of the devices written; in check mode, of those that would be written.
  returned: always
  type: list
  elements: str
rc:
  description: n6ctl's exit code.
  returned: always
  type: int
cmd:
  description: The command line that was run (without the password).
  returned: always
  type: list
  elements: str
stderr:
  description: What n6ctl printed on stderr.
  returned: always
  type: str
"""

import json
import os

from ansible.module_utils.basic import AnsibleModule

# Outcomes that count as done. Any other outcome of a row fails the task.
GOOD_OUTCOMES = ("unchanged", "would-change", "verified")
# Outcomes whose device received a write, for a report whose rows do not say it ("written").
WRITTEN_OUTCOMES = ("verified", "failed", "not-back")


def build_command(n6ctl, params, check_mode):
    """The argument list of the n6ctl run, and the same with the password masked."""
    cmd = [n6ctl, "apply", params["sheet"], "--json"]
    if check_mode:
        cmd.append("--dry-run")
    for option in ("jobs", "wait", "timeout"):
        if params.get(option) is not None:
            cmd += ["--" + option, str(params[option])]
    if params.get("bind"):
        cmd += ["--bind", ",".join(a.strip() for a in params["bind"])]
    for option in ("broadcast", "user", "result"):
        if params.get(option):
            cmd += ["--" + option, params[option]]
    shown = list(cmd)
    if params.get("password"):
        cmd += ["--password", params["password"]]
        shown += ["--password", "********"]
    return cmd, shown


def parse_report(stdout):
    """n6ctl's JSON report (a dict), or None when stdout holds none."""
    text = (stdout or "").strip()
    if not text:
        return None
    try:
        report = json.loads(text)
    except ValueError:
        # Be lenient with anything printed before the object.
        start = text.find("{")
        if start < 0:
            return None
        try:
            report = json.loads(text[start:])
        except ValueError:
            return None
    return report if isinstance(report, dict) else None


def row_label(row):
    return row.get("mac") or "row %s" % row.get("row", "?")


def describe_row(row):
    """One line on a failed row: MAC, outcome and the details n6ctl gave."""
    parts = ["%s: %s" % (row_label(row), row.get("outcome", "?"))]
    details = []
    for m in row.get("mismatches") or []:
        details.append(
            "%s read %r, wanted %r" % (m.get("field"), m.get("read"), m.get("wanted"))
        )
    if row.get("reason"):
        details.append(str(row["reason"]))
    if details:
        parts.append("(" + "; ".join(details) + ")")
    return " ".join(parts)


def summarise(report, check_mode):
    """(changed, changed_rows, failed_rows) of a report."""
    rows = report.get("rows") or []
    failed = [r for r in rows if r.get("outcome") not in GOOD_OUTCOMES]
    if check_mode:
        changed_rows = [row_label(r) for r in rows if r.get("outcome") == "would-change"]
        return bool(changed_rows), changed_rows, failed
    changed_rows = [
        row_label(r)
        for r in rows
        if r.get("written", r.get("outcome") in WRITTEN_OUTCOMES) is True
    ]
    summary = report.get("summary") or {}
    if isinstance(summary.get("changed"), bool):
        changed = summary["changed"]
    else:
        changed = bool(changed_rows)
    return changed, changed_rows, failed


def diff_of(rows):
    """before/after texts of the planned changes, one 'MAC field = value' line each."""
    before, after = [], []
    for row in rows:
        for c in row.get("changes") or []:
            before.append("%s %s = %s" % (row_label(row), c.get("field"), c.get("read")))
            after.append("%s %s = %s" % (row_label(row), c.get("field"), c.get("wanted")))
    return {"before": "\n".join(before) + "\n", "after": "\n".join(after) + "\n"}


def main():
    module = AnsibleModule(
        argument_spec=dict(
            sheet=dict(type="path", required=True),
            jobs=dict(type="int"),
            wait=dict(type="int"),
            timeout=dict(type="int"),
            bind=dict(type="list", elements="str"),
            broadcast=dict(type="str"),
            user=dict(type="str"),
            password=dict(type="str", no_log=True),
            result=dict(type="path"),
            n6ctl=dict(type="str", default="n6ctl"),
        ),
        supports_check_mode=True,
    )
    params = module.params
    result = dict(changed=False, changed_rows=[], failed_rows=[], rc=None, cmd=[], stderr="")

    for option, lowest in (("jobs", 1), ("wait", 0), ("timeout", 0)):
        if params[option] is not None and params[option] < lowest:
            module.fail_json(msg="%s must be at least %d" % (option, lowest), **result)

    n6ctl = params["n6ctl"]
    if "/" not in n6ctl:
        n6ctl = module.get_bin_path(n6ctl, required=False)
        if not n6ctl:
            module.fail_json(msg="n6ctl not found in PATH; give its path as n6ctl", **result)
    if not os.access(n6ctl, os.X_OK):
        module.fail_json(msg="%s is not an executable program" % n6ctl, **result)
    if not os.path.isfile(params["sheet"]):
        module.fail_json(msg="sheet %s not found on this host" % params["sheet"], **result)

    cmd, shown = build_command(n6ctl, params, module.check_mode)
    result["cmd"] = shown
    rc, stdout, stderr = module.run_command(cmd)
    result["rc"] = rc
    result["stderr"] = stderr

    report = parse_report(stdout)
    if report is None:
        message = stderr.strip() or "n6ctl printed no report"
        module.fail_json(msg="n6ctl apply failed (exit %d): %s" % (rc, message), **result)

    changed, changed_rows, failed_rows = summarise(report, module.check_mode)
    result.update(
        changed=changed,
        changed_rows=changed_rows,
        failed_rows=failed_rows,
        rows=report.get("rows") or [],
        summary=report.get("summary") or {},
        problems=report.get("problems") or [],
    )
    if module._diff:
        result["diff"] = diff_of(result["rows"])

    if rc != 0 or failed_rows:
        lines = [line.strip() for line in stderr.splitlines() if line.strip()]
        message = "n6ctl apply failed (exit %d)" % rc
        if lines:
            # n6ctl's own words; a refused sheet names every bad cell, keep them all.
            message += ": " + " / ".join(lines[-20:])
        if failed_rows:
            message += "; failed: " + "; ".join(describe_row(r) for r in failed_rows)
        module.fail_json(msg=message, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
