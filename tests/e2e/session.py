#!/usr/bin/env python3
"""Starts or stops the session the end-to-end cases of one run share:
the virtual display and the persistent wine server (see harness.py).

  session.py start    starts them (making the Wine prefix the first time)
  session.py stop     stops them
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402

if __name__ == "__main__" and sys.argv[1:] == ["start"]:
    why = harness.wine_starts()
    if why:
        print(f"e2e: Wine cannot start on this host ({why}); ./run setup prepares it", file=sys.stderr)
        sys.exit(1)
    old = harness.Session.attach()
    if old.owned:
        old.save()
        print(f"session on display {old.display}")
    else:
        print(f"session already up on display {old.display}")
elif __name__ == "__main__" and sys.argv[1:] == ["stop"]:
    try:
        data = harness.json.loads(harness.SESSION_FILE.read_text())
    except OSError:
        sys.exit(0)
    harness.Session(data["display"], data["xvfb_pid"], owned=True).stop()
    harness.SESSION_FILE.unlink()
else:
    print(__doc__, file=sys.stderr)
    sys.exit(2)
