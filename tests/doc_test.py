#!/usr/bin/env python3
"""Runs every shell and Python block of README.md and docs/*.md as pasted.

    doc_test.py ROOT BUILD_DIR WORK_DIR PYTHON [--no-python] [FILE.md ...]

The convention the docs are written to:
- A block fenced ```sh runs in bash, one fenced ```python in python3 (PYTHON,
  the interpreter the module is built for, which is also `python3` on the
  blocks' PATH), each
  in a fresh empty folder of its own, as a script that must succeed as a
  whole (bash with -e and pipefail).
- ```sh no-run (or ```python no-run) is shown and never run: it needs a
  cluster, a fresh machine or minutes.
- A ```text block right after a block that runs (blank lines between at
  most) is that block's standard output, compared exactly; a line of just
  `...` stands for any lines, none included. Standard error is not compared.
- A block that runs inside an HTML comment (the comment's first line
  opening it, its fence closing right before the `-->` line) is not shown:
  its standard output is the paragraph or table right after the comment,
  compared as a text block is. Figures in the prose and in tables are so
  checked against the program's.
- pipesim is on PATH as `make install` puts it there: HOME is a folder of
  the test's, `make install` installs into $HOME/.local, and $HOME/.local/bin
  leads PATH as Debian's login profile puts it there. $PIPEMODEL_ROOT is the
  repository, for its data files.

A failing block is named by file and line; its folder stays in WORK_DIR.
--no-python skips the Python blocks (a sanitized build, whose module the
interpreter cannot load).
"""

import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from typing import List, Optional

RUN_KINDS = ("sh", "python")
BLOCK_SECONDS = 300


@dataclass
class Block:
    path: str  # relative to the root
    line: int  # of the opening fence, 1-based
    kind: str
    flags: List[str]
    code: str
    expected: Optional[str] = None
    expected_line: int = 0


@dataclass
class Outcome:
    block: Block
    problems: List[str] = field(default_factory=list)


FENCE = re.compile(r"^(?P<indent>[ \t]*)(?P<ticks>```+)(?P<info>.*)$")


def blocks_of(path: str, text: str) -> List[Block]:
    """The fenced blocks of a Markdown file, each text block attached to the
    runnable block it follows."""
    lines = text.split("\n")
    found: List[Block] = []
    last_closed = -1  # index of the line that closed the previous block
    previous: Optional[Block] = None
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, ticks = m.group("indent"), m.group("ticks")
        words = m.group("info").split()
        kind, flags = (words[0], words[1:]) if words else ("", [])
        body = []
        j = i + 1
        while j < len(lines) and lines[j].strip() != ticks:
            body.append(lines[j][len(indent):] if lines[j].startswith(indent) else lines[j].lstrip())
            j += 1
        if j == len(lines):
            raise SystemExit(f"{path}:{i + 1}: a fence that never closes")
        code = "\n".join(body) + "\n"
        if kind in RUN_KINDS and i > 0 and lines[i - 1].lstrip().startswith("<!--") and \
                j + 1 < len(lines) and lines[j + 1].strip() == "-->":
            # Hidden: what it prints is the paragraph after the comment.
            end = j + 2
            while end < len(lines) and lines[end].strip():
                end += 1
            if end == j + 2:
                raise SystemExit(f"{path}:{i + 1}: a hidden block with no paragraph right after its comment")
            block = Block(path, i + 1, kind, flags, code, "\n".join(lines[j + 2:end]) + "\n", j + 3)
            found.append(block)
            previous, last_closed = None, j
            i = j + 1
            continue
        follows = previous is not None and all(not lines[k].strip() for k in range(last_closed + 1, i))
        if kind == "text" and follows and previous.kind in RUN_KINDS and previous.expected is None:
            previous.expected, previous.expected_line = code, i + 1
        block = Block(path, i + 1, kind, flags, code)
        found.append(block)
        previous, last_closed = block, j
        i = j + 1
    return found


def matches(expected: str, actual: str) -> bool:
    """Line by line, `...` standing for any lines."""
    pattern = ""
    for line in expected.rstrip("\n").split("\n"):
        pattern += r"(?:.*\n)*?" if line == "..." else re.escape(line) + r"\n"
    return re.fullmatch(pattern, actual) is not None


