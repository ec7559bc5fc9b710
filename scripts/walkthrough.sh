#!/bin/sh
# Installs what is missing, builds qen and qen-devserver, and runs the walkthrough: qen's
# whole job against a local service in a fresh temporary project.
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qen qen-devserver
exec ./scripts/lib/walkthrough-core.sh build/release/cmd/cli/qen build/release/cmd/devserver/qen-devserver
