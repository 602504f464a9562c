#!/usr/bin/env python3
"""Lists the test classes of sfxmake's suites (test_*.py beside this file),
for CMake to register one CTest test per class.

    list_classes.py FOLDER

One line a class: its CTest name, its file, the class and "asan" when the
class also runs against sfxmake_asan, else "plain":

    sfxmake.names.CodePages test_names.py CodePages asan

The name is sfxmake.<suite>.<Class>, the suite being the file's name without
"test_" (test_sfxmake.py: the plain sfxmake.<Class>); a class named as its
file and alone in it (test_corpus.py: Corpus) is named sfxmake.<suite>. A test class is one that defines test_ methods itself or
through a base class of its file. The files are read, not imported: no
environment is needed, and nothing runs.

Under AddressSanitizer and UBSan runs each class whose own body sets

    asan = True

(the classes that feed sfxmake hostile input). A file without a test class,
or one that cannot be read, fails the listing, so that CMake stops rather
than lose a suite.
"""
import ast
import pathlib
import sys


def test_classes(tree):
    """(class name, asan) for each test class of a module, in file order."""
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}

    def has_tests(node, seen=()):
        if any(isinstance(m, (ast.FunctionDef, ast.AsyncFunctionDef)) and m.name.startswith("test")
               for m in node.body):
            return True
        bases = [b.id for b in node.bases if isinstance(b, ast.Name)]
        return any(b in classes and b not in seen and has_tests(classes[b], seen + (b,)) for b in bases)

    def asan(node):
        for m in node.body:
            if (isinstance(m, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "asan" for t in m.targets)
                    and isinstance(m.value, ast.Constant) and m.value.value is True):
                return True
        return False

    return [(n.name, asan(n)) for n in classes.values() if has_tests(n)]


def main():
    folder = pathlib.Path(sys.argv[1])
    for path in sorted(folder.glob("test_*.py")):
        found = test_classes(ast.parse(path.read_text(), str(path)))
        if not found:
            sys.exit(f"{path}: no test class found")
        suite = path.stem[len("test_"):]
        prefix = "sfxmake" if suite == "sfxmake" else f"sfxmake.{suite}"
        for name, asan in found:
            alone = len(found) == 1 and name.lower() == suite.lower()
            test = prefix if alone else f"{prefix}.{name}"
            print(test, path.name, name, "asan" if asan else "plain")
    return 0


if __name__ == "__main__":
    sys.exit(main())
