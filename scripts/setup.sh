#!/usr/bin/env bash
# Installs the Debian 12 packages orvane builds, runs and tests with, when
# any is missing. Needs root (or sudo) only when something must be installed.
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev libc-ares-dev ca-certificates libsqlite3-dev nlohmann-json3-dev libtomlplusplus-dev
  libcli11-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libasound2-dev libkissfft-dev libutf8proc-dev libuchardet-dev libssl-dev libsdbus-c++-dev
  libebur128-dev uuid-dev)
test_pkgs=(libgtest-dev libgmock-dev zlib1g-dev clang-14 libclang-rt-14-dev libcpp-httplib-dev
  icecast2 ffmpeg tmux sox pv python3 sqlite3 procps util-linux ccache man-db groff-base dpkg-dev file dbus playerctl)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
