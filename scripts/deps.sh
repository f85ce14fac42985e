#!/usr/bin/env bash
# Installs, from Debian's archive, whatever of the build and test tools this machine lacks.
# Usage: scripts/deps.sh [extra-package ...]
# A package named with an architecture (wine32:i386) brings that architecture in first.
# Quiet and idempotent: with everything installed it only asks dpkg.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config dpkg-dev file qt6-qpa-plugins libgtest-dev qt6-base-dev libgl-dev
          lrzsz socat xvfb xauth xdotool imagemagick desktop-file-utils appstream help2man clang-14 python3 lintian
          nlohmann-json3-dev libssl-dev dbus-daemon libboost-dev prometheus postgresql libpq-dev
          chromium chromium-driver python3-selenium diffoscope-minimal
          libclang-rt-14-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
native=$(dpkg --print-architecture)
for p in "${missing[@]}"; do
  arch=${p##*:}
  [ "$arch" = "$p" ] || [ "$arch" = "$native" ] && continue
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture"
    $sudo dpkg --add-architecture "$arch"
  fi
done
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
