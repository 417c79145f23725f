#!/usr/bin/env python3
"""Start-up of the real viewer: milliseconds from starting the process to its
window being shown, the OpenGL drivers mapped into the viewer process and
its memory (PSS and private) and that of its web engine processes once the
map has settled (no clip open). Run under an X
display, e.g.

    xvfb-run -a -s "-screen 0 1280x800x24" python3 bench/viewer/viewer_start.py \\
        --exe build/src/app/qb731 [--exe other/qb731] --runs 7

Several --exe are run in turn, run by run, so that they see the same load.
Each run gets a fresh private HOME and XDG folders and no removable drive.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

DRIVER = re.compile(r"(libLLVM[^/\s]*|[^/\s]*_dri\.so|libgallium[^/\s]*)$")


def private_env(home):
    dirs = {k: os.path.join(home, k) for k in ("config", "data", "cache", "runtime", "drives")}
    for d in dirs.values():
        os.makedirs(d)
    os.chmod(dirs["runtime"], 0o700)
    os.makedirs(os.path.join(dirs["config"], "QB731"))
    with open(os.path.join(dirs["config"], "QB731", "local.ini"), "w") as f:
        f.write("[global]\nlanguage=en\nspeedkm=km\n")
    open(os.path.join(dirs["drives"], "mountinfo"), "w").close()
    env = dict(os.environ)
    for name in ("QT_QUICK_BACKEND", "QT_XCB_GL_INTEGRATION"):
        env.pop(name, None)
    env.update(HOME=home, XDG_CONFIG_HOME=dirs["config"], XDG_DATA_HOME=dirs["data"],
               XDG_CACHE_HOME=dirs["cache"], XDG_RUNTIME_DIR=dirs["runtime"], QT_QPA_PLATFORM="xcb",
               QB731_MOUNTINFO=os.path.join(dirs["drives"], "mountinfo"))
    return env


def window_shown(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^QB731 Viewer$"],
                           capture_output=True, text=True)
    return bool(found.stdout.strip())


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def memory_mb(pid):
    """PSS and private memory (USS) in MB. PSS shares a library's pages among
    every process on the machine that maps them, so it moves with what else
    runs; private memory does not."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                words = line.split()
                if len(words) == 3 and words[2] == "kB":
                    fields[words[0].rstrip(":")] = int(words[1])
    except OSError:
        return 0.0, 0.0
    return fields.get("Pss", 0) / 1024, (fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)) / 1024


def tree(pid):
    found = [pid]
    for child in children(pid):
        found += tree(child)
    return found


def one_run(exe, composition):
    home = tempfile.mkdtemp()
    env = private_env(home)
    if composition:
        env["QB731_COMPOSITION"] = composition
    start = time.monotonic()
    log = open(os.path.join(home, "viewer.log"), "w")
    viewer = subprocess.Popen([exe], env=env, stdout=log, stderr=log)
    try:
        shown_ms = None
        while time.monotonic() - start < 30:
            if window_shown(viewer.pid):
                shown_ms = (time.monotonic() - start) * 1000
                break
            time.sleep(0.003)
        # The web engine's renderer is forked by its zygote, a child of the viewer.
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not any(children(c) for c in children(viewer.pid)):
            time.sleep(0.1)
        time.sleep(3)
        if viewer.poll() is not None:
            print(f"{exe} ended with {viewer.returncode}:\n{open(log.name).read()}")
            return None, [], 0.0, 0.0, 0.0, 0.0
        with open(f"/proc/{viewer.pid}/maps") as f:
            drivers = sorted({m.group(1) for line in f if (m := DRIVER.search(line.strip()))})
        viewer_memory = memory_mb(viewer.pid)
        tree_memory = [memory_mb(p) for p in tree(viewer.pid)]
        return (shown_ms, drivers, viewer_memory[0], sum(m[0] for m in tree_memory), viewer_memory[1],
                sum(m[1] for m in tree_memory))
    finally:
        viewer.terminate()
        try:
            viewer.wait(10)
        except subprocess.TimeoutExpired:
            viewer.kill()
            viewer.wait()
        shutil.rmtree(home, ignore_errors=True)


def summary(values):
    return f"min {min(values):.0f} / median {statistics.median(values):.0f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", action="append", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--composition", default="", help="QB731_COMPOSITION for every run")
    args = parser.parse_args()
    results = {exe: [] for exe in args.exe}
    print(f"load before: {open('/proc/loadavg').read().split()[:3]} ({os.cpu_count()} cores)")
    for _ in range(args.runs):
        for exe in args.exe:
            results[exe].append(one_run(exe, args.composition))
    for exe, runs in results.items():
        shown = [r[0] for r in runs if r[0] is not None]
        drivers = sorted({d for r in runs for d in r[1]})
        print(f"{exe}: window shown after {summary(shown)} ms ({len(shown)} of {len(runs)} runs); "
              f"PSS viewer {summary([r[2] for r in runs])} MB, tree {summary([r[3] for r in runs])} MB; "
              f"private viewer {summary([r[4] for r in runs])} MB, tree {summary([r[5] for r in runs])} MB; "
              f"OpenGL drivers mapped: {', '.join(drivers) or 'none'}")
    print(f"load after: {open('/proc/loadavg').read().split()[:3]}")


if __name__ == "__main__":
    main()
