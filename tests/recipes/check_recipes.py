#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Runs the SQL of docs/recipes.md on a private server and checks what it
stores against the reference: Python's argon2-cffi verifies and parses the
strings, the argon2 tool writes the strings the table starts with.

Usage: check_recipes.py SOCKET BLOCK_DIR
BLOCK_DIR holds one NAME.sql file for each named block of the page; every
one of them must run here."""
import hashlib
import os
import subprocess
import sys

import argon2

socket, block_dir = sys.argv[1:3]
DB = "recipes"
failures = 0
ran = set()


def check(label, ok, detail=""):
    global failures
    print(("ok: " if ok else "FAIL: ") + label + ("" if ok else " " + detail))
    failures += 0 if ok else 1


def client(sql, headers=False, force=False):
    """Runs SQL in one session; returns (exit status, stdout, stderr). With
    force, the statements after a failed one still run."""
    args = ["mariadb", "--no-defaults", "-S", socket, "-u", "root", "--batch", DB]
    if not headers:
        args.insert(-1, "-N")
    if force:
        args.insert(-1, "--force")
    done = subprocess.run(args, input=sql, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def q(sql):
    status, out, err = client(sql)
    if status != 0:
        raise RuntimeError(f"{sql!r}: {err}")
    return [line.split("\t") for line in out.splitlines()]


def block(name, headers=False):
    ran.add(name)
    with open(os.path.join(block_dir, name + ".sql")) as f:
        return client(f.read(), headers)


def run_block(name, headers=False):
    status, out, err = block(name, headers)
    if status != 0:
        raise RuntimeError(f"block {name}: {err}")
    return out


def text(s):
    """An SQL expression for the utf8mb4 string s, whatever bytes it holds."""
    return f"CONVERT(X'{s.encode().hex()}' USING utf8mb4)"


def verifies(string, password):
    try:
        return argon2.PasswordHasher().verify(string, password)
    except argon2.exceptions.VerificationError:
        return False


def reference(password, salt, m, t, version=19):
    """The argon2 tool's string for a password."""
    args = ["argon2", salt, "-id", "-e", "-k", str(m), "-t", str(t), "-p", "1"]
    if version == 16:
        args += ["-v", "10"]
    return subprocess.run(args, input=password.encode(), capture_output=True,
                          check=True).stdout.decode().strip()


def costs(string):
    p = argon2.extract_parameters(string)
    return (p.memory_cost, p.time_cost, p.parallelism, p.version)


def rows():
    """id -> (name, scheme, hash, plain), None for SQL NULL."""
    got = q("SELECT id, name, password_scheme, password_hash, plain_password FROM users")
    return {int(r[0]): tuple(None if v == "NULL" else v for v in r[1:]) for r in got}


def sha1(s):
    return hashlib.sha1(s.encode()).hexdigest()


def md5(s):
    return hashlib.md5(s.encode()).hexdigest()


# --- the table, at small costs so that the step stays short
run_block("schema")
q("UPDATE password_policy SET m = 1024, t = 1, p = 1")
run_block("hash-procedure")

# Old rows: plaintext (non-ASCII, spaces only, empty and NULL among them),
# SHA-1 and MD5 hex in both letter cases, and one row already converted.
password = {i: f"pw-{i}" for i in range(1, 61)}
password[7] = "pässwörd 7"
password[8] = "   "
password[45] = "password"
start = {}
for i in range(1, 31):
    plain = {9: "", 10: None}.get(i, password[i])
    start[i] = ("plain", None, plain)
for i in range(31, 51):
    hexed = sha1(password[i])
    start[i] = ("sha1", hexed.upper() if i % 2 else hexed, None)
for i in range(51, 61):
    hexed = md5(password[i])
    start[i] = ("md5", hexed if i % 2 else hexed.upper(), None)
password[61] = "pw-61"
start[61] = ("argon2id", reference("pw-61", "salt of 61", 1024, 1), None)


def name(i):
    return "dormant" if i == 45 else f"user-{i}"


q("INSERT INTO users (id, name, password_scheme, password_hash, plain_password) VALUES "
  + ", ".join(f"({i}, '{name(i)}', '{s}', {'NULL' if h is None else repr(h)}, "
              f"{'NULL' if p is None else text(p)})" for i, (s, h, p) in start.items()))

# --- recipe 1: stopped in its third batch of 10 (ids 23-32; 9 and 10 have
# nothing to hash) by a session that commits after the error, then resumed
# by three sessions at once.
q("""DELIMITER //
CREATE TRIGGER stop_at_25 BEFORE UPDATE ON users FOR EACH ROW
  IF NEW.id = 25 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'stopped'; END IF//""")
_, _, err = client("CALL hash_passwords(10, 1, 0); COMMIT", force=True)
check("a failing row stops the run with its error",
      "ERROR 1644 (45000) at line 1: stopped" in err, err)
q("DROP TRIGGER stop_at_25")
after_stop = rows()
first_batches = list(range(1, 9)) + list(range(11, 23))
check("the batches before the failing one are committed",
      all(after_stop[i][1] == "argon2id" for i in first_batches),
      str({i: after_stop[i][1] for i in first_batches}))
