#!/usr/bin/env python3
"""Stands in for a sound card in the audio benchmarks.

ALSA's "file" plugin pipes what a player plays into this program, which
consumes it at the real byte rate of the stream (so the player runs at real
time), appends it to a raw file, and logs when each piece arrived so that
any sample can be given the time it reached the "device". The pipe is shrunk
to one page so that little data waits in it unseen.

usage: pcm_pacer.py BYTES_PER_SECOND RAW_OUT TIMES_OUT

TIMES_OUT gets one line per read: "<byte offset> <CLOCK_MONOTONIC ns>", and
one line "stall <ns> <ms>" whenever data came later than the device would
have needed it (an underrun at the device) by more than 20 ms.
"""
import fcntl
import os
import sys
import time

F_SETPIPE_SZ = 1031


def main():
    rate = int(sys.argv[1])
    raw = open(sys.argv[2], "wb", buffering=0)
    times = open(sys.argv[3], "w", buffering=1)
    offset = 0
    # The player may have filled the pipe before this program ran, and a pipe
    # cannot shrink below what it holds: drain it, then shrink it.
    shrunk = False
    for _ in range(64):
        try:
            fcntl.fcntl(0, F_SETPIPE_SZ, 4096)
            shrunk = True
            break
        except OSError:
            data = os.read(0, 65536)
            if not data:
                return
            raw.write(data)
            times.write(f"{offset} {time.monotonic_ns()}\n")
            offset += len(data)
    if not shrunk:
        times.write("pipe not shrunk\n")
    start = None  # monotonic ns when byte `base` was due
    base = 0
    while True:
        data = os.read(0, 4096)
        now = time.monotonic_ns()
        if not data:
            break
        if start is None:
            start, base = now, offset
        due = start + (offset - base) * 1_000_000_000 // rate
        if now - due > 20_000_000:
            times.write(f"stall {now} {(now - due) / 1e6:.1f}\n")
            start, base = now, offset
        times.write(f"{offset} {now}\n")
        raw.write(data)
        offset += len(data)
        # Hold the next read until the device would have played this piece.
        wait = start + (offset - base) * 1_000_000_000 // rate - time.monotonic_ns()
        if wait > 0:
            time.sleep(wait / 1e9)


if __name__ == "__main__":
    main()
