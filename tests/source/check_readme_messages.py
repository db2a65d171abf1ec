#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
# Holds the README's Messages table to the module's texts in
# src/utils/message.h, since applications match on them: every text of the
# header is in the table, every text of the table is one of the header's
# (with its numbers filled in, or N and TEXT standing for them), and a text
# with numbers is what the server suite recorded the server saying (its
# first 80 characters, as the server cuts them), so a bound written wrong
# in the table fails too.
#   check_readme_messages.py SOURCE_DIR
import pathlib
import re
import sys

SERVER_MESSAGE_CUT = 80


def header_messages(path):
    """name -> format text of every message_* constant, literals joined."""
    text = path.read_text(encoding="utf-8")
    found = {}
    for match in re.finditer(
            r'constexpr\s+char\s+(message_\w+)\[\]\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);', text):
        pieces = re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(2))
        found[match.group(1)] = re.sub(r'\\(.)', r'\1', "".join(pieces))
    return found


def readme_messages(path):
    """Every code span of the first column of the first table under ## Messages."""
    section = re.search(r'^## Messages\n(.*?)(?=^## |\Z)',
                        path.read_text(encoding="utf-8"), re.M | re.S)
    if not section:
        return []
    lines = section.group(1).splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("|")), len(lines))
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        rows.append(line)
    spans = []
    for row in rows[2:]:  # past the heading and the rule
        first_cell = row.strip("|").split(" | ")[0]
        spans += re.findall(r'`([^`]+)`', first_cell)
    return spans


def pattern(format_text):
    """A regex for the texts a format gives: %d a number or N (a group named
    n0, n1, ...), %s any text."""
    out = ""
    for index, part in enumerate(re.split(r'(%[ds])', format_text)):
        if part == "%d":
            out += rf'(?P<n{index}>-?\d+|N)'
        elif part == "%s":
            out += r'.+'
        else:
            out += re.escape(part)
    return re.compile(out + r'\Z')


def main(source_dir):
    root = pathlib.Path(source_dir)
    formats = header_messages(root / "src/utils/message.h")
    written = readme_messages(root / "README.md")
    results = "".join(p.read_text(encoding="utf-8", errors="replace")
                      for p in sorted((root / "tests/mtr/r").glob("*.result")))
    problems = []
    if not formats:
        problems.append("no message_* text found in src/utils/message.h")
    if not written:
        problems.append("no table of messages found under '## Messages' in README.md")
    patterns = {name: pattern(text) for name, text in formats.items()}
    for name, regex in patterns.items():
        if not any(regex.match(text) for text in written):
            problems.append(f"{name} is not in the README: {formats[name]}")
    for text in written:
        matching = [name for name, regex in patterns.items() if regex.match(text)]
        if not matching:
            problems.append(f"the README has a message the module does not give: {text}")
            continue
        numbers = [n for n in patterns[matching[0]].match(text).groupdict().values()
                   if n != "N"]
        if numbers and text[:SERVER_MESSAGE_CUT] not in results:
            problems.append("the README's numbers are not what the server suite "
                            f"recorded: {text}")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("the README's Messages table matches src/utils/message.h")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
