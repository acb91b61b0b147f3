#!/usr/bin/env python3
"""Start-up time, CPU and memory of the interactive program with a large cache.

Usage: bench/interactive_bench.py STATIONS.json.gz [--binary build/orvane]
                                  [--idle-seconds 30] [--play-seconds 60]

Builds a station cache from the dump (through the program's own search mode,
served by a local stand-in for the directory), then runs the interface in a
pseudo-terminal of 120x40 and measures:
  1. start to first complete frame, and start to the listed cache (median of 5);
  2. CPU and wake-ups while idle (nothing playing, nothing changing);
  3. CPU and wake-ups while playing a local MP3 stream with the analyzer at
     about 30 frames a second, side by side with `orvane play` on an identical
     stream (the difference is the interface's own cost);
  4. peak resident memory (VmHWM) with the whole cache listed.
Sound goes to an ALSA file device paced in real time by pv into /dev/null.
Everything runs on 127.0.0.1; nothing is left behind.
"""

import argparse
import gzip
import http.server
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import fcntl

TONE_UUID = "bench-tone-0000"
TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def serve_directory(body):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def tone_server(port):
    """One MP3 stream of a 440 Hz tone, served once over HTTP by ffmpeg."""
    return subprocess.Popen(
        ["ffmpeg", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
         "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3", "-listen", "1",
         f"http://127.0.0.1:{port}/stream"],
        stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_port(port, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return True
        except OSError:
            time.sleep(0.02)
    return False


def stat_cpu_seconds(stat):
    """User + system CPU seconds from the text of a /proc stat file."""
    fields = stat.rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        return stat_cpu_seconds(f.read())


def per_thread(pid, leaf, read):
    """Sums read(text of /proc/pid/task/TID/leaf), which gives (name, value),
    per thread name; threads that end while being read are skipped."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/{leaf}") as f:
                raw = f.read()
        except OSError:
            continue
        name, value = read(raw)
        out[name] = out.get(name, 0) + value
    return out


def thread_cpu(pid):
    """CPU seconds per thread name."""

    def read(raw):
        return raw[raw.index("(") + 1:raw.rindex(")")], stat_cpu_seconds(raw)

    return per_thread(pid, "stat", read)


def thread_switches(pid):
    """Context switches (voluntary + involuntary) per thread name: each is a
    wake-up of that thread."""

    def read(status):
        name, count = "?", 0
        for line in status.splitlines():
            key, _, value = line.partition(":")
            if key == "Name":
                name = value.strip()
            elif key in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"):
                count += int(value)
        return name, count

    return per_thread(pid, "status", read)


class Sample:
    """CPU seconds and context switches per thread at one moment."""

    def __init__(self, pid):
        self.pid = pid
        self.cpu = thread_cpu(pid)
        self.switches = thread_switches(pid)

    def since(self, before, seconds):
        """(total CPU %, total wake-ups/s, text by thread) from `before` to this."""
        parts, cpu_all, wakes_all = [], 0.0, 0.0
        for name in sorted(set(self.cpu) | set(self.switches)):
            cpu = (self.cpu.get(name, 0) - before.cpu.get(name, 0)) / seconds * 100
            wakes = (self.switches.get(name, 0) - before.switches.get(name, 0)) / seconds
            cpu_all += cpu
            wakes_all += wakes
            if cpu > 0 or wakes > 0:
                parts.append(f"{name} {cpu:.2f}% {wakes:.1f}/s")
        return cpu_all, wakes_all, ", ".join(parts)


def vm_hwm_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


class Tui:
    """The program in a pseudo-terminal; keeps everything it printed."""

    def __init__(self, binary, env):
        self.start = time.monotonic()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(binary, [binary], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        self.out = b""

    def read_until(self, pattern, timeout):
        """Seconds from start until `pattern` (bytes regex) appeared, or None."""
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            m = regex.search(self.out)
            if m:
                return time.monotonic() - self.start, m
            self.pump(0.01)
        return None, None

    def pump(self, wait):
        ready, _, _ = select.select([self.fd], [], [], wait)
        if ready:
            try:
                self.out += os.read(self.fd, 1 << 20)
            except OSError:
                pass

    def drain_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.05)
            # Keep only the tail: the screen goes on changing while playing.
            self.out = self.out[-65536:]

    def quit(self):
        os.write(self.fd, b"q")
        end = time.monotonic() + 10
        while time.monotonic() < end:
            self.pump(0.05)
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                break
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def results_shown(tui, timeout):
    t, m = tui.read_until(rb"([1-9][0-9]*) results", timeout)
    return t, (int(m.group(1)) if m else 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dump")
    ap.add_argument("--binary", default=os.path.join(os.path.dirname(__file__), "..", "build", "orvane"))
    ap.add_argument("--idle-seconds", type=float, default=30)
    ap.add_argument("--play-seconds", type=float, default=60)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="orvane-bench-")
    procs = []
    try:
        binary = os.path.join(work, "orvane")
        shutil.copy(args.binary, binary)
        tone_ports = [free_port(), free_port()]
        with gzip.open(args.dump) as f:
            stations = json.load(f)
        stations.append({"stationuuid": TONE_UUID, "name": "Bench Tone",
                         "url_resolved": f"http://127.0.0.1:{tone_ports[0]}/stream",
                         "countrycode": "DE", "tags": "bench", "codec": "MP3", "bitrate": 128})
        # Compact, as the directory sends it: the program refuses answers over 64 MB.
        directory = serve_directory(json.dumps(stations, separators=(",", ":")).encode())
        dir_url = f"http://127.0.0.1:{directory.server_address[1]}"

        alsa = os.path.join(work, "alsa.conf")
        with open(alsa, "w") as f:
            f.write('pcm.!default {\n type file\n slave.pcm { type null }\n'
                    ' file "| exec 2>/dev/null pv -q -L 384000 > /dev/null"\n format "raw"\n}\n')
        env = dict(os.environ, ALSA_CONFIG_PATH=alsa, COLORTERM="truecolor", TERM="xterm-256color",
                   ORVANE_DIRECTORY_URL=f"http://127.0.0.1:{free_port()}")
        env.pop("NO_COLOR", None)

        fill = subprocess.run([binary, "--tag", "x"], env=dict(env, ORVANE_DIRECTORY_URL=dir_url),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if fill.returncode != 0:
            sys.exit("filling the cache failed: " + fill.stderr.decode())
        directory.shutdown()
        print(f"cache: {len(stations)} stations served, {os.path.getsize(os.path.join(work, 'data', 'stations.db')) >> 20} MB database")

        # 1. Start-up.
        firsts, listed, cpu_first, count = [], [], [], 0
        for _ in range(5):
            tui = Tui(binary, env)
            t_frame, _ = tui.read_until(rb"q quit", 10)
            cpu_first.append(cpu_seconds(tui.pid) * 1000)
            t_list, count = results_shown(tui, 20)
            tui.quit()
            firsts.append(t_frame * 1000)
            listed.append(t_list * 1000)
        print(f"start to first complete frame: median {statistics.median(firsts):.0f} ms "
              f"(runs: {', '.join(f'{x:.0f}' for x in firsts)}) [target <= 150 ms]")
        print(f"CPU time used by the first frame: median {statistics.median(cpu_first):.0f} ms")
        print(f"start to the whole cache listed ({count} rows): median {statistics.median(listed):.0f} ms")

        # 2. Idle, and memory with the whole cache listed.
        tui = Tui(binary, env)
        results_shown(tui, 20)
        tui.drain_for(1)
        c0, s0 = cpu_seconds(tui.pid), Sample(tui.pid)
        tui.drain_for(args.idle_seconds)
        idle = (cpu_seconds(tui.pid) - c0) / args.idle_seconds * 100
        _, idle_wakes, idle_threads = Sample(tui.pid).since(s0, args.idle_seconds)
        hwm = vm_hwm_mb(tui.pid)
        tui.quit()
        print(f"idle CPU over {args.idle_seconds:.0f} s: {idle:.2f}% of one core [target <= 0.2%], "
              f"{idle_wakes:.1f} wake-ups/s in all [target <= 15]")
        print(f"  by thread (CPU, wake-ups/s): {idle_threads}")
        print(f"peak memory with the whole cache listed: {hwm:.1f} MB VmHWM [target <= 120 MB]")

        # 3. Playing, beside the play command on an identical stream.
        for p in tone_ports:
            procs.append(tone_server(p))
        # ffmpeg serves one client only, so no probing connection: a pause.
        time.sleep(1.5)
        cfg_path = os.path.join(work, "data", "config.toml")
        cfg = open(cfg_path).read()
        open(cfg_path, "w").write(f'last_station = "{TONE_UUID}"\n' + cfg)
        tui = Tui(binary, env)
        t_live, _ = tui.read_until(rb"LIVE", 20)
        if t_live is None:
            sys.exit("the interface did not start playing")
        play = subprocess.Popen([binary, "play", f"http://127.0.0.1:{tone_ports[1]}/stream"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(play)
        tui.drain_for(3)
        t0, p0 = cpu_seconds(tui.pid), cpu_seconds(play.pid)
        ts0, ps0 = Sample(tui.pid), Sample(play.pid)
        tui.drain_for(args.play_seconds)
        _, tui_wakes, play_threads = Sample(tui.pid).since(ts0, args.play_seconds)
        _, play_wakes, cmd_threads = Sample(play.pid).since(ps0, args.play_seconds)
        tui_cpu = (cpu_seconds(tui.pid) - t0) / args.play_seconds * 100
        play_cpu = (cpu_seconds(play.pid) - p0) / args.play_seconds * 100
        hwm_play = vm_hwm_mb(tui.pid)
        tui.quit()
        print(f"playing CPU over {args.play_seconds:.0f} s: interface {tui_cpu:.2f}% [target <= 2.0%], "
              f"play command {play_cpu:.2f}%, interface's own cost {tui_cpu - play_cpu:.2f}% of one core")
        print(f"  wake-ups/s in all: interface {tui_wakes:.1f}, play command {play_wakes:.1f}")
        print(f"  interface by thread (CPU, wake-ups/s): {play_threads}")
        print(f"  play command by thread (CPU, wake-ups/s): {cmd_threads}")
        print(f"peak memory while playing: {hwm_play:.1f} MB VmHWM")
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(3)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
