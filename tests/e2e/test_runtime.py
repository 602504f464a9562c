"""The extractor's runtime pieces (byte and string helpers, 64-bit division,
setjmp/longjmp), compiled and linked as the extractor has them, run under
Wine by a program that checks each against what the compiler computes
itself (tests/e2e/programs/runtime_check.cpp)."""
from harness import WIN32_DIR, expect_equal

RUNTIME_CHECK = WIN32_DIR / "e2e" / "runtime_check.exe"


def test_runtime_pieces_agree_with_the_compiler(h):
    rc, out = h.wine(RUNTIME_CHECK, check=False)
    expect_equal((rc, out.decode(errors="replace").replace("\r\n", "\n")), (0, "runtime_check: all held\n"),
                 "exit code and output")
