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
import select
import sys
import time

F_SETPIPE_SZ = 1031


def main():
    rate = int(sys.argv[1])
    raw = open(sys.argv[2], "wb", buffering=0)
    times = open(sys.argv[3], "w", buffering=1)
    offset = 0
    # The player may have filled the pipe before this program ran, and a pipe
    # cannot shrink below what it holds: empty it, then shrink it at once,
    # before the player (woken by the room) writes more than a page again.
    # Left at its usual 64 KB, the pipe would hold 170 ms of audio unseen.
    flags = fcntl.fcntl(0, fcntl.F_GETFL)
    fcntl.fcntl(0, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    shrunk = False
    for _ in range(10000):
        try:
            fcntl.fcntl(0, F_SETPIPE_SZ, 4096)
            shrunk = True
            break
        except OSError:
            pass
        while True:
            try:
                data = os.read(0, 65536)
            except BlockingIOError:
                break
            if not data:
                return
            raw.write(data)
            times.write(f"{offset} {time.monotonic_ns()}\n")
            offset += len(data)
    fcntl.fcntl(0, fcntl.F_SETFL, flags)
    if not shrunk:
        times.write("pipe not shrunk\n")
    start = None  # monotonic ns when byte `base` was due
    base = 0
    while True:
        # A full pipe that is ready at once was filled while this program
        # slept: the player was ahead, and a sound card would have taken the
        # piece on time. Such a piece is stamped with the time it was due,
        # so that this program waking late (a sleep can overrun by tens of
        # ms when the machine idles) is not taken for the player's delay.
        waiting = bool(select.select([0], [], [], 0)[0])
        data = os.read(0, 4096)
        now = time.monotonic_ns()
        if not data:
            break
        if start is None:
            start, base = now, offset
        due = start + (offset - base) * 1_000_000_000 // rate
        if waiting and len(data) == 4096 and now > due:
            now = due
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
