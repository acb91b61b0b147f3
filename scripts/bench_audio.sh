#!/usr/bin/env bash
# Runs the audio benchmarks in one go, next to the peer player: builds the
# program and bench_audio (build-bench-audio/), installs mpv when it is
# missing (falls back to ffplay if that fails), and prints the figures.
#   scripts/bench_audio.sh [--seconds N] [--peer mpv|ffplay] [--stage 1-7] [--soak-minutes N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
if ! command -v mpv >/dev/null; then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends mpv \
    >/dev/null || echo "bench: mpv not installed, using ffplay" >&2
fi
cmake -S . -B build-bench-audio -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench-audio --target orvane bench_audio
build-bench-audio/bench/bench_audio "$@"
