#!/usr/bin/env python3
"""Runs end-to-end cases.

  cases.py --list SUITE.py        the case names of a suite, one a line
  cases.py SUITE.py [CASE ...]    runs the cases (all without names)

A case is a function test_NAME(h) of the suite; one marked with
harness.table runs once per row, named NAME.ROW, with the row's arguments.
A failing case saves a screenshot under build/host/e2e/screenshots and
prints the windows the programs it started still had open.
"""
import importlib.util
import sys
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402


def load(path):
    source = importlib.util.spec_from_file_location(Path(path).stem, path)
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    cases = {}
    for attr, fn in vars(module).items():
        if not attr.startswith("test_") or not callable(fn):
            continue
        base = attr[len("test_"):]
        rows = getattr(fn, "rows", None)
        if rows is None:
            cases[base] = fn
        else:
            for row_name, kwargs in rows:
                cases[f"{base}.{row_name}"] = (lambda f, kw: lambda h: f(h, **kw))(fn, kwargs)
    return cases


def run(suite, names):
    cases = load(suite)
    unknown = [n for n in names if n not in cases]
    if unknown:
        print(f"no such case: {', '.join(unknown)}", file=sys.stderr)
        return 2
    session = harness.Session.attach()
    failed = []
    try:
        for name in names or list(cases):
            full = f"{Path(suite).stem[len('test_'):]}.{name}"
            h = harness.Case(session, full)
            try:
                cases[name](h)
                print(f"PASS {full}")
            except Exception:
                failed.append(full)
                print(f"FAIL {full}")
                traceback.print_exc()
                for proc in h.procs:
                    if isinstance(proc, harness.Proc) and proc.running():
                        print(f"open windows of {proc.name}: {h.windows(proc)}")
                print(f"screenshot: {h.screenshot('failure')}")
            finally:
                h.finish()
    finally:
        if session.owned:
            session.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        print("\n".join(load(sys.argv[2])))
        sys.exit(0)
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(run(sys.argv[1], sys.argv[2:]))
