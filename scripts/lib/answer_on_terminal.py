#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal and answers its questions, showing everything.

    answer_on_terminal.py 'Email: =alice@example.com' 'Password: =secret' -- qen profile install team

Each PROMPT=ANSWER pair is used once, in order: when the text PROMPT has appeared on the
terminal, ANSWER is typed followed by Enter. An answer is typed only while the terminal
echoes input, except for a prompt containing "Password", whose answer waits until the
program has switched echo off, as a person would. The exit status is the command's.
"""
import os
import pty
import select
import sys
import termios
import time


def main(argv):
    if "--" not in argv:
        sys.exit("usage: answer_on_terminal.py PROMPT=ANSWER... -- COMMAND [ARG...]")
    split = argv.index("--")
    answers = [pair.split("=", 1) for pair in argv[:split]]
    command = argv[split + 1:]

    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)

    seen = b""
    deadline = time.monotonic() + 60
    while True:
        ready, _, _ = select.select([master], [], [], 0.02)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            if not data:
                break
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
            seen += data
        if answers:
            prompt, answer = answers[0]
            if prompt.encode() in seen:
                echo = bool(termios.tcgetattr(master)[3] & termios.ECHO)
                if ("Password" in prompt) != echo:
                    os.write(master, answer.encode() + b"\r")
                    answers.pop(0)
                    seen = b""
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            sys.exit("the command did not finish within 60 seconds")
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
