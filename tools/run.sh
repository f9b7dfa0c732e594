#!/usr/bin/env bash
# Sets up, builds and starts the desktop application.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
app="$here/build/app/oskel"
if [ ! -x "$app" ]; then
  echo "Oskel: the desktop application was not built: $app is missing."
  exit 1
fi
exec "$app" "$@"
