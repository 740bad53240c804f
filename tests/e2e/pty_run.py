#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of its own, as a user at a terminal would, for the
end-to-end tests: the program's standard input, output and error are the terminal, which is its
controlling terminal, and it is the terminal's foreground job.

Usage: pty_run.py --transcript FILE [--press TEXT KEY]... [--timeout SECONDS] -- PROGRAM [ARGUMENT]...

Each --press waits until TEXT has appeared on the terminal (after what the previous one waited
for) and then types KEY ('\\x03' is Ctrl-C). Everything the program wrote goes to FILE.
Prints, one per line: the exit status ("exit N", or "signal N"), the seconds from start to
exit, and the terminal's settings (`stty -g`) before the run and after it. Exits with 1 when the
program has not ended within the timeout (it is then killed) or a text never appeared.
"""

import argparse
import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time


def settings(tty):
    return subprocess.run(["stty", "-g"], stdin=tty, capture_output=True, text=True,
                          check=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--press", nargs=2, action="append", default=[],
                        metavar=("TEXT", "KEY"))
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--transcript", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    presses = [(text.encode(), key.encode().decode("unicode_escape").encode())
               for text, key in args.press]

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x18\x00\x50\x00\x00\x00\x00\x00")  # 24 x 80
    before = settings(slave)
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for descriptor in (0, 1, 2):
            os.dup2(slave, descriptor)
        os.close(master)
        os.close(slave)
        os.execvp(command[0], command)

    transcript = b""
    searched = 0  # where the next text is looked for
    status = None
    while status is None:
        if time.monotonic() - start > args.timeout:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            print(f"timeout after {args.timeout} s", file=sys.stderr)
            break
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                transcript += os.read(master, 65536)
            except OSError:
                pass
        if presses:
            text, key = presses[0]
            found = transcript.find(text, searched)
            if found >= 0:
                searched = found + len(text)
                os.write(master, key)
                presses.pop(0)
        done, waited = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            status = waited
    elapsed = time.monotonic() - start
    # What the program wrote last.
    while select.select([master], [], [], 0.1)[0]:
        try:
            transcript += os.read(master, 65536)
        except OSError:
            break
    after = settings(slave)
    with open(args.transcript, "wb") as out:
        out.write(transcript)
    if status is None:
        return 1
    if os.WIFSIGNALED(status):
        print(f"signal {os.WTERMSIG(status)}")
    else:
        print(f"exit {os.WEXITSTATUS(status)}")
    print(f"{elapsed:.1f}")
    print(before)
    print(after)
    if presses:
        print(f"never appeared: {presses[0][0].decode()}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
