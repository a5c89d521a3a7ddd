#!/usr/bin/env python3
"""Runs a guide's examples against the built programs and compares their output.

Usage: doc_examples.py GUIDE.md BIN-FOLDER

An example is a fenced block whose info string is "sh example". Its lines that begin with "$ "
are commands; the lines after a command, up to the next one, are the output the guide shows for
it (standard output and standard error as a terminal shows them). In a shown output "…" stands
for any text within its line (a date, a path). A command must end with status 0 unless the guide
shows how it ends (`... ; echo "status $?"`). A block of an HTML comment that begins with
"<!-- example setup" runs its lines as commands too, unseen by the reader, and only their status
counts. Every block of a guide runs in order in one new folder, with BIN-FOLDER first on PATH and
`linkpatch-tool sample` to make the data folders they use. A guide without examples fails: its
test would check nothing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

EXAMPLE_FENCE = "```sh example"


def read_blocks(lines):
    """The guide's example and setup blocks: (line number, kind, lines), in order."""
    blocks = []
    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\n")
        if line.strip() == EXAMPLE_FENCE or line.strip().startswith("<!-- example setup"):
            setup = not line.strip().startswith("```")
            end = "-->" if setup else "```"
            body = []
            start = i + 1
            i += 1
            while i < len(lines) and lines[i].strip() != end:
                body.append(lines[i].rstrip("\n"))
                i += 1
            if i == len(lines):
                sys.exit(f"line {start}: the block is not closed with {end}")
            blocks.append((start, "setup" if setup else "example", body))
        i += 1
    return blocks


def commands_of(start, kind, body):
    """Each command of a block: (line number, command, the output shown or None)."""
    if kind == "setup":
        return [(start + 1 + n, line, None) for n, line in enumerate(body) if line.strip()]
    commands = []
    for n, line in enumerate(body):
        if line.startswith("$ "):
            commands.append([start + 1 + n, line[2:], []])
        elif commands:
            commands[-1][2].append(line)
        elif line.strip():
            sys.exit(f"line {start + 1 + n}: an example's first line must be a command ($ ...)")
    for command in commands:
        while command[2] and not command[2][-1].strip():
            command[2].pop()
    return [(number, command, shown) for number, command, shown in commands]


def matches(shown, actual):
    if len(shown) != len(actual):
        return False
    for want, got in zip(shown, actual):
        pattern = "^" + ".*".join(re.escape(part) for part in want.split("…")) + "$"
        if not re.match(pattern, got):
            return False
    return True


def run(command, folder, env):
    # stdbuf: standard output line by line, so that it interleaves with standard error as on a
    # terminal.
    done = subprocess.run(["stdbuf", "-oL", "bash", "-c", "set -o pipefail\n" + command],
                          cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace").splitlines()


def main():
    guide, bin_folder = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(guide, encoding="utf-8") as f:
        blocks = read_blocks(f.readlines())
    if not any(kind == "example" for _, kind, _ in blocks):
        sys.exit(f"{guide}: no examples (blocks fenced with {EXAMPLE_FENCE!r})")
    folder = tempfile.mkdtemp(prefix="linkpatch-docs-")
    env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""),
               LC_ALL="C.UTF-8")
    env.pop("LINKPATCH_RUNNER", None)
    failures = 0
    try:
        for start, kind, body in blocks:
            for number, command, shown in commands_of(start, kind, body):
                status, output = run(command, folder, env)
                where = f"{guide}:{number}: {command}"
                if status != 0:
                    failures += 1
                    print(f"{where}\n  ended with status {status}:", *output, sep="\n    ")
                elif shown is not None and not matches(shown, output):
                    failures += 1
                    print(f"{where}\n  the guide shows:", *shown, sep="\n    ")
                    print("  it printed:", *output, sep="\n    ")
                else:
                    print(f"ok {where}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        sys.exit(f"{guide}: {failures} example commands differ from the guide")


if __name__ == "__main__":
    main()
