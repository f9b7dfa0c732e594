#!/usr/bin/env bash
# Installs the system packages the build and the tests need. Quick when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang
  qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-image-formats-plugins libgl-dev
  qcoro-qt6-dev
  libgmp-dev libicu-dev rapidjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libcbor-dev
  xvfb xauth fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Oskel setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
