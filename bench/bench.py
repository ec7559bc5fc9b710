#!/usr/bin/env python3
"""Measures qen the way users feel it, side by side with the cheapest tool doing the same reading.

    bench/bench.py QEN QEN-DEVSERVER [--quick] [--pairs N] [--only ROW...]

Generates, in a temporary directory of its own, a large project (AGENTS.md with one block per
instruction and the manifest listing them, a third of them owned by ten profiles), texts for
`pr diff` with scattered and evenly spaced edits, and a data folder for qen-devserver, which
serves the `update` and `pr diff` rows. Each row runs qen and its reference (`cat` of the
files qen reads, `diff -u` of the two texts, `/bin/true`) in alternating pairs and prints the
median CPU time (user + system) of both, the median of the per-pair ratios and qen's median
peak resident memory. CPU time rather than wall time, because the machine is shared.

This is a measuring tool, not a test: nothing here passes or fails on a figure.
"""
import argparse
import http.client
import http.server
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ANSWER = os.path.join(HERE, "..", "scripts", "lib", "answer_on_terminal.py")

# One block's body is about this many bytes, as in a typical instruction.
BLOCK_BYTES = 575
PROFILES = 10


def run(cmd, cwd=None, env=None, stdin=None):
    """Runs cmd and returns (cpu seconds, peak RSS in bytes, exit status) of that process.

    The command runs under /usr/bin/time: a process forked from this Python inherits its peak
    RSS through exec, one forked from `time` does not. wait4 on `time` counts the command's CPU
    time (and the little of `time` itself, the same for both sides of a pair).
    """
    with tempfile.NamedTemporaryFile("r") as peak, open(stdin or os.devnull) as answers:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %x", "-o", peak.name] + cmd,
                                cwd=cwd, env=env, stdin=answers, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(proc.pid, 0)
        proc.returncode = 0
        kilobytes, status = peak.read().split()[-2:]
    return usage.ru_utime + usage.ru_stime, int(kilobytes) * 1024, int(status)


def instruction_body(index):
    head = f"# Instruction {index}\n\n"
    line = f"- Rule {index}: keep the change small, tested and explained in its message.\n"
    body = head
    while len(body) + len(line) <= BLOCK_BYTES:
        body += line
    return body.rstrip("\n")


