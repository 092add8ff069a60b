#!/usr/bin/env python3
"""The Python module's side of the package API figures: one pass over a package, timed
inside the process (the interpreter's start and the import left out), printed as one JSON
object.

  api_python.py meta PKG    kestrune.open, then every export's path, class_name and size
  api_python.py read PKG    kestrune.open, then every export's bytes (Export.read())

Keys: open_s (kestrune.open and entering the handle), iter_s (meta: the walk), read_s (read:
the reads), exports, bytes. When the module cannot be imported: {"missing": "<why>"} and
exit status 3, so that the suite can say so instead of failing.
"""
import json
import sys
import time


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("meta", "read"):
        sys.exit(__doc__)
    mode, path = sys.argv[1], sys.argv[2]
    try:
        import kestrune
    except Exception as e:   # absent, or present without its library
        print(json.dumps({"missing": "%s: %s" % (type(e).__name__, e)}))
        sys.exit(3)
    out = {}
    t0 = time.perf_counter()
    with kestrune.open(path) as pkg:
        t1 = time.perf_counter()
        out["open_s"] = t1 - t0
        count = 0
        total = 0
        if mode == "meta":
            texts = 0
            for e in pkg.exports:
                texts += len(e.path) + len(e.class_name)
                total += e.size
                count += 1
            out["iter_s"] = time.perf_counter() - t1
            out["texts"] = texts
        else:
            for e in pkg.exports:
                total += len(e.read())
                count += 1
            out["read_s"] = time.perf_counter() - t1
        out["exports"] = count
        out["bytes"] = total
    print(json.dumps(out))


if __name__ == "__main__":
    main()
