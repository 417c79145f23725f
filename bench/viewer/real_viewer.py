#!/usr/bin/env python3
"""Drives the real viewer and mpv under an X display; run by real_viewer.sh.

Each run of the viewer: a fresh private HOME/XDG tree, the demo card offered
as the removable drive, a folder of two copies of the clip preselected as
the last folder. The folder is opened through the folder button and the
dialog, and its first row plays (the open with the folder is measured);
then the second row is clicked, and that clip is measured while it plays to
its end, where the viewer moves on to the next clip (measured too). CPU and
PSS are summed over the viewer and every process below it, and the X
server's CPU is added. mpv then plays the same file for the same window of
time, on the same cores, its X server's CPU counted the same way.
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
# How long after a clip's first picture its stalls and drops are looked for.
AFTER_S = 0.4
# The probe logs turns of the GUI thread's event loop from this long.
STALL_FLOOR_MS = 5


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


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def process_kind(pid):
    """The web engine's helpers by their --type=, anything else by its name."""
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        words = f.read().split(b"\0")
    return next((w.decode()[7:] for w in words if w.startswith(b"--type=")), os.path.basename(words[0].decode()))


def cpu_by_process(pid):
    """User + system time of each process of the tree (reaped children
    included), by pid, with its kind."""
    out = {}
    for p in tree(pid):
        try:
            # utime, stime, cutime, cstime are fields 14 to 17 of stat.
            out[p] = (process_kind(p), sum(int(v) for v in stat_fields(p)[11:15]) / CLK_TCK)
        except (OSError, IndexError, UnicodeDecodeError):
            continue
    return out


def cpu_delta(before, after):
    """CPU seconds between two cpu_by_process samples, in all and by kind;
    a process that came or went in between counts from 0."""
    by_kind = {}
    for p, (kind, seconds) in after.items():
        by_kind[kind] = by_kind.get(kind, 0) + seconds - before.get(p, (kind, 0))[1]
    return sum(by_kind.values()), by_kind


def x_server_pid():
    """The X server of this display (Xvfb under xvfb-run), by its command line."""
    display = os.environ.get("DISPLAY", "")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = [w.decode() for w in f.read().split(b"\0") if w]
        except (OSError, UnicodeDecodeError):
            continue
        if words and os.path.basename(words[0]) in ("Xvfb", "Xorg", "X") and display in words[1:]:
            return int(entry)
    return None


def x_cpu(pid):
    if pid is None:
        return 0.0
    try:
        return sum(int(v) for v in stat_fields(pid)[11:13]) / CLK_TCK
    except OSError:
        return 0.0


def pss_parts(pid):
    """PSS in MB of each process of the tree, by pid, with its kind."""
    parts = {}
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                kb = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
            parts[p] = (process_kind(p), kb / 1024)
        except (OSError, StopIteration, UnicodeDecodeError):
            continue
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


