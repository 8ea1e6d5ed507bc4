#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run ZARVEL Console.
# Installs only what is missing; uses sudo when not run as root. Never prompts.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev clang-format
  fonts-arphic-uming
  xvfb xauth x11vnc
  libudev-dev umockdev libumockdev-dev
  ser2net postgresql-15 libqt6sql6-sqlite libqt6sql6-psql
  libmicrohttpd-dev openssl
  desktop-file-utils dpkg-dev file groff-base lintian bash-completion
  systemd chromium chromium-driver
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Missing packages (${missing[*]}) and no sudo to install them." >&2; exit 1; }
  as_root=(sudo -n)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
