#!/bin/bash
# qen's whole job against a local qen-devserver, in a fresh temporary project:
#   walkthrough-core.sh QEN QEN-DEVSERVER
# Every step prints the command and its real output. Exits non-zero at the first failure.
set -euo pipefail

qen=$(realpath "$1")
devserver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qen-walkthrough-XXXXXX")
server_pid=""

cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '\n\033[1m%s\033[0m\n' "$*"; }
# Shows a qen command line, then runs it on a terminal of its own, answering its questions:
#   step [PROMPT=ANSWER...] -- ARGS...
step() {
  local answers=()
  while [ "$1" != -- ]; do
    answers+=("$1")
    shift
  done
  shift
  printf '\n$ qen %s\n' "$*"
  "$here/answer_on_terminal.py" "${answers[@]}" -- "$qen" "$@"
}
tenant="Tenant number [1-2]: =1"

# A home of its own keeps the walkthrough's stored login away from the user's.
export HOME="$work/home"
mkdir -p "$HOME" "$work/project"
unset QEN_AGENTS_FILE

say "Starting qen-devserver with its sample data"
"$devserver" --port 0 >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^Serving the Q.E.N. API at ' "$work/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done
cat "$work/server.log"
QEN_API_URL=$(sed -n 's/^Serving the Q.E.N. API at //p' "$work/server.log")
export QEN_API_URL
email=$(sed -n 's/^Demo account e-mail: //p' "$work/server.log")
password=$(sed -n 's/^Demo account password: //p' "$work/server.log")

cd "$work/project"
cat >AGENTS.md <<'TEXT'
# Acme payments service

Notes for coding agents, written by the team.

- Run `make check` before every commit.
- Never touch `migrations/` by hand.
TEXT
cp AGENTS.md "$work/user-text.md"
say "A project with a hand-written AGENTS.md"
cat AGENTS.md

say "Install a profile: sign in (the password is read without echo), choose the tenant, keep the login"
step "Email: =$email" "Password: =$password" "$tenant" "[y/N]: =y" -- profile install frontend-team

say "With the stored login, only the tenant is asked"
step "$tenant" -- instruction install commit-messages
step "$tenant" -- prompt install review-pr
step -- status

say "Edit a managed block by hand"
sed -i 's|^</qen:code-style>$|- Prefer early returns over nested conditions.\n</qen:code-style>|' AGENTS.md
step "$tenant" -- pr diff instruction code-style
step "$tenant" "Commit message: =Prefer early returns" "Proposed version [1.2.1]: =" -- pr create instruction code-style

say "Update and remove"
step "$tenant" -- profile update frontend-team
step "$tenant" -- prompt remove review-pr
step "$tenant" -- profile remove frontend-team
step -- status

say "The final AGENTS.md"
cat AGENTS.md
printf '\n'
if [ "$(head -c "$(wc -c <"$work/user-text.md")" AGENTS.md | cmp - "$work/user-text.md" && echo same)" = same ]; then
  say "The hand-written text is still there, byte for byte."
else
  say "The hand-written text changed!"
  exit 1
fi

say "What qen-devserver saw"
sleep 0.2
tail -n 4 "$work/server.log"