def write_big_project(project, count, direct_name, direct_block):
    """AGENTS.md with `count` blocks and a manifest listing them; one third owned by profiles."""
    names = [f"rule-{i:05d}" for i in range(count)]
    owned = names[: count // 3]
    profile_names = [f"team-{p:02d}" for p in range(PROFILES)]
    members = {p: owned[i::PROFILES] for i, p in enumerate(profile_names)}
    parts = ["# The project's own notes\n\nWritten by people; qen keeps the blocks below.\n"]
    for name in sorted(names + profile_names + [direct_name]):
        if name == direct_name:
            content = direct_block
        elif name in members:
            content = f"# Profile {name}\n\nInstructions: " + ", ".join(members[name][:5])
        else:
            content = instruction_body(name)
        parts.append(f"\n<qen:{name}>\n{content}\n</qen:{name}>\n")
    with open(os.path.join(project, "AGENTS.md"), "w") as f:
        f.write("".join(parts))
    owner = {}
    for p, ms in members.items():
        for m in ms:
            owner[m] = p
    lines = ["version: 1\n", "instructions:\n"]
    for name in sorted(names + [direct_name]):
        lines.append(f"    - name: {name}\n")
        if name in owner:
            lines.append(f"      profiles:\n        - {owner[name]}\n")
        else:
            lines.append("      direct: true\n")
    lines.append("profiles:\n")
    for p in profile_names:
        lines.append(f"    - name: {p}\n      instructions:\n")
        lines.extend(f"        - {m}\n" for m in members[p])
    with open(os.path.join(project, ".qen-instructions.yaml"), "w") as f:
        f.write("".join(lines))


def diff_texts(lines, edits, evenly):
    """The remote text and a local copy with `edits` single-line changes: at every
    (lines / edits)-th line when `evenly`, else at places drawn at random (always the same)."""
    remote = ["# Big", ""] + [f"line {i}: the quick brown fox jumps over the dog" for i in range(lines)]
    local = list(remote)
    if evenly:
        places = range(2, len(local), max(1, lines // edits))
    else:
        places = random.Random(edits).sample(range(2, len(local)), min(edits, lines))
    for i in places:
        local[i] = local[i] + " (changed here)"
    return "\n".join(remote), "\n".join(local)


def write_instruction(data, name, version, content):
    path = os.path.join(data, "tenants", "bench", "instructions", f"{name}.md")
    with open(path, "w") as f:
        f.write(f"---\nreadable_name: {name}\nversion: {version}\n---\n{content}\n")


class Devserver:
    def __init__(self, binary, data, log):
        self.log = log
        self.proc = subprocess.Popen([binary, "--data", data, "--port", "0"],
                                     stdout=open(log, "w"), stderr=subprocess.STDOUT)
        for _ in range(600):
            text = open(log).read()
            if "Demo account password: " in text:
                break
            if self.proc.poll() is not None:
                sys.exit("qen-devserver stopped:\n" + text)
            time.sleep(0.1)
        self.url = re.search(r"^Serving the Q\.E\.N\. API at (\S+)", text, re.M).group(1)
        self.email = re.search(r"^Demo account e-mail: (\S+)", text, re.M).group(1)
        self.password = re.search(r"^Demo account password: (\S+)", text, re.M).group(1)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def check(name, qen_cmd, cwd, env, stdin, expect_rc):
    """One run with its output kept: a row whose command fails measures nothing useful."""
    with open(stdin or os.devnull) as answers:
        done = subprocess.run(qen_cmd, cwd=cwd, env=env, stdin=answers, capture_output=True)
    if done.returncode != expect_rc or (expect_rc == 0 and done.stderr):
        sys.exit(f"{name}: {' '.join(qen_cmd)} exited with {done.returncode}:\n"
                 f"{done.stderr.decode(errors='replace')[:2000]}")


class Uncompressed:
    """Passes requests on to the service without their Accept-Encoding header.

    qen accepts every encoding libcurl knows; the service would then spend seconds compressing
    a large reply with brotli while qen waits, and qen's request timeout ends long replies.
    What is measured is qen's own CPU time, which this does not change.
    """

    def __init__(self, target):
        parsed = urllib.parse.urlsplit(target)
        host, port = parsed.hostname, parsed.port

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def forward(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("accept-encoding", "host", "connection")}
                conn = http.client.HTTPConnection(host, port, timeout=600)
                conn.request(self.command, self.path, body=body, headers=headers)
                reply = conn.getresponse()
                data = reply.read()
                self.send_response(reply.status)
                for k, v in reply.getheaders():
                    if k.lower() not in ("content-length", "transfer-encoding", "connection"):
                        self.send_header(k, v)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                conn.close()

            do_GET = do_POST = do_PUT = do_DELETE = forward

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


def measure(name, qen_cmd, ref_cmd, pairs, cwd, env, size_bytes=None, stdin=None, expect_rc=0):
    check(name, qen_cmd, cwd, env, stdin, expect_rc)
    qen_times, ref_times, ratios, rss = [], [], [], []
    for _ in range(pairs):
        t, m, rc = run(qen_cmd, cwd=cwd, env=env, stdin=stdin)
        if rc != expect_rc:
            sys.exit(f"{name}: {' '.join(qen_cmd)} exited with {rc}")
        r, _, _ = run(ref_cmd, cwd=cwd, env=env)
        qen_times.append(t)
        ref_times.append(r)
        rss.append(m)
        ratios.append(t / max(r, 1e-4))
    q, r = statistics.median(qen_times), statistics.median(ref_times)
    peak = statistics.median(rss)
    line = (f"{name:<56} qen {q * 1000:8.1f} ms  ref {r * 1000:7.1f} ms  "
            f"ratio {statistics.median(ratios):6.1f}x  peak {peak / 2**20:6.1f} MB")
    if size_bytes:
        line += f" ({peak / size_bytes:4.1f}x the files)"
    print(line, flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("qen")
    ap.add_argument("devserver")
    ap.add_argument("--quick", action="store_true", help="one tenth of every size")
    ap.add_argument("--pairs", type=int, default=7)
    ap.add_argument("--keep", action="store_true",
                    help="keep the generated files and print where they are")
    ap.add_argument("--only", nargs="*", default=[],
                    help="rows whose name contains one of these words")
    args = ap.parse_args()
    qen = os.path.abspath(args.qen)
    scale = 10 if args.quick else 1
    work = tempfile.mkdtemp(prefix="qen-bench-")
    server = None
    try:
        home = os.path.join(work, "home")
        data = os.path.join(work, "data")
        os.makedirs(home)
        os.makedirs(os.path.join(data, "tenants", "bench", "instructions"))
        with open(os.path.join(data, "account.yaml"), "w") as f:
            f.write("email: bench@example.com\npassword: bench-password\n")
        with open(os.path.join(data, "tenants", "bench", "tenant.yaml"), "w") as f:
            f.write("readable_name: Bench\n")
        write_instruction(data, "direct-rule", "2.0.0", instruction_body("direct-rule"))
        diffs = [("pr diff, 100,000 lines, 300 scattered edits", "big", 100000 // scale, 300 // scale,
                  False),
                 ("pr diff, 100,000 lines, every tenth line", "tenth", 100000 // scale,
                  10000 // scale, True),
                 ("pr diff, 1,000,000 lines, 3,000 edits", "huge", 1000000 // scale, 3000 // scale,
                  False)]
        texts = {}
        for _, name, lines, edits, evenly in diffs:
            remote, local = diff_texts(lines, edits, evenly)
            texts[name] = (remote, local)
            write_instruction(data, name, "1.0.0", remote)

        server = Devserver(args.devserver, data, os.path.join(work, "server.log"))
        proxy = Uncompressed(server.url)
        env = dict(os.environ, HOME=home, QEN_API_URL=proxy.url)
        env.pop("QEN_AGENTS_FILE", None)
        empty = os.path.join(work, "empty")
        os.makedirs(empty)

        # Signs in once on a terminal and keeps the login; every later command uses it.
        signin = os.path.join(work, "signin")
        os.makedirs(signin)
        subprocess.run([sys.executable, ANSWER, f"Email: ={server.email}",
                        f"Password: ={server.password}", "Tenant number [1-1]: =1", "[y/N]: =y", "--",
                        qen, "instruction", "install", "direct-rule"],
                       cwd=signin, env=env, check=True, stdout=subprocess.DEVNULL)
        # Every command that talks to the service asks for the tenant on standard input.
        tenant_answer = os.path.join(work, "tenant-answer")
        with open(tenant_answer, "w") as f:
            f.write("1\n")
        direct_block = re.search(r"<qen:direct-rule>\n(.*)\n</qen:direct-rule>",
                                 open(os.path.join(signin, "AGENTS.md")).read(), re.S).group(1)

        project = os.path.join(work, "project")
        os.makedirs(project)
        count = 20000 // scale
        write_big_project(project, count, "direct-rule", direct_block)
        files = [os.path.join(project, "AGENTS.md"), os.path.join(project, ".qen-instructions.yaml")]
        size = sum(os.path.getsize(f) for f in files)
        print(f"project: {count} instructions, AGENTS.md {os.path.getsize(files[0]) / 2**20:.1f} MB, "
              f"manifest {os.path.getsize(files[1]) / 2**20:.2f} MB; {args.pairs} pairs per row")

        rows = []
        rows.append((f"status, {count} instructions vs cat", [qen, "status"], ["cat"] + files,
                     project, size))
        rows.append((f"instruction update, {count} instructions vs cat",
                     [qen, "instruction", "update", "direct-rule"], ["cat"] + files, project, size))
        for title, name, lines, edits, _ in diffs:
            d = os.path.join(work, "pr-" + name)
            os.makedirs(d)
            remote, local = texts[name]
            with open(os.path.join(d, "remote.txt"), "w") as f:
                f.write(remote + "\n")
            with open(os.path.join(d, "local.txt"), "w") as f:
                f.write(local + "\n")
            with open(os.path.join(d, "AGENTS.md"), "w") as f:
                f.write(f"<qen:{name}>\n{local}\n</qen:{name}>\n")
            with open(os.path.join(d, ".qen-instructions.yaml"), "w") as f:
                f.write(f"version: 1\ninstructions:\n    - name: {name}\n      direct: true\n")
            if args.quick:
                title = f"pr diff, {lines} lines, {edits} edits"
            rows.append((title + " vs diff -u", [qen, "pr", "diff", "instruction", name],
                         ["diff", "-u", "remote.txt", "local.txt"], d,
                         len(remote) + len(local) + 2))
        rows.append(("--help vs /bin/true", [qen, "--help"], ["/bin/true"], empty, None))
        # Without AGENTS.md, status says so and exits with 1.
        rows.append(("status in an empty directory vs /bin/true", [qen, "status"], ["/bin/true"],
                     empty, None, 1))
        for title, qcmd, rcmd, cwd, nbytes, *expect in rows:
            if args.only and not any(w in title for w in args.only):
                continue
            measure(title, qcmd, rcmd, args.pairs, cwd, env, nbytes, tenant_answer,
                    expect[0] if expect else 0)
    finally:
        if server:
            server.stop()
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
