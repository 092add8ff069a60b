#!/usr/bin/env python3
# Types a command line into an interactive bash with the kestrune completion loaded, presses
# Tab once and Enter, and prints the words the line ran with, one "<word>" a line. The
# command itself is a shell function that prints its words, so nothing runs. Used by
# tests/suites/completion.sh.
#
# usage: complete_line.py COMPLETION_FILE LINE
import os
import pty
import select
import sys
import time

completion, typed = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.environ.update({"PS1": "$ ", "INPUTRC": "/dev/null", "TERM": "dumb",
                       "LC_ALL": "C.UTF-8", "HISTFILE": "/dev/null"})
    os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])


def read_until(marker, timeout=10):
    out = b""
    end = time.time() + timeout
    while time.time() < end and marker not in out:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
    return out


read_until(b"$ ")
os.write(fd, b"bind 'set bell-style none'; source '" + completion.encode() +
         b"'; kestrune() { printf '<%s>\\n' \"$@\"; }; echo ready\n")
read_until(b"ready\r\n$ ")
os.write(fd, typed.encode() + b"\t\n")
out = read_until(b">\r\n$ ")
os.write(fd, b"exit\n")
os.waitpid(pid, 0)
for line in out.decode("utf-8", "replace").replace("\r", "").split("\n"):
    if line.startswith("<") and line.endswith(">"):
        print(line)
