#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks it as a user meets
# it: the installed program run as an unprivileged user keeps its data in the
# XDG folder and names the folder in its errors, the man page renders, the
# completion offers every option, and the Debian package depends on what the
# program opens (libcurl, FFmpeg, ALSA).
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: install_test.sh BUILD_DIR}")
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ $(id -u) -ne 0 ]] || ! command -v setpriv >/dev/null; then
  echo "skipped: needs root and setpriv to run the program as nobody"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
exe=$prefix/bin/orvane
man_page=$prefix/share/man/man1/orvane.1
completion=$prefix/share/bash-completion/completions/orvane
for f in "$exe" "$man_page" "$completion"; do [[ -f $f ]] || fail "not installed: $f"; done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in the cache"
[[ $("$exe" --version) == "orvane $version" ]] || fail "--version: $("$exe" --version)"

# --- the installed program as nobody: $prefix/bin is root's, so the data goes
# to the XDG folder.
home=$work/home
mkdir "$home"
chown nobody:nogroup "$home"
# run_nobody [VAR=value...]: runs "$exe" "${args[@]}" as nobody in a clean
# environment with the given variables.
run_nobody() {
  env -i PATH=/usr/bin:/bin HOME="$home" "$@" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$exe" "${args[@]}"
}
xdg_default=$home/.local/share/orvane
args=(--offline --name jazz)
run_nobody || fail "offline search as nobody"
[[ -f $xdg_default/stations.db ]] || fail "no cache in $xdg_default"
[[ ! -e $prefix/bin/data ]] || fail "data/ created beside the installed program"
args=(--help)
help=$(run_nobody)
grep -qF "Data folder: $xdg_default" <<<"$help" || fail "--help does not name $xdg_default: $help"

mkdir "$work/xdg"
chown nobody:nogroup "$work/xdg"
args=(--offline)
run_nobody XDG_DATA_HOME="$work/xdg" || fail "offline listing with XDG_DATA_HOME"
[[ -f $work/xdg/orvane/stations.db ]] || fail "XDG_DATA_HOME not used"
run_nobody XDG_DATA_HOME="$work/xdg" ORVANE_DATA_DIR="$home/own" || fail "with ORVANE_DATA_DIR"
[[ -f $home/own/stations.db ]] || fail "ORVANE_DATA_DIR not used"

# A folder nobody may not create: the error names it, in every mode that
# needs it.
mkdir -m 755 "$work/locked"
for mode in "--offline" "--name x"; do
  # shellcheck disable=SC2206
  args=($mode)
  set +e
  err=$(run_nobody ORVANE_DATA_DIR="$work/locked/data" 2>&1 >/dev/null)
  status=$?
  set -e
  [[ $status -eq 1 ]] || fail "$mode: status $status"
  [[ $err == "Error: cannot create data folder $work/locked/data: Permission denied" ]] ||
    fail "$mode: $err"
done

# --- the man page renders without warnings and shows every option of --help
rendered=$(LC_ALL=C MANWIDTH=80 man -l "$man_page" 2>"$work/man.err") || fail "man -l"
[[ ! -s $work/man.err ]] || fail "man -l warns: $(cat "$work/man.err")"
help=$("$exe" --help)
options=$(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u)
[[ $(wc -l <<<"$options") -ge 8 ]] || fail "too few options in --help: $options"
for section in SYNOPSIS OPTIONS KEYS FILES ENVIRONMENT "EXIT STATUS"; do
  grep -q "^$section" <<<"$rendered" || fail "man page has no $section"
done
for opt in $options; do
  grep -qF -- "$opt" <<<"$rendered" || fail "man page misses $opt"
done
for var in ORVANE_DATA_DIR XDG_DATA_HOME ORVANE_DIRECTORY_URL; do
  grep -qF "$var" <<<"$help" || fail "--help misses $var"
  grep -qF "$var" <<<"$rendered" || fail "man page misses $var"
done

# --- bash completion offers every option of --help
offered=$(bash -c 'source "$1"; COMP_WORDS=(orvane --); COMP_CWORD=1; _orvane; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$completion" | sort -u)
[[ $offered == "$options" ]] ||
  fail "completion offers: $offered; --help has: $options"

# --- the Debian package
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(tail -20 "$work/cpack.log")"
deb=$(ls "$work"/pkg/orvane_"$version"_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libasound2 libsqlite3; do
  grep -q "$lib" <<<"$depends" || fail "package does not depend on $lib: $depends"
done
# The libraries opened at run time: named by the build's sonames, no older
# than the headers the build used.
for lib in avformat avcodec avutil swresample; do
  major=$(pkg-config --modversion "lib$lib" | cut -d. -f1)
  grep -q "lib$lib$major (>= " <<<"$depends" || fail "package lacks lib$lib$major with a floor: $depends"
done
grep -qF "libcurl4 (>= $(pkg-config --modversion libcurl))" <<<"$depends" ||
  fail "package lacks libcurl4 with the headers' version: $depends"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/orvane ./usr/share/man/man1/orvane.1 ./usr/share/bash-completion/completions/orvane; do
  grep -qF " $f" <<<"$contents" || fail "package lacks $f"
done
echo "ok: orvane $version installed, run as nobody, man page, completion, $(basename "$deb")"
