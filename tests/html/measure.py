#!/usr/bin/env python3
"""How large a page stays interactive: the figures behind the HTML writer's default draw limit.

    python3 tests/html/measure.py --korvane build/bin/korvane --plugins build/plugins

For a growing number of elements (nodes plus edges) it writes a Twinlink result as a page (groups
of 20 nodes, every group a clique of added edges, plus a sparse ring of existing edges), opens it in
headless Chromium and reports the layout's time to "ready" and the renderer's frame times: a
camera move (what panning and zooming cost) and a full refresh (what a legend click or a toggle
costs), the median of several. A page counts as interactive while a camera frame stays under 50 ms
and a full refresh under 250 ms.
"""

import argparse
import csv
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

GROUP = 20


def write_graph(folder, nodes):
    table = os.path.join(folder, f"g{nodes}.csv")
    edges = os.path.join(folder, f"g{nodes}.edges.csv")
    with open(table, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["Id", "team"])
        for i in range(nodes):
            w.writerow([f"n{i}", f"t{i // GROUP}"])
    with open(edges, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["Source", "Target"])
        for i in range(nodes):
            w.writerow([f"n{i}", f"n{(i * 7 + 3) % nodes}"])
    return table, edges


FRAMES = """(() => {
  const r = korvaneView.renderer, cam = r.getCamera(), times = {camera: [], full: []};
  for (let i = 0; i < 7; i++) {
    let t = performance.now();
    cam.setState({x: 0.5 + 0.01 * i, ratio: 1 - 0.02 * i});
    r.refresh({skipIndexation: true});
    times.camera.push(performance.now() - t);
    t = performance.now();
    r.refresh();
    times.full.push(performance.now() - t);
  }
  return times;
})()"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--nodes", default="500,1500,3000,5000,8000,12000")
    args = parser.parse_args()
    env = dict(os.environ, KORVANE_PLUGIN_PATH=os.path.abspath(args.plugins))
    print("| elements drawn | nodes | to ready (layout) | camera frame | full refresh |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="korvane-measure-") as folder, \
            browser.Browser(timeout=300) as chromium:
        for nodes in (int(n) for n in args.nodes.split(",")):
            table, edges = write_graph(folder, nodes)
            html = os.path.join(folder, f"g{nodes}.html")
            subprocess.run([args.korvane, "run", "Twinlink", table, "--edges", edges,
                            "-p", "Property=team", "-o", html, "-q", "--draw-limit",
                            "100000000"], check=True, env=env)
            start = time.monotonic()
            page = chromium.open("file://" + html, 1280, 800)
            page.wait_for("document.body && document.body.dataset.state === 'ready'", timeout=300)
            ready = time.monotonic() - start
            elements = page.evaluate("korvaneView.graph.order + korvaneView.graph.size")
            times = page.evaluate(FRAMES)
            camera = statistics.median(times["camera"])
            full = statistics.median(times["full"])
            print(f"| {elements} | {nodes} | {ready:.1f} s | {camera:.0f} ms | {full:.0f} ms |",
                  flush=True)
            page.send("Page.close")


if __name__ == "__main__":
    main()