def window_cpu(pid, start, xpid):
    """CPU s per s of the tree and of the X server over the measured window
    that begins WINDOW_START after start, and the memory in its middle."""
    sleep_until(start + WINDOW_START)
    c0, x0, t0 = cpu_by_process(pid), x_cpu(xpid), time.monotonic()
    sleep_until(t0 + WINDOW / 2)
    parts = pss_parts(pid)
    alone = own_pages_mb(parts.keys())
    # Each kind on its own (the pages it shares with the others counted in each).
    alone_kinds = {}
    for kind in {k for k, _ in parts.values()}:
        mb = own_pages_mb([p for p, (k, _) in parts.items() if k == kind])
        if mb is not None:
            alone_kinds[kind] = round(mb)
    sleep_until(t0 + WINDOW)
    c1, x1, t1 = cpu_by_process(pid), x_cpu(xpid), time.monotonic()
    tree_cpu, cpu_kinds = cpu_delta(c0, c1)
    pss_kinds = {}
    for kind, mb in parts.values():
        pss_kinds[kind] = round(pss_kinds.get(kind, 0) + mb)
    span = t1 - t0
    return {"tree": tree_cpu / span, "x": (x1 - x0) / span,
            "cpu_by_process": {k: round(v / span, 3) for k, v in cpu_kinds.items()},
            "pss": sum(mb for _, mb in parts.values()), "alone": alone, "alone_by_process": alone_kinds,
            "pss_by_process": pss_kinds,
            "t0": t0, "t1": t1}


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

    def wait(self, kind, after, timeout, extra=None):
        """The first line of `kind` (and `extra` as its third word) at or
        after `after` (ms), within timeout s."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for words in self.lines():
                if words[0] == kind and float(words[1]) >= after and (extra is None or words[2:3] == [extra]):
                    return words
            time.sleep(0.05)
        return None

    def opened(self, press_ms, timeout):
        """The first picture of the clip a press opened, in the largest
        surface (the picture the user looks at, not an inset): its time and
        its ms after the press; None when none came within timeout s."""
        if not self.wait("first", press_ms, timeout):
            return None
        # The other channel's first picture comes within a few frames.
        time.sleep(0.6)
        firsts = [w for w in self.lines() if w[0] == "first" and float(w[1]) >= press_ms]
        main = max(firsts, key=lambda w: int(w[3]) * int(w[4]))
        return float(main[1]), float(main[2])

    def longest_stall(self, start_ms, end_ms):
        stalls = [float(w[2]) for w in self.lines()
                  if w[0] == "stall" and start_ms <= float(w[1]) <= end_ms]
        return max(stalls, default=0.0)

    def drops(self, start_ms, end_ms):
        """Frames dropped unseen plus frames shown late, in the span."""
        return sum(int(w[2]) + (float(w[3]) > 34) for w in self.lines()
                   if w[0] == "drop" and start_ms <= float(w[1]) <= end_ms)

    def frames_at(self, t_ms):
        """Totals (shown, dropped, late) of the last report at or before t_ms."""
        best = (0, 0, 0)
        for w in self.lines():
            if w[0] == "frames" and float(w[1]) <= t_ms:
                best = (int(w[2]), int(w[3]), int(w[4]))
        return best

    def moment(self, press_ms, first_ms, first_after_ms):
        """Longest stall and frames dropped or late at a clip's open: from
        the press (or 1.5 s before a next clip's first picture) to AFTER_S
        after its first picture."""
        sleep_until((first_ms / 1000) + AFTER_S + 0.2)
        end = first_ms + AFTER_S * 1000
        return {"to_first": first_after_ms, "stall": self.longest_stall(press_ms, end),
                "drops": self.drops(press_ms, end)}


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def pinned(cores, command):
    return (["taskset", "-c", cores] if cores else []) + command


def private_env(args, run, tiles_port, clips):
    home = os.path.join(args.work, f"home-{run}")
    dirs = {name: os.path.join(home, name) for name in ("config", "data", "cache", "runtime")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    os.chmod(dirs["runtime"], 0o700)
    os.makedirs(os.path.join(dirs["config"], "QB731"), exist_ok=True)
    with open(os.path.join(dirs["config"], "QB731", "local.ini"), "w") as f:
        f.write("[global]\nlanguage=en\nspeedkm=km\n")
        f.write(f"[storage]\nlastfolder={clips}\n")
        f.write(f"[map]\ntileurl=http://127.0.0.1:{tiles_port}/{{z}}/{{x}}/{{y}}.png\n")
        # front, frontlarge (rear inset), rearlarge, sidebyside
        f.write(f"[viewer]\nviewmode={args.viewmode}\n")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=dirs["config"], XDG_DATA_HOME=dirs["data"],
               XDG_CACHE_HOME=dirs["cache"], XDG_RUNTIME_DIR=dirs["runtime"], QT_QPA_PLATFORM="xcb")
    return env


def run_viewer(args, run, clips, tiles_port, xpid):
    env = private_env(args, run, tiles_port, clips)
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
        key_after = time.monotonic() * 1000
        xdo("key", "Return")
        key = probe.wait("press", key_after - 1, 5, "key")
        opened = key and probe.opened(float(key[1]), 20)
        if not opened:
            raise RuntimeError("the first clip never showed")
        with_folder = probe.moment(float(key[1]), *opened)
        time.sleep(1.5)
        # The second row of the list (rows are 20 px from the list's top at 259).
        press_after = time.monotonic() * 1000
        click(800, 290)
        press = probe.wait("press", press_after - 1, 5, "mouse")
        opened = press and probe.opened(float(press[1]), 10)
        if not opened:
            raise RuntimeError("the clicked clip never showed")
        clicked = probe.moment(float(press[1]), *opened)
        first_at = opened[0] / 1000
        perf = None
        if args.perf:
            # A sampling profile of the whole tree over the measured window.
            sleep_until(first_at + WINDOW_START)
            pids = ",".join(str(p) for p in tree(viewer.pid))
            perf = subprocess.Popen(["perf", "record", "-q", "-F", "500", "-g", "-p", pids, "-o",
                                     f"{args.perf}.{run}", "--", "sleep", str(WINDOW)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        figures = window_cpu(viewer.pid, first_at, xpid)
        if perf:
            perf.wait()
        t0, t1 = figures.pop("t0"), figures.pop("t1")
        shown0, dropped0, late0 = probe.frames_at(t0 * 1000)
        shown1, dropped1, late1 = probe.frames_at(t1 * 1000)
        following = probe.wait("clip", t1 * 1000, CLIP_SECONDS + 10)
        # The viewer runs on until the next clip's first AFTER_S are in the log.
        next_clip = probe.moment(float(following[1]) - 1500, float(following[1]), None) if following else {}
        figures.update({"folder": with_folder, "click": clicked, "next": next_clip,
                        "shown": shown1 - shown0, "dropped": dropped1 - dropped0, "late": late1 - late0})
        return figures
    finally:
        os.killpg(viewer.pid, signal.SIGTERM)
        try:
            viewer.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(viewer.pid, signal.SIGKILL)
            viewer.wait()


def run_mpv(args, clip, track, xpid):
    command = ["mpv", "--no-config", "--vo=x11", "--ao=null", "--geometry=640x360", f"--vid={track}", clip]
    start = time.monotonic()
    mpv = subprocess.Popen(pinned(args.cores, command), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return window_cpu(mpv.pid, start, xpid)
    finally:
        mpv.terminate()
        mpv.wait()


def decode_floor(args, clip, tracks):
    """CPU s per video s of ffmpeg decoding the clip's shown video tracks on
    one thread, nothing else: the floor any player stands on."""
    maps = [a for t in tracks for a in ("-map", f"0:v:{t - 1}")]
    before = os.times()
    subprocess.run(pinned(args.cores, ["ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", clip,
                                       *maps, "-an", "-f", "null", "-"]), check=True)
    after = os.times()
    return (after.children_user - before.children_user + after.children_system - before.children_system) / CLIP_SECONDS


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    def shown(v):
        return f"{v:.0f}" if abs(v) >= 1000 else f"{v:.3g}"
    return f"{shown(min(values))} / {shown(statistics.median(values))}"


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
    xpid = x_server_pid()
    if xpid is None:
        print("the X server of this display was not found: its CPU is not counted")

    # The clip, its video tracks and the view mode that shows them all.
    kinds = {"1080p": ("one.mp4", [1], "front"), "two-track": ("two-moving.mp4", [1, 2], "frontlarge")}
    cores = args.cores or f"all ({os.cpu_count()})"
    print(f"runs: {args.runs}; cores of the viewer, mpv and ffmpeg: {cores}; figures as min / median")
    for kind in args.clips.split():
        name, tracks, mode = kinds[kind]
        args.viewmode = os.environ.get("VIEWMODE") or mode
        shown_tracks = tracks if args.viewmode != "front" else tracks[:1]
        source = os.path.join(args.media, name)
        clips = os.path.join(args.work, f"clips-{kind}")
        os.makedirs(clips, exist_ok=True)
        for stamp in ("2026_05_14_08_30_00", "2026_05_14_08_30_20"):
            target = os.path.join(clips, f"REC_{stamp}.mp4")
            if not os.path.exists(target):
                os.link(source, target) if os.stat(source).st_dev == os.stat(clips).st_dev else shutil.copy(source, target)
        viewer, mpv, floors = [], [], []
        for run in range(args.runs):
            served = TileHandler.served
            try:
                v = run_viewer(args, f"{kind}-{run}", clips, port, xpid)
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
            runs = [run_mpv(args, source, t, xpid) for t in shown_tracks]
            mpv.append({"tree": sum(r["tree"] for r in runs), "x": sum(r["x"] for r in runs),
                        "pss": runs[0]["pss"], "alone": runs[0]["alone"]})
            floors.append(decode_floor(args, source, shown_tracks))
            print(f"  run {run}: viewer {v}\n    mpv {mpv[-1]}, decode floor {floors[-1]:.3f}")
        if not viewer:
            continue

        def col(rows, key, sub=None):
            return [(r[key].get(sub) if sub else r[key]) if r.get(key) is not None else None for r in rows]

        def ratio(a, b):
            return [x / y for x, y in zip(a, b) if x is not None and y]

        for r in viewer + mpv:
            r["cpu"] = r["tree"] + r["x"]
        mpv_label = "mpv" if len(shown_tracks) == 1 else "two mpv runs, one per track (CPU); the front track (memory)"
        print(f"\n== {kind}: {name}, view mode {args.viewmode}, the viewer against {mpv_label}")
        print("| Figure | Viewer | mpv | Ratio |")
        print("|---|---|---|---|")
        print(f"| CPU s per video s, process tree + X server | {summary(col(viewer, 'cpu'))} "
              f"| {summary(col(mpv, 'cpu'))} | {summary(ratio(col(viewer, 'cpu'), col(mpv, 'cpu')))} |")
        print(f"| of which the X server | {summary(col(viewer, 'x'))} | {summary(col(mpv, 'x'))} | |")
        for k in sorted({k for v in viewer for k in v["cpu_by_process"]}):
            print(f"| of which {k} | {summary([v['cpu_by_process'].get(k, 0) for v in viewer])} | | |")
        print(f"| decode floor: ffmpeg -threads 1, the shown tracks | {summary(floors)} | "
              f"| viewer / floor {summary(ratio(col(viewer, 'cpu'), floors))} |")
        print(f"| memory of the tree as if alone (distinct pages), MB | {summary(col(viewer, 'alone'))} "
              f"| {summary(col(mpv, 'alone'))} | {summary(ratio(col(viewer, 'alone'), col(mpv, 'alone')))} |")
        print(f"| PSS of the process tree (shrinks with other programs), MB | {summary(col(viewer, 'pss'))} "
              f"| {summary(col(mpv, 'pss'))} | {summary(ratio(col(viewer, 'pss'), col(mpv, 'pss')))} |")
        for k in sorted({k for v in viewer for k in v["alone_by_process"]}):
            print(f"| of which {k} on its own, MB | {summary([v['alone_by_process'].get(k) for v in viewer])} | | |")
        for k in sorted({k for v in viewer for k in v["pss_by_process"]}):
            print(f"| of which PSS of {k}, MB | {summary([v['pss_by_process'].get(k, 0) for v in viewer])} | | |")
        after = f"{AFTER_S * 1000:.0f} ms"
        for moment, label, start in (("folder", "the clip opened with the folder (Enter in the dialog)", "the key"),
                                     ("click", "a clip clicked in the list", "the click"),
                                     ("next", "the next clip at the end", "1.5 s before its first picture")):
            if moment != "next":
                print(f"| {label}: key or click to the main picture painted, ms "
                      f"| {summary(col(viewer, moment, 'to_first'))} | | |")
            print(f"| {label}: longest turn of the GUI loop, {start} to {after} after, ms "
                  f"(0: none from {STALL_FLOOR_MS}) | {summary(col(viewer, moment, 'stall'))} | | |")
            print(f"| {label}: frames dropped or late, {start} to {after} after "
                  f"| {summary(col(viewer, moment, 'drops'))} | | |")
        print(f"| frames shown in {WINDOW:.0f} s | {summary(col(viewer, 'shown'))} | | |")
        print(f"| frames dropped (never shown) | {summary(col(viewer, 'dropped'))} | | |")
        print(f"| frames shown late (> 34 ms) | {summary(col(viewer, 'late'))} | | |")
        print(f"| map tiles served per run | {summary(col(viewer, 'tiles'))} | | |")
    server.shutdown()


if __name__ == "__main__":
    main()
