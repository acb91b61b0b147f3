#!/usr/bin/env bash
# Catalog benchmarks in one run (see bench/README.md):
#   1. decode + ingest of the dump into an empty cache (bench_catalog), then a
#      second ingest of the same stations (all updates);
#   2. the same decode + ingest with Python's json and sqlite3 (executemany);
#   3. whole-process times of `orvane --offline --name jazz` and
#      `orvane --offline` on the full cache, against the sqlite3 shell
#      running the equivalent query on the same file (median of 7 runs).
#
#   bench/catalog.sh /path/to/stations-55k.json.gz [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:?usage: bench/catalog.sh <stations.json.gz> [build-folder]}
build=${2:-build}
runs=7

cmake --build "$build" --target bench_catalog orvane >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== decode + ingest (orvane)"
"$build/bench/bench_catalog" "$data" "$work/orvane.db" | tee "$work/cpp.txt"
echo "== decode + ingest (Python json + sqlite3)"
python3 bench/catalog_python.py "$data" "$work/python.db" | tee "$work/py.txt"

# Median wall time in ms of running a command line `runs` times, output discarded.
median_ms() {
  python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
times = []
for _ in range(runs):
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print("%.0f" % times[len(times) // 2])
PY
}

mkdir -p "$work/app/data"
cp "$build/orvane" "$work/app/orvane"
cp "$work/orvane.db" "$work/app/data/stations.db"
cols="s.stationuuid, s.name, s.url_resolved, s.countrycode, s.language, s.tags, s.codec, s.bitrate, s.geo_lat, s.geo_long"
jazz_sql="SELECT $cols FROM stations s WHERE s.stationuuid IN (SELECT stationuuid FROM stations_fts WHERE stations_fts MATCH '\"jazz\"') ORDER BY s.name;"
all_sql="SELECT $cols FROM stations s ORDER BY s.name;"

echo "== whole process on the full cache (median of $runs)"
jazz=$(median_ms "$work/app/orvane" --offline --name jazz)
jazz_sh=$(median_ms sqlite3 "$work/app/data/stations.db" "$jazz_sql")
all=$(median_ms "$work/app/orvane" --offline)
all_sh=$(median_ms sqlite3 "$work/app/data/stations.db" "$all_sql")
help=$(median_ms "$work/app/orvane" --help)
echo "offline_jazz_ms $jazz (sqlite3 shell $jazz_sh)"
echo "offline_all_ms $all (sqlite3 shell $all_sh)"
echo "startup_only_ms $help (orvane --help: loading the program and its libraries)"

get() { awk -v k="$1" '$1 == k { print $2 }' "$work"/*.txt; }
echo "== summary"
python3 - "$(get decode_ingest_ms)" "$(get py_decode_ingest_ms)" "$(get second_ingest_ms)" \
  "$(get ingest_ms)" "$(get peak_rss_mb)" "$jazz" "$jazz_sh" "$all" "$all_sh" <<'PY'
import sys
c, py, second, first_ingest, rss, jazz, jazz_sh, all_, all_sh = map(float, sys.argv[1:])
print("decode+ingest %.0f ms (target <= 1500), peak RSS %.0f MB (target <= 250)" % (c, rss))
print("Python json+sqlite3 %.0f ms: orvane %.1fx faster (target >= 2x)" % (py, py / c))
print("second ingest %.0f ms = %.2fx the first ingest (target <= 2x)" % (second, second / first_ingest))
print("--offline --name jazz %.0f ms (target <= 50), %.2fx the sqlite3 shell (target <= 1.5x)" % (jazz, jazz / jazz_sh))
print("--offline %.0f ms (target <= 600), %.2fx the sqlite3 shell (target <= 1.5x)" % (all_, all_ / all_sh))
PY
uptime
