#!/usr/bin/env bash
# Installs the system packages the build and the tests need. Quick when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang
  qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-image-formats-plugins libgl-dev
  qcoro-qt6-dev
  libgmp-dev libicu-dev rapidjson-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libcbor-dev qtkeychain-qt6-dev libpng-dev libfontconfig-dev
  gnome-keyring dbus-x11 libsecret-tools
  xvfb xauth fonts-noto-color-emoji fonts-liberation2 fonts-dejavu-core imagemagick
  # Faces for the scripts people type (Devanagari, Thai, Arabic, Bengali, Tamil ... and CJK), which the
  # toolkit falls back to from the interface's face.
  fonts-noto-core fonts-noto-cjk
)

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Oskel setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Font assets from the npm registry, placed into the application's resources by the build.
here=$(cd "$(dirname "$0")/.." && pwd)
npm_dir="$here/build/npm"
if [ ! -f "$npm_dir/node_modules/@ibm/plex-mono/fonts/complete/woff/IBMPlexMono-Regular.woff" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
  fi
  mkdir -p "$npm_dir"
  npm install --prefix "$npm_dir" --no-save --no-package-lock --ignore-scripts --no-audit --no-fund \
    @ibm/plex-mono@2.5.0 >/dev/null
fi
