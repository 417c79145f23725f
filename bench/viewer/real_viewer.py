#!/usr/bin/env python3
"""Drives the real viewer and mpv under an X display; run by real_viewer.sh.

Each run of the viewer: a fresh private HOME/XDG tree, the demo card offered
as the removable drive, a folder of two copies of the clip preselected as
the last folder. The folder is opened through the folder button and the
dialog, the first row plays; then the second row is clicked, and that clip
is measured while it plays to its end, where the viewer moves on to the
next clip. CPU and PSS are summed over the viewer and every process below
it. mpv then plays the same file for the same window of time.
"""

import argparse
import http.server
import os
import shutil
import signal
import socketserver
import statistics
import struct
import subprocess
import threading
import time
import zlib

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
CLIP_SECONDS = 20
# The measured window of a 20 s clip: from 1 s after its first picture, 17 s.
WINDOW_START = 1.0
WINDOW = 17.0
# How long after the next clip's first picture its stalls are looked for.
STALL_AFTER_S = 0.3
# The probe ticks every 10 ms and logs a stall only above 15 ms beyond a
# tick: a longest stall of 0 means "at most this many ms".
STALL_FLOOR_MS = 25


# --- a tile server for the map: every tile is the same small picture --------

def png_tile():
    width = height = 256
    rows = b""
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            edge = x % 64 == 0 or y % 64 == 0
            row += bytes((90, 110, 90) if edge else (170, 205, 150))
        rows += bytes(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class TileHandler(http.server.BaseHTTPRequestHandler):
    tile = png_tile()
    served = 0

    def do_GET(self):
        TileHandler.served += 1
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(self.tile)))
        self.end_headers()
        self.wfile.write(self.tile)

    def log_message(self, *args):
        pass


def start_tile_server():
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), TileHandler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# --- the process tree from /proc ----------------------------------------------

def children_map():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        kids.setdefault(int(fields[1]), []).append(int(entry))
    return kids


def tree(pid):
    kids = children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def cpu_seconds(pid):
    """User + system time of the tree, reaped children included."""
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # utime, stime, cutime, cstime are fields 14 to 17 of stat.
        total += sum(int(v) for v in fields[11:15])
    return total / CLK_TCK