def install(root: str, build: str, home: str, env: dict) -> None:
    """`make install` as a user runs it, into the test's $HOME/.local."""
    make_env = {k: v for k, v in env.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    done = subprocess.run(["make", "-C", root, "install", f"BUILD_DIR={build}"], env=make_env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise SystemExit(f"make install failed ({done.returncode}):\n{done.stdout}")
    if not os.access(os.path.join(home, ".local", "bin", "pipesim"), os.X_OK):
        raise SystemExit(f"make install put no pipesim in {home}/.local/bin:\n{done.stdout}")


def run_block(block: Block, work: str, env: dict, python: str) -> Outcome:
    outcome = Outcome(block)
    folder = os.path.join(work, re.sub(r"[^A-Za-z0-9]+", "-", block.path) + f"-L{block.line}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    command = ["bash", "-e", "-o", "pipefail", "-c", block.code] if block.kind == "sh" else [python, "-c", block.code]
    try:
        done = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, errors="replace", timeout=BLOCK_SECONDS)
    except subprocess.TimeoutExpired:
        outcome.problems.append(f"did not end within {BLOCK_SECONDS} s")
        return outcome
    if done.returncode != 0:
        outcome.problems.append(f"exit status {done.returncode}\n--- standard error:\n{done.stderr}"
                                f"--- standard output:\n{done.stdout}")
    if block.expected is not None:
        actual = done.stdout if done.stdout.endswith("\n") or not done.stdout else done.stdout + "\n"
        if not matches(block.expected, actual):
            diff = difflib.unified_diff(block.expected.splitlines(), actual.splitlines(),
                                        f"expected ({block.path}:{block.expected_line})", "printed", lineterm="")
            outcome.problems.append("the output differs from the text block after it:\n" + "\n".join(diff) +
                                    (f"\n--- standard error:\n{done.stderr}" if done.stderr else ""))
    if not outcome.problems:
        shutil.rmtree(folder, ignore_errors=True)
    else:
        outcome.problems.append(f"the block's folder: {folder}")
    return outcome


def main() -> int:
    args = [a for a in sys.argv[1:] if a != "--no-python"]
    no_python = "--no-python" in sys.argv[1:]
    root, build, work, python = (os.path.abspath(a) for a in args[:4])
    files = args[4:] or ["README.md"] + sorted(
        os.path.join("docs", f) for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md"))
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    tools = os.path.join(work, "tools")
    os.makedirs(home)
    os.makedirs(tools)
    os.symlink(python, os.path.join(tools, "python3"))
    env = dict(os.environ)
    path = [os.path.join(home, ".local", "bin"), tools, os.environ.get("PATH", "")]
    env.update(HOME=home, PIPEMODEL_ROOT=root, MPLBACKEND="Agg", LC_ALL="C.UTF-8", PATH=os.pathsep.join(path))
    for name in ("PYTHONPATH", "PYTHONHOME", "PYTHONUSERBASE", "PYTHONNOUSERSITE"):
        env.pop(name, None)
    install(root, build, home, env)

    blocks = []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            blocks += blocks_of(path, f.read())
    to_run = [b for b in blocks if b.kind in RUN_KINDS and "no-run" not in b.flags]
    if no_python:
        to_run = [b for b in to_run if b.kind != "python"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        outcomes = list(pool.map(lambda b: run_block(b, work, env, python), to_run))
    failed = [o for o in outcomes if o.problems]
    for o in failed:
        print(f"\n=== {o.block.path}:{o.block.line}: the ```{o.block.kind} block failed", file=sys.stderr)
        print(o.block.code.rstrip("\n"), file=sys.stderr)
        for problem in o.problems:
            print("--- " + problem.rstrip("\n"), file=sys.stderr)
    skipped = sum(1 for b in blocks if b.kind in RUN_KINDS) - len(to_run)
    print(f"{len(to_run)} blocks of {len(files)} files run, {skipped} not run (no-run"
          f"{' or Python' if no_python else ''}), {len(failed)} failed")
    for o in failed:
        print(f"FAILED {o.block.path}:{o.block.line} ({o.block.kind})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
