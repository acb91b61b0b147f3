#!/usr/bin/env python3
"""The comparison for bench_catalog: the same decode + ingest done with
Python's json module and sqlite3 (executemany into the same schema, one
transaction). Prints "key value" lines.

    catalog_python.py <stations.json.gz> <new.db>
"""
import gzip
import resource
import sqlite3
import sys
import time

SCHEMA = """
CREATE TABLE IF NOT EXISTS stations (stationuuid TEXT PRIMARY KEY, name TEXT NOT NULL,
  url_resolved TEXT NOT NULL DEFAULT '', countrycode TEXT NOT NULL DEFAULT '',
  language TEXT NOT NULL DEFAULT '', tags TEXT NOT NULL DEFAULT '',
  codec TEXT NOT NULL DEFAULT '', bitrate INTEGER NOT NULL DEFAULT 0, geo_lat REAL, geo_long REAL);
CREATE VIRTUAL TABLE IF NOT EXISTS stations_fts USING fts5(stationuuid UNINDEXED, name, tags);
"""
UPSERT = """INSERT INTO stations VALUES (?,?,?,?,?,?,?,?,?,?) ON CONFLICT(stationuuid) DO UPDATE SET
  name=excluded.name, url_resolved=excluded.url_resolved, countrycode=excluded.countrycode,
  language=excluded.language, tags=excluded.tags, codec=excluded.codec, bitrate=excluded.bitrate,
  geo_lat=excluded.geo_lat, geo_long=excluded.geo_long"""
KEYWORDS = ["russia", "russian", "moscow", "moskva", "kremlin", "putin", "россия", "русск",
            "москв", "kreml", "беларус", "belarus", "минск", "minsk"]


def excluded(s):
    cc = s.get("countrycode", "")
    if len(cc.encode()) == 2 and cc.lower() in ("ru", "by"):
        return True
    text = (s["name"] + " " + s.get("tags", "")).lower()
    return any(k in text for k in KEYWORDS)


def main():
    raw = gzip.open(sys.argv[1], "rb").read()
    start = time.perf_counter()
    stations = __import__("json").loads(raw)
    rows = [(s["stationuuid"], s["name"], s.get("url_resolved", ""), s.get("countrycode", ""),
             s.get("language", ""), s.get("tags", ""), s.get("codec", ""), s.get("bitrate", 0),
             s.get("geo_lat"), s.get("geo_long")) for s in stations if not excluded(s)]
    db = sqlite3.connect(sys.argv[2], isolation_level=None)
    db.executescript(SCHEMA)
    db.execute("BEGIN")
    db.executemany(UPSERT, rows)
    db.executemany("INSERT INTO stations_fts (stationuuid,name,tags) VALUES (?,?,?)",
                   [(r[0], r[1], r[5]) for r in rows])
    db.execute("COMMIT")
    total = (time.perf_counter() - start) * 1000
    print("py_decode_ingest_ms %.0f" % total)
    print("py_peak_rss_mb %d" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024))


if __name__ == "__main__":
    main()
