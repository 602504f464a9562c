#!/usr/bin/env python3
"""Runs the libFuzzer targets that ./run fuzz has built in build/fuzz.

  run_fuzz.py [SECONDS] [NAME...]   each target (or those named) for SECONDS
                                    (default 60), one process at a time
  run_fuzz.py --check [SECONDS] [NAME...]   checks the arguments only
  run_fuzz.py --targets             the targets, one a line

A target fuzzes its corpus under build/fuzz/corpus/NAME, starting from the
seeds under build/fuzz/seeds/NAME (tests/fuzz/make_seeds.py; a variant
NAME_SUFFIX starts from NAME's); libFuzzer's
output goes to build/fuzz/NAME.log. One line per target:

  fuzz: NAME execs=N cov=N crashes=N

and a row (time, target, execs, crashes) appended to build/fuzz/execs.tsv.
Whatever a target finds is kept in build/fuzz/findings/NAME; the exit code
is 1 when any target found something, 2 for a name that is no target.
"""
import os
import re
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FUZZ_DIR = ROOT / "build" / "fuzz"
TARGETS = ("reader", "inflate", "archive", "aes",    # tests/fuzz/fuzz_NAME.cpp
           "inflate_word32")                        # fuzz_inflate.cpp, the decoder with a 32-bit bit buffer

# A small quarantine and short allocation stacks keep ASan's page faults and
# unwinding from dominating short runs.
ASAN_OPTIONS = "quarantine_size_mb=16:malloc_context_size=8"


def chosen(names):
    """The targets to run: all, or the names given; exits 2 on a name that is no target."""
    for name in names:
        if name not in TARGETS:
            print(f"fuzz: no target {name} ({' '.join(TARGETS)})", file=sys.stderr)
            sys.exit(2)
    return list(names) or list(TARGETS)


def findings_count(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def summary(log):
    """(executions, coverage) as libFuzzer's output reports them last; 0 for what it never reported."""
    execs = re.findall(r"^stat::number_of_executed_units: *(\d+)", log, re.M)
    cov = re.findall(r"cov: (\d+)", log)
    return int(execs[-1]) if execs else 0, int(cov[-1]) if cov else 0


def fuzz(target, seconds):
    """Runs one target; returns what it found (a failing run that left no file counts as one)."""
    corpus, findings = FUZZ_DIR / "corpus" / target, FUZZ_DIR / "findings" / target
    corpus.mkdir(parents=True, exist_ok=True)
    findings.mkdir(parents=True, exist_ok=True)
    before = findings_count(findings)
    with open(FUZZ_DIR / f"{target}.log", "w+b") as log:
        rc = subprocess.run(
            [str(FUZZ_DIR / f"fuzz_{target}"), f"-dict={ROOT / 'tests/fuzz/zip.dict'}",
             f"-max_total_time={seconds}", "-max_len=65536", "-timeout=10", "-rss_limit_mb=2048",
             "-malloc_limit_mb=1024", "-print_final_stats=1", f"-artifact_prefix={findings}/",
             str(corpus), str(FUZZ_DIR / "seeds" / target.split("_")[0])],
            env=dict(os.environ, ASAN_OPTIONS=ASAN_OPTIONS), stdin=subprocess.DEVNULL,
            stdout=log, stderr=subprocess.STDOUT).returncode
        log.seek(0)
        execs, cov = summary(log.read().decode(errors="replace"))
    crashes = findings_count(findings) - before
    if rc != 0 and crashes == 0:
        crashes = 1
    print(f"fuzz: {target} execs={execs} cov={cov} crashes={crashes}", flush=True)
    with open(FUZZ_DIR / "execs.tsv", "a") as tally:
        tally.write(f"{time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime())}\t{target}\t{execs}\t{crashes}\n")
    return crashes


def main(args):
    if args == ["--targets"]:
        print("\n".join(TARGETS))
        return 0
    check = args[:1] == ["--check"]
    args = args[1:] if check else args
    seconds = args[0] if args else "60"
    if not seconds.isdigit():
        print(f"fuzz: SECONDS must be a whole number, not {seconds!r}", file=sys.stderr)
        return 2
    targets = chosen(args[1:])
    if check:
        return 0
    found = [fuzz(target, int(seconds)) for target in targets]
    return 1 if any(found) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
