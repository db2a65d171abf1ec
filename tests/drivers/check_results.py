#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Checks what a driver answered for the cases of cases.tsv.

    check_results.py CASES OUTPUT SOCKET DATABASE DRIVER

OUTPUT has one line per run, as the drivers print them:
    NAME<TAB>RUN<TAB>value<TAB>HEX       (the answer's bytes)
    NAME<TAB>RUN<TAB>null
    NAME<TAB>RUN<TAB>error<TAB>CODE<TAB>MESSAGE
and, after a KILL case, NAME<TAB>after<TAB>... for its SELECT 1. The
literal statements are sent as text through the mariadb client to the
same server. Prints one line per check; the status is 1 when any failed.
"""
import subprocess
import sys

import argon2


def parse_cases(path):
    cases = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if fields[0] in ("statement", "kill"):
            cases.append({"kind": fields[0], "name": fields[1], "runs": []})
        elif fields[0] == "run":
            cases[-1]["runs"].append(fields[1])
        elif fields[0] == "sql":
            continue
        else:
            raise SystemExit(f"{path}: unknown line {line!r}")
    return cases


def parse_output(path):
    answers = {}
    for line in open(path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 3:
            continue
        name, run, kind = fields[0], fields[1], fields[2]
        if kind == "value":
            answer = ("value", bytes.fromhex(fields[3]).decode("utf-8"))
        elif kind == "null":
            answer = ("null", None)
        else:
            answer = ("error", (int(fields[3]), fields[4] if len(fields) > 4 else ""))
        answers[(name, run)] = answer
    return answers


def as_text(socket, database, sql):
    """The answer of a statement sent as text, in the drivers' form."""
    result = subprocess.run(
        ["mariadb", "--no-defaults", "-S", socket, "-u", "root", database,
         "-N", "-B", "-r", "-e", sql],
        capture_output=True, text=True)
    if result.returncode != 0:
        # ERROR 1123 (HY000) at line 1: MESSAGE
        text = [line for line in result.stderr.splitlines()
                if line.startswith("ERROR ")][-1]
        head, _, message = text.partition(": ")
        return ("error", (int(head.split()[1]), message))
    value = result.stdout.rstrip("\n")
    return ("null", None) if value == "NULL" else ("value", value)


def main():
    cases_path, output_path, socket, database, driver = sys.argv[1:6]
    answers = parse_output(output_path)
    failures = 0

    def check(label, ok, detail=""):
        nonlocal failures
        print(("ok: " if ok else "FAIL: ") + f"{driver}: {label}" +
              ("" if ok else f": {detail}"))
        failures += 0 if ok else 1

    for case in parse_cases(cases_path):
        hashes = []
        for index, expected in enumerate(case["runs"]):
            label = f"{case['name']} (run {index + 1})"
            got = answers.get((case["name"], str(index)))
            if got is None:
                check(label, False, "no answer")
                continue
            kind, _, rest = expected.partition(":")
            if kind == "value":
                check(label, got == ("value", rest), f"got {got}, expected {rest}")
            elif kind == "literal":
                want = as_text(socket, database, rest)
                check(label, got == want, f"got {got}, as text {want}")
            elif kind == "error":
                code, _, message = rest.partition(":")
                check(label, got == ("error", (int(code), message)),
                      f"got {got}, expected error {code} {message}")
            elif kind == "hash_of":
                ok = got[0] == "value" and got[1].startswith("$argon2id$")
                if ok:
                    try:
                        argon2.PasswordHasher().verify(got[1], rest)
                    except argon2.exceptions.VerificationError:
                        ok = False
                check(label, ok, f"got {got}, not a string of {rest!r}")
                if got[0] == "value":
                    check(f"{label} differs from the earlier runs",
                          got[1] not in hashes, "an earlier answer again")
                    hashes.append(got[1])
            elif kind == "killed":
                if got == ("value", "1"):
                    check(label + ": error 1317", False,
                          "the kill came after the execution had ended (it answered 1)")
                else:
                    check(label + ": error 1317", got[0] == "error" and got[1][0] == 1317,
                          f"got {got}")
                after = answers.get((case["name"], "after"))
                check(label + ": the connection answers afterwards",
                      after == ("value", "1"), f"got {after}")
            else:
                raise SystemExit(f"unknown expectation {expected!r}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
