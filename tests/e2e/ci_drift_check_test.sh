#!/bin/bash
# The README's CI job against a local qen-devserver, with no terminal and standard input closed:
#   ci_drift_check_test.sh QEN QEN-DEVSERVER CI-DRIFT-CHECK-SCRIPT
# Passes on a clean project, fails (status 1, the diff on standard output) once a managed
# block was edited by hand.
set -euo pipefail

qen=$(realpath "$1")
devserver=$(realpath "$2")
check=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/qen-ci-check-XXXXXX")
server_pid=""

cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

export HOME="$work/home"
mkdir -p "$HOME" "$work/project"
unset QEN_AGENTS_FILE QEN_TENANT QEN_TOKEN NO_COLOR
export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1

"$devserver" --port 0 >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^Serving the Q.E.N. API at ' "$work/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done
QEN_API_URL=$(sed -n 's/^Serving the Q.E.N. API at //p' "$work/server.log")
export QEN_API_URL
email=$(sed -n 's/^Demo account e-mail: //p' "$work/server.log")
password=$(sed -n 's/^Demo account password: //p' "$work/server.log")

# On the workstation: sign in once, hand the token to the CI secret.
printf '%s\n' "$password" | "$qen" auth login --email "$email" --password-stdin >/dev/null
token=$("$qen" auth token)
cd "$work/project"
# Instructions whose text starts with a heading: one without would differ from the start,
# by the heading qen adds to its block.
for name in code-style testing; do
  "$qen" instruction install "$name" --tenant acme </dev/null >/dev/null
done
"$qen" prompt install review-pr --tenant acme </dev/null >/dev/null
# The CI machine has no stored login.
"$qen" auth logout >/dev/null

# In the job: no terminal (setsid), nothing on standard input.
run_check() {
  QEN="$qen" QEN_TOKEN="$token" QEN_TENANT=acme \
    setsid --wait "$check" >"$work/out" 2>"$work/err" <&- && status=0 || status=$?
}

run_check
[ "$status" = 0 ] || fail "clean project: status $status: $(cat "$work/err")"
[ "$(cat "$work/out")" = "No local changes for instructions, profiles, or prompts." ] ||
  fail "clean project: unexpected output: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "clean project: standard error: $(cat "$work/err")"

sed -i 's|^</qen:code-style>$|- Prefer early returns.\n</qen:code-style>|' AGENTS.md
run_check
[ "$status" = 1 ] || fail "edited block: status $status, want 1"
[ "$(cat "$work/err")" = "1 resource differs" ] || fail "edited block: stderr $(cat "$work/err")"
head -n 2 "$work/out" | cmp -s - <(printf -- '--- accepted/instruction/code-style\n+++ local/instruction/code-style\n') ||
  fail "edited block: not a patch: $(cat "$work/out")"
grep -qx '+- Prefer early returns.' "$work/out" || fail "edited block: line missing: $(cat "$work/out")"
if grep -q 'Tenant' "$work/out"; then fail "tenant question in the patch"; fi
[ ! -e "$HOME/.qen-cli/auth.json" ] || fail "the job stored a login"
echo "ci drift check: ok"