def pss_parts(pid):
    """PSS in MB of each process of the tree, by pid, with its command."""
    parts = {}
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                kb = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
            with open(f"/proc/{p}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            kind = next((w.decode()[7:] for w in words if w.startswith(b"--type=")), os.path.basename(words[0].decode()))
        except (OSError, StopIteration):
            continue
        parts[p] = (kind, kb / 1024)
    return parts


def own_pages_mb(pids):
    """The tree's memory as if it ran alone: the distinct physical pages its
    processes map, each counted once. PSS divides a library's pages among
    every process on the machine that maps them, so it shrinks while other
    Qt or Chromium programs run; this does not. Needs root to read page
    frame numbers; None otherwise."""
    frames = set()
    for p in pids:
        try:
            with open(f"/proc/{p}/maps") as maps, open(f"/proc/{p}/pagemap", "rb") as pagemap:
                for line in maps:
                    fields = line.split()
                    if fields[1].startswith("---"):
                        continue
                    start, end = (int(v, 16) for v in fields[0].split("-"))
                    if fields[-1] == "[vsyscall]":
                        continue
                    pagemap.seek(start // PAGE * 8)
                    data = pagemap.read((end - start) // PAGE * 8)
                    for (entry,) in struct.iter_unpack("<Q", data):
                        if entry >> 63:
                            frames.add(entry & ((1 << 55) - 1))
        except OSError:
            continue
    if frames <= {0}:
        return None
    frames.discard(0)
    return len(frames) * PAGE / (1024 * 1024)


def window_cpu(pid, start):
    """CPU s per s over the measured window that begins WINDOW_START after start."""
    sleep_until(start + WINDOW_START)
    c0, t0 = cpu_seconds(pid), time.monotonic()
    sleep_until(t0 + WINDOW / 2)
    parts = pss_parts(pid)
    alone = own_pages_mb(parts.keys())
    sleep_until(t0 + WINDOW)
    c1, t1 = cpu_seconds(pid), time.monotonic()
    by_kind = {}
    for kind, mb in parts.values():
        by_kind[kind] = round(by_kind.get(kind, 0) + mb)
    return (c1 - c0) / (t1 - t0), sum(mb for _, mb in parts.values()), alone, by_kind, t0, t1


def sleep_until(t):
    delay = t - time.monotonic()
    if delay > 0:
        time.sleep(delay)


# --- the viewer's probe log ---------------------------------------------------

class Probe:
    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path) as f:
                return [line.split() for line in f if line.strip()]
        except OSError:
            return []

    def wait(self, kind, after, timeout):
        """The first line of `kind` at or after `after` (ms), within timeout s."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for words in self.lines():
                if words[0] == kind and float(words[1]) >= after:
                    return words
            time.sleep(0.05)
        return None

    def longest_stall(self, start_ms, end_ms):
        stalls = [int(w[2]) for w in self.lines()
                  if w[0] == "stall" and start_ms <= float(w[1]) <= end_ms]
        return max(stalls, default=0)

    def frames_at(self, t_ms):
        """Totals (shown, dropped, late) of the last report at or before t_ms."""
        best = (0, 0, 0)
        for w in self.lines():
            if w[0] == "frames" and float(w[1]) <= t_ms:
                best = (int(w[2]), int(w[3]), int(w[4]))
        return best


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def pinned(cores, command):
    return (["taskset", "-c", cores] if cores else []) + command


def private_env(work, run, tiles_port, clips):
    home = os.path.join(work, f"home-{run}")
    dirs = {name: os.path.join(home, name) for name in ("config", "data", "cache", "runtime")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    os.chmod(dirs["runtime"], 0o700)
    os.makedirs(os.path.join(dirs["config"], "QB731"), exist_ok=True)
    with open(os.path.join(dirs["config"], "QB731", "local.ini"), "w") as f:
        f.write("[global]\nlanguage=en\nspeedkm=km\n")
        f.write(f"[storage]\nlastfolder={clips}\n")
        f.write(f"[map]\ntileurl=http://127.0.0.1:{tiles_port}/{{z}}/{{x}}/{{y}}.png\n")
        if os.environ.get("VIEWMODE"):
            # front, frontlarge (rear inset), rearlarge, sidebyside
            f.write(f"[viewer]\nviewmode={os.environ['VIEWMODE']}\n")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=dirs["config"], XDG_DATA_HOME=dirs["data"],
               XDG_CACHE_HOME=dirs["cache"], XDG_RUNTIME_DIR=dirs["runtime"], QT_QPA_PLATFORM="xcb")
    return env


def run_viewer(args, run, clips, tiles_port):
    env = private_env(args.work, run, tiles_port, clips)
    demo = args.demo
    env.update(QB731_MOUNTINFO=f"{demo}/system/mountinfo", QB731_SYSFS=f"{demo}/system/sys",
               QB731_DEVDISK=f"{demo}/system/dev", QB731_PROBE_LOG=os.path.join(args.work, f"probe-{run}.log"))
    probe = Probe(env["QB731_PROBE_LOG"])
    log = open(os.path.join(args.work, f"viewer-{run}.log"), "w")
    viewer = subprocess.Popen(pinned(args.cores, [args.exe]), env=env, stdout=log, stderr=log,
                              start_new_session=True)
    try:
        wid = subprocess.run(["timeout", "30", "xdotool", "search", "--sync", "--name", "^QB731 Viewer$"],
                             check=True, capture_output=True, text=True).stdout.split()[0]
        time.sleep(5)  # the map's web engine starts and loads its page
        geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", wid).split())
        x0, y0 = int(geometry["X"]), int(geometry["Y"])

        def click(x, y):
            xdo("mousemove", str(x0 + x), str(y0 + y), "click", "1")

        # Open folder: the dialog starts in the last folder; Enter takes it.
        click(990, 250)
        time.sleep(2.5)
        xdo("key", "Return")
        if not probe.wait("first", 0, 20):
            raise RuntimeError("the first clip never showed")
        time.sleep(2)
        # The second row of the list (rows are 20 px from the list's top at 259).
        press_after = time.monotonic() * 1000
        click(800, 290)
        press = probe.wait("press", press_after - 1, 5)
        first = probe.wait("first", float(press[1]) if press else press_after, 10)
        if not press or not first:
            raise RuntimeError("the clicked clip never showed")
        first_at = float(first[1]) / 1000
        perf = None
        if args.perf:
            # A sampling profile of the whole tree over the measured window.
            sleep_until(first_at + WINDOW_START)
            pids = ",".join(str(p) for p in tree(viewer.pid))
            perf = subprocess.Popen(["perf", "record", "-q", "-F", "500", "-g", "-p", pids, "-o",
                                     f"{args.perf}.{run}", "--", "sleep", str(WINDOW)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cpu, pss, alone, pss_by_kind, t0, t1 = window_cpu(viewer.pid, first_at)
        if perf:
            perf.wait()
        shown0, dropped0, late0 = probe.frames_at(t0 * 1000)
        shown1, dropped1, late1 = probe.frames_at(t1 * 1000)
        following = probe.wait("clip", t1 * 1000, CLIP_SECONDS + 10)
        if following:
            # The 300 ms after the switch are part of it: the viewer runs on
            # until they are in the log.
            sleep_until(float(following[1]) / 1000 + STALL_AFTER_S + 0.2)
        stall_open = probe.longest_stall(float(press[1]), float(first[1]) + 300)
        stall_next = (probe.longest_stall(float(following[1]) - 1500, float(following[1]) + STALL_AFTER_S * 1000)
                      if following else None)
        return {
            "cpu": cpu, "pss": pss, "alone": alone, "pss_by_process": pss_by_kind, "click_to_first": float(first[2]),
            "stall_open": stall_open, "stall_next": stall_next,
            "shown": shown1 - shown0, "dropped": dropped1 - dropped0, "late": late1 - late0,
        }
    finally:
        os.killpg(viewer.pid, signal.SIGTERM)
        try:
            viewer.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(viewer.pid, signal.SIGKILL)
            viewer.wait()


def run_mpv(args, clip, track):
    command = ["mpv", "--no-config", "--vo=x11", "--ao=null", "--geometry=640x360", f"--vid={track}", clip]
    start = time.monotonic()
    mpv = subprocess.Popen(pinned(args.cores, command), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        cpu, pss, alone, _, _, _ = window_cpu(mpv.pid, start)
    finally:
        mpv.terminate()
        mpv.wait()
    return {"cpu": cpu, "pss": pss, "alone": alone}


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"{min(values):.3g} / {statistics.median(values):.3g}"


def main():
    parser = argparse.ArgumentParser()
    for name in ("exe", "demo", "media", "work", "cores", "clips", "perf"):
        parser.add_argument("--" + name, default="")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if not shutil.which("taskset") and args.cores:
        raise SystemExit("taskset is missing")
    server = start_tile_server()
    port = server.server_address[1]

    kinds = {"1080p": ("one.mp4", [1]), "two-track": ("two.mp4", [1, 2])}
    print(f"runs: {args.runs}; cores: {args.cores or 'all'}; figures as min / median")
    for kind in args.clips.split():
        name, tracks = kinds[kind]
        source = os.path.join(args.media, name)
        clips = os.path.join(args.work, f"clips-{kind}")
        os.makedirs(clips, exist_ok=True)
        for stamp in ("2026_05_14_08_30_00", "2026_05_14_08_30_20"):
            target = os.path.join(clips, f"REC_{stamp}.mp4")
            if not os.path.exists(target):
                os.link(source, target) if os.stat(source).st_dev == os.stat(clips).st_dev else shutil.copy(source, target)
        viewer, mpv = [], []
        for run in range(args.runs):
            served = TileHandler.served
            try:
                v = run_viewer(args, f"{kind}-{run}", clips, port)
            except (RuntimeError, subprocess.CalledProcessError) as error:
                print(f"  viewer run {run}: {error}")
                try:
                    with open(os.path.join(args.work, f"viewer-{kind}-{run}.log")) as f:
                        tail = f.read().splitlines()[-15:]
                    print("    its output ends:", *tail, sep="\n    ")
                except OSError:
                    pass
                continue
            v["tiles"] = TileHandler.served - served
            viewer.append(v)
            runs = [run_mpv(args, source, t) for t in tracks]
            mpv.append({"cpu": sum(r["cpu"] for r in runs), "pss": runs[0]["pss"], "alone": runs[0]["alone"]})
            print(f"  run {run}: viewer {v}, mpv {mpv[-1]}")

        def col(rows, key):
            return [r[key] for r in rows]

        ratios = [v["cpu"] / m["cpu"] for v, m in zip(viewer, mpv)]
        pss_ratios = [v["pss"] / m["pss"] for v, m in zip(viewer, mpv)]
        alone_ratios = [v["alone"] / m["alone"] for v, m in zip(viewer, mpv) if v["alone"] and m["alone"]]
        mpv_label = "mpv" if len(tracks) == 1 else "two mpv runs (CPU), front track (PSS)"
        print(f"\n== {kind}: {name}, the viewer against {mpv_label}")
        print("| Figure | Viewer | mpv | Ratio |")
        print("|---|---|---|---|")
        print(f"| CPU s per video s | {summary(col(viewer, 'cpu'))} | {summary(col(mpv, 'cpu'))} | {summary(ratios)} |")
        print(f"| PSS of the process tree, MB | {summary(col(viewer, 'pss'))} | {summary(col(mpv, 'pss'))} "
              f"| {summary(pss_ratios)} |")
        print(f"| memory of the tree as if alone (distinct pages), MB | {summary(col(viewer, 'alone'))} "
              f"| {summary(col(mpv, 'alone'))} | {summary(alone_ratios)} |")
        print(f"| click to first picture, ms | {summary(col(viewer, 'click_to_first'))} | | |")
        print(f"| longest GUI stall at the open, ms (0: at most {STALL_FLOOR_MS}) "
              f"| {summary(col(viewer, 'stall_open'))} | | |")
        print(f"| longest GUI stall at the next clip, 1.5 s before to {STALL_AFTER_S * 1000:.0f} ms after its "
              f"first picture, ms (0: at most {STALL_FLOOR_MS}) | {summary(col(viewer, 'stall_next'))} | | |")
        print(f"| frames shown in {WINDOW:.0f} s | {summary(col(viewer, 'shown'))} | | |")
        print(f"| frames dropped (never shown) | {summary(col(viewer, 'dropped'))} | | |")
        print(f"| frames shown late (> 34 ms) | {summary(col(viewer, 'late'))} | | |")
        print(f"| map tiles served per run | {summary(col(viewer, 'tiles'))} | | |")
    server.shutdown()


if __name__ == "__main__":
    main()