check("the failing batch is rolled back, the rows after it untouched",
      all(after_stop[i][1:] == start[i] for i in range(23, 61)))

sessions = [subprocess.Popen(["mariadb", "--no-defaults", "-S", socket, "-u", "root", DB,
                              "-e", f"CALL hash_passwords(4, 3, {k})"],
                             stderr=subprocess.PIPE, text=True) for k in range(3)]
errors = [s.communicate()[1] for s in sessions]
check("three sessions resume the run",
      all(s.returncode == 0 for s in sessions), " ".join(errors))
run_block("hash-call")
final = rows()

check("resuming leaves the finished rows as they were",
      all(final[i] == after_stop[i] for i in first_batches))
check("rows with an empty or no password stay as they were",
      final[9][1:] == start[9] and final[10][1:] == start[10])
check("a row already in argon2id stays as it was", final[61][1:] == start[61])
converted = [i for i in range(1, 61) if i not in (9, 10)]
wanted = {"plain": "argon2id", "sha1": "argon2id(sha1)", "md5": "argon2id(md5)"}
inputs = {i: password[i] if start[i][0] == "plain" else
          (sha1 if start[i][0] == "sha1" else md5)(password[i]) for i in converted}
for old in wanted:
    ids = [i for i in converted if start[i][0] == old]
    wrong = [i for i in ids if not (
        final[i][1] == wanted[old] and final[i][3] is None and final[i][2] is not None
        and costs(final[i][2]) == (1024, 1, 1, 19) and verifies(final[i][2], inputs[i]))]
    check(f"the {len(ids)} {old} rows hold argon2-cffi's strings of "
          + ("the password" if old == "plain" else "the lower-case hex")
          + f" as {wanted[old]}", not wrong, str({i: final[i] for i in wrong}))
salts = [final[i][2].split("$")[4] for i in converted + [61]]
check("every row has its own salt", len(set(salts)) == len(salts))

# --- recipe 2: a wrapped row checked with SHA1() of the password
check("the wrapped check takes SHA1 of the password", run_block("wrapped-check") == "1\n")

# --- recipe 3: logins under a raised policy
run_block("cost-function")
run_block("login-procedure")
extra = {
    101: ("plain-user", "plain", None, "pw-101"),
    102: ("raw-sha1", "sha1", sha1("pw-102").upper(), None),
    103: ("trailing", "plain", None, "pw-103 "),
    104: ("above", "argon2id", reference("pw-104", "salt of 104", 4096, 3), None),
    105: ("version-16", "argon2id", reference("pw-105", "salt of 105", 2048, 2, 16), None),
}
q("INSERT INTO users (id, name, password_scheme, password_hash, plain_password) VALUES "
  + ", ".join(f"({i}, '{n}', '{s}', {'NULL' if h is None else repr(h)}, "
              f"{'NULL' if p is None else text(p)})" for i, (n, s, h, p) in extra.items()))
q("UPDATE password_policy SET m = 2048, t = 2, p = 1")

# (user, password typed, answer, what happens to the row)
logins = [
    ("user-31", "pw-31", 1, "rehashed"),                 # wrapped SHA-1, upper case before
    ("user-32", sha1("pw-32"), 0, "unchanged"),          # the old hex typed as the password
    ("user-51", "pw-52", 0, "unchanged"),
    ("user-52", "pw-52", 1, "rehashed"),                 # wrapped MD5
    ("user-1", "pw-1", 1, "rehashed"),                   # below the policy
    ("user-1", "pw-1", 1, "unchanged"),                  # now at the policy
    ("user-2", "pw-3", 0, "unchanged"),
    ("user-3", "", 0, "unchanged"),
    ("user-7", "pässwörd 7", 1, "rehashed"),
    ("plain-user", "pw-101", 1, "rehashed"),
    ("raw-sha1", "pw-102", 1, "rehashed"),
    ("trailing", "pw-103", 0, "unchanged"),
    ("trailing", "pw-103 ", 1, "rehashed"),
    ("above", "pw-104", 1, "unchanged"),                 # costs above the policy
    ("version-16", "pw-105", 1, "rehashed"),             # at the policy's costs, version 16
    ("nobody", "pw-1", 0, "unchanged"),
]
by_name = {v[0]: k for k, v in rows().items()}
for user, typed, answer, outcome in logins:
    before = rows().get(by_name.get(user))
    got = q(f"CALL check_login('{user}', {text(typed)}, @ok); SELECT @ok")
    after = rows().get(by_name.get(user))
    if outcome == "rehashed":
        ok = (after[1] == "argon2id" and after[3] is None and after[2] != before[2]
              and costs(after[2]) == (2048, 2, 1, 19) and verifies(after[2], typed))
    else:
        ok = after == before
    check(f"login {user} with {typed!r}: {answer}, {outcome}",
          got == [[str(answer)]] and ok, f"got {got}, row {before} -> {after}")

run_block("sign-up")
alice = q("SELECT password_hash FROM users WHERE name = 'alice'")[0][0]
check("sign-up stores the policy's costs",
      costs(alice) == (2048, 2, 1, 19) and verifies(alice, "correct horse battery staple"))
