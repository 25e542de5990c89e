#!/usr/bin/env python3
"""Fails when C++ code compares millisecond ticks with a plain < > <= >=.

Ticks are unsigned 32-bit counts that wrap every 49.7 days; a plain compare
of a deadline goes wrong near the wrap. platform::TickReached / TickLater
(platform/clock.h) compare the signed difference instead.

A tick operand is TickCount(), `now`, or a name ending in time, tick,
deadline, nextStart or nextRebuild (not a timeout, which is a duration).
A side that is already a difference (`now - start <= 8000`) is fine, and so
is a std::chrono compare (`Clock::now() >= deadline`).

Usage: check_tick_compares.py [folder or file ...]   (default: src sdk)
"""
import pathlib
import re
import sys

SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}
TICKISH = re.compile(
    r"(TickCount\(\)|^now$|(time|tick|deadline|nextstart|nextrebuild)$)", re.IGNORECASE)
NOT_TICK = re.compile(r"timeout|times$|timer$|runtime$", re.IGNORECASE)
RELATION = re.compile(r"\s(<=|>=|<|>)\s")
TERM_CHARS = re.compile(r"[\w.:\[\]>()-]")
STOPS = ("&&", "||", "(", ",", "=", "?", ";", "return", "{")


def strip_code(line):
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    line = re.sub(r"'(\\.|[^'\\])*'", "''", line)
    return line.split("//", 1)[0]


def last_name(term):
    names = re.findall(r"[A-Za-z_]\w*(?:\(\))?", term)
    return names[-1] if names else ""


def left_term(text):
    # The operand just before the operator: names joined by . -> :: and calls.
    m = re.search(r"([\w.:>\-\[\]]|\(\))*$", text.rstrip())
    return m.group(0) if m else ""


def right_term(text):
    text = text.lstrip()
    m = re.match(r"(?:Load\()?[\w.:>\-\[\]]*(?:\(\))?", text)
    term = m.group(0) if m else ""
    return term.removeprefix("Load(")


def side_is_difference(text, forward):
    # The expression on one side up to the nearest operator of lower binding.
    if forward:
        cut = min([i for s in STOPS[:5] + (")",) if (i := text.find(s)) >= 0] or [len(text)])
        side = text[:cut]
    else:
        cut = max([i + len(s) for s in STOPS if (i := text.rfind(s)) >= 0] or [0])
        side = text[cut:]
    return " - " in side


def is_tick(term):
    name = last_name(term.replace("->", "."))
    if not name:
        return False
    if name == "TickCount()":
        return True
    name = name.removesuffix("()")
    return bool(TICKISH.search(name)) and not NOT_TICK.search(name)


def check_file(path):
    faults = []
    for number, raw in enumerate(path.read_text(errors="replace").splitlines(), 1):
        line = strip_code(raw)
        if line.lstrip().startswith("#"):
            continue
        for m in RELATION.finditer(line):
            before, after = line[: m.start() + 1], line[m.end() - 1 :]
            lt, rt = left_term(before), right_term(after)
            if not (is_tick(lt) or is_tick(rt)):
                continue
            if lt.endswith("::now()") or rt.endswith("::now()"):
                continue  # std::chrono time points do not wrap
            if side_is_difference(before, False) or side_is_difference(after, True):
                continue
            faults.append(f"{path}:{number}: plain tick compare: {raw.strip()}")
    return faults


def main(argv):
    roots = [pathlib.Path(a) for a in argv[1:]] or [pathlib.Path("src"), pathlib.Path("sdk")]
    faults = []
    for root in roots:
        if root.is_file():
            faults += check_file(root)
            continue
        for f in sorted(root.rglob("*")):
            if f.suffix in SUFFIXES and f.is_file():
                faults += check_file(f)
    for f in faults:
        print(f)
    if faults:
        print("use platform::TickReached / TickLater (platform/clock.h) instead", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
