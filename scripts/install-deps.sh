#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12:
# Debian packages through apt, and a Node.js 22 into tools/ when the machine's
# own Node.js is missing or too old for the front-end toolchain.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config git ca-certificates curl xz-utils zstd python3
  openssl libarchive-tools
  libfmt-dev libspdlog-dev nlohmann-json3-dev libsimdjson-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev libarchive-dev zlib1g-dev liblzma-dev libzstd-dev
  libicu-dev
  libpcre2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libgtest-dev libgmock-dev libcap-dev
  # dbus-x11 brings the session bus's auto-launch, as on a desktop: the
  # end-to-end tests give every program a bus of their own regardless.
  dbus dbus-x11
  xvfb xauth webkit2gtk-driver fonts-wqy-microhei fonts-noto-color-emoji xclip xdotool openbox
  chromium
  gcc-mingw-w64-i686 binutils-mingw-w64-i686
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machine may already carry a newer Node.js of its own; Debian's is only
# needed to bootstrap npm when nothing is there.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  sudo=""; [[ $(id -u) == 0 ]] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$root/scripts/ensure-node.sh"

# Front-end packages, from the committed lockfile.
if [[ -f "$root/frontend/package-lock.json" ]]; then
  source "$root/scripts/env.sh"
  stamp="$root/frontend/node_modules/.package-lock.json"
  if [[ ! -f $stamp || "$root/frontend/package-lock.json" -nt $stamp ]]; then
    (cd "$root/frontend" && npm ci --no-audit --no-fund)
  fi
fi