check("a login through a prepared CALL", run_block("login-call", headers=True) == "ok\n1\n")

# --- recipe 4: the chooser's steps and choice, whatever this machine's speed
run_block("chooser-procedure")


def chooser(out, target, logins, budget):
    lines = [line.split("\t") for line in out.splitlines()]
    split = next(i for i, line in enumerate(lines) if line[:4] == ["m", "t", "p", "ms_per_hash"])
    tried = [(int(m), int(t), int(p), float(ms)) for m, t, p, ms in lines[1:split]]
    choice = dict(zip(lines[split], lines[split + 1]))
    cap = 1048576
    while cap // 1024 * logins > budget:
        cap //= 2
    steps = all((m2, t2) in ((2 * m1, t1), (m1, t1 + 1)) and m2 <= cap and (m2 == 2 * m1 or m1 == cap)
                for (m1, t1, _, _), (m2, t2, _, _) in zip(tried, tried[1:]))
    last = tried[-1]
    ok = (tried[0][:2] == (min(65536, cap), 3) and steps and all(r[2] == 1 for r in tried)
          # The times are printed rounded to 0.1 ms: one under the target
          # can show as the target itself.
          and all(r[3] <= target for r in tried[:-1])
          and (last[3] >= target or (last[0] == cap and last[1] == 10))
          and (int(choice["m"]), int(choice["t"]), int(choice["p"])) == last[:3]
          and int(choice["mib_at_once"]) == last[0] // 1024 * logins
          and int(choice["mib_at_once"]) <= budget
          and choice["to_apply"] == f"UPDATE password_policy SET m = {last[0]}, t = {last[1]}, p = 1;")
    check(f"the chooser at {target} ms, {logins} logins, {budget} MiB: "
          + ", ".join(f"{m}/{t}:{ms}" for m, t, _, ms in tried), ok, str(choice))


status, out, err = client("CALL choose_argon2_costs(5, 3, 24)", headers=True)
chooser(out, 5, 3, 24)
chooser(run_block("chooser-call", headers=True), 250, 50, 8192)
status, _, err = client("CALL choose_argon2_costs(250, 10, 5)")
check("the chooser refuses a budget under 1 MiB a login",
      status != 0 and "less than 1 MiB a login" in err, err)

# --- recipe 1 stopped for real: KILL QUERY in the middle of a run
# t = 8 makes the run some seconds long, so that the kill lands inside it
# even when each poll of the count below starts slowly on a busy machine.
q("DELETE FROM users; UPDATE password_policy SET m = 1024, t = 8, p = 1; "
  "INSERT INTO users (id, name, password_scheme, plain_password) "
  "SELECT seq, CONCAT('many-', seq), 'plain', CONCAT('pw-', seq) FROM seq_1_to_3000")
# The run's own session says who it is before it starts, so the kill can
# reach nothing else; -n makes the client write each answer at once.
run = subprocess.Popen(["mariadb", "--no-defaults", "-S", socket, "-u", "root", "-N", "-n", DB],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
run.stdin.write("SELECT CONNECTION_ID();\n")
run.stdin.flush()
run_id = int(run.stdout.readline())
run.stdin.write("CALL hash_passwords(100, 1, 0);\n")
run.stdin.close()
done_before = 0
while done_before < 300 and run.poll() is None:
    done_before = int(q("SELECT COUNT(*) FROM users WHERE password_scheme = 'argon2id'")[0][0])
# A kill that comes once the session has ended fails (unknown thread).
kill_status, _, kill_err = client(f"KILL QUERY {run_id}")
# Its stdin is closed already, so not communicate(); both outputs are short.
err = run.stderr.read()
run.stdout.read()
run.wait()
killed = {r[0]: r[2] for r in q("SELECT id, password_scheme, password_hash FROM users")}
finished = {i: h for i, h in killed.items() if h != "NULL"}
if run.returncode == 0:
    check("KILL QUERY stops the run between or inside a batch, whose rows are rolled back",
          False, f"the kill came after the run had ended ({len(finished)} rows finished)"
          + (f": {kill_err.strip().splitlines()[-1]}" if kill_status else ""))
else:
    check("KILL QUERY stops the run between or inside a batch, whose rows are rolled back",
          "interrupted" in err and len(finished) % 100 == 0 and 300 <= len(finished) < 3000
          and sorted(map(int, finished)) == list(range(1, len(finished) + 1)),
          f"{err} {len(finished)} rows finished")
q("CALL hash_passwords(100, 1, 0)")
resumed = {r[0]: r[1] for r in q("SELECT id, password_hash FROM users")}
check("the run resumed after KILL QUERY keeps the finished rows and does the rest",
      all(resumed[i] == h for i, h in finished.items())
      and all(h != "NULL" for h in resumed.values()))

names = {f[:-4] for f in os.listdir(block_dir)}
check("every block of the page ran", names == ran, str(names - ran))
print(f"recipes: {failures} failed" if failures else "recipes: all answers as documented")
sys.exit(1 if failures else 0)
