#!/usr/bin/env bash
# Installs the Debian packages the build needs; quiet when everything is present.
# Usage: scripts/install-deps.sh [fuzz]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev qt6-svg-dev libgl-dev fonts-dejavu-core
  libcli11-dev nlohmann-json3-dev libgmp-dev libigraph-dev libxml2-dev
  python3-dev pybind11-dev python3-networkx python3-pytest python3-distributed
  librsvg2-bin qt6-qpa-plugins
  desktop-file-utils appstream dpkg-dev file locales clang-format git
)

# "fuzz": also clang and its libFuzzer runtime, for the fuzzing harnesses.
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# A German locale, for the tests that read and write files under it.
german_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
german_locale
