#!/usr/bin/env python3
"""Many devices at once: N tarnwick-flash processes, each against its own paced simulated device,
started together. Reports each device's XMODEM efficiency against the wire bound, the flashers'
CPU and peak memory, and flash time against image size beside the line-rate bound; draws both
into a PNG."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from flash_bench import BAUD, Sim, bound_seconds, children_cpu, line_bytes, make_images, spread, xmodem_bytes

FLASHER = "cli/tarnwick-flash"


def reap(procs):
    """Waits for every process in procs, noting when each ended and what it used (os.wait4 gives
    one child's own figures; the devices, also children, are left to Sim.finish)."""
    done = {}
    while len(done) < len(procs):
        for p in procs:
            if p.pid in done:
                continue
            pid, status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                p.returncode = os.waitstatus_to_exitcode(status)
                done[p.pid] = (time.monotonic(), usage)
        time.sleep(0.01)
    return done


def flash_group(build, size, count):
    """count flashers against count paced devices at once, one image of size bytes. Returns one
    dict per device: flash time (launch to exit), XMODEM phase as the device timed it, CPU seconds
    and peak RSS (KiB) of the flasher; and the devices' CPU seconds in all."""
    simdev = os.path.join(build, "tools/tarnwick-simdev")
    with tempfile.TemporaryDirectory() as folder:
        make_images(folder, size)
        with open(os.path.join(folder, "fw.spb"), "rb") as f:
            image = f.read()
        boot = os.path.join(folder, "kestrobin.sdb")
        cpu_before = children_cpu()
        sims = []
        for i in range(count):
            sub = os.path.join(folder, str(i))
            os.mkdir(sub)
            sims.append(Sim(simdev, sub, ["--bootloader", boot]))
        started = time.monotonic()
        flashers = [subprocess.Popen([os.path.join(build, FLASHER), "--quiet", "--port", sim.slave,
                                      "--bootloader", boot, os.path.join(folder, "fw.spb")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    for sim in sims]
        ended = reap(flashers)
        logs = [sim.finish() for sim in sims]
        devices_cpu = children_cpu() - cpu_before \
            - sum(u.ru_utime + u.ru_stime for _, u in ended.values())
        results = []
        for i, (p, sim_log) in enumerate(zip(flashers, logs)):
            if p.returncode != 0:
                sys.exit(f"tarnwick-flash {i} of {count} exited {p.returncode}: {p.stderr.read().decode()}")
            p.stderr.close()
            with open(os.path.join(folder, str(i), "received.bin"), "rb") as f:
                if f.read()[:len(image)] != image:
                    sys.exit(f"device {i} of {count} did not receive the image")
            if "bootloader matches" not in sim_log:
                sys.exit(f"device {i} of {count} did not receive the bootloader")
            end, usage = ended[p.pid]
            results.append({"flash": end - started,
                            "xmodem": Sim.stamp(sim_log, "simdev: eot acked") - Sim.stamp(sim_log, "simdev: xmodem start"),
                            "cpu": usage.ru_utime + usage.ru_stime, "rss": usage.ru_maxrss})
        return results, devices_cpu


def plot(path, sweep, scale):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.5))
    sizes = sorted(sweep)
    kib = [s / 1024 for s in sizes]
    left.plot(kib, [bound_seconds(line_bytes(s)) for s in sizes], "--", color="grey",
              label="line-rate bound (whole run)")
    left.plot(kib, [bound_seconds(xmodem_bytes(s)) for s in sizes], ":", color="grey",
              label="XMODEM wire bound")
    left.plot(kib, [statistics.median(sweep[s]["flash"]) for s in sizes], "o-", label="tarnwick-flash: flash time")
    left.plot(kib, [statistics.median(sweep[s]["xmodem"]) for s in sizes], "s-", label="tarnwick-flash: XMODEM phase")
    left.set_xscale("log", base=2)
    left.set_yscale("log")
    ticks = [t for t in (1, 2, 5, 10, 20, 50, 100, 200) if t <= 2 * max(max(sweep[s]["flash"]) for s in sizes)]
    left.set_yticks(ticks, [str(t) for t in ticks])
    left.yaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    left.set_xticks(kib, [f"{k:g}" for k in kib])
    left.set_xlabel("firmware image (KiB)")
    left.set_ylabel("seconds")
    left.set_title(f"One device at {BAUD} baud")
    left.grid(True, which="both", alpha=0.3)
    left.legend(fontsize="small")

    for size in sorted({s for s, _ in scale}):
        counts = sorted(n for s, n in scale if s == size)
        medians = [statistics.median(scale[(size, n)]["efficiency"]) for n in counts]
        lows = [min(scale[(size, n)]["efficiency"]) for n in counts]
        line, = right.plot(counts, medians, "o-", label=f"{size // 1024} KiB: median device")
        right.plot(counts, lows, "v--", color=line.get_color(), alpha=0.7, label=f"{size // 1024} KiB: slowest device")
    right.axhline(0.98, color="red", linewidth=0.8, label="goal at N = 8")
    right.set_xscale("log", base=2)
    counts = sorted({n for _, n in scale})
    right.set_xticks(counts, [str(n) for n in counts])
    lowest = min(min(v["efficiency"]) for v in scale.values())
    right.set_ylim(min(0.97, lowest - 0.005), 1.0)
    right.set_xlabel("flashers at once (N), each with its own device")
    right.set_ylabel("XMODEM wire bound / XMODEM phase")
    right.set_title(f"Efficiency against N on {os.cpu_count()} cores")
    right.grid(True, alpha=0.3)
    right.legend(fontsize="small")
    fig.tight_layout()
    fig.savefig(path, dpi=100)


def main():
    parser = argparse.ArgumentParser(allow_abbrev=False)
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", help="append the tables to this Markdown file")
    parser.add_argument("--plot", help="write the plot to this PNG file")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    if args.quick:
        scale_sizes, counts, sweep_sizes = [16 * 1024], [1, 4], [16 * 1024, 32 * 1024]
    else:
        scale_sizes, counts, sweep_sizes = [64 * 1024, 1024 * 1024], [1, 4, 8, 16], \
            [16 * 1024, 64 * 1024, 256 * 1024, 1024 * 1024]
    out = []

    def emit(text=""):
        print(text, flush=True)
        out.append(text)

    runs = {}

    def group(size, count):
        """The runs of count flashers at once with this image: enough of them for three devices'
        figures (one flasher alone varies most from run to run)."""
        if (size, count) not in runs:
            repeats = -(-3 // count)
            runs[(size, count)] = []
            for i in range(repeats):
                print(f"... {count} x tarnwick-flash, {size // 1024} KiB, run {i + 1}/{repeats}", file=sys.stderr, flush=True)
                started = time.monotonic()
                results, devices_cpu = flash_group(args.build, size, count)
                runs[(size, count)].append((results, devices_cpu, time.monotonic() - started))
        return runs[(size, count)]

    emit("## Many devices at once")
    emit()
    emit(f"N `tarnwick-flash` processes started together, each against its own paced simulated device "
         f"(erase 0 ms, start request every 100 ms), on a machine of {os.cpu_count()} cores; one flasher alone is "
         "run three times. Efficiency = XMODEM wire bound / XMODEM phase as the device timed it (first block to "
         "the ACK of EOT); CPU and peak RSS are each flasher's own (wait4), the devices' CPU is shown apart; "
         "the figures in all are per run.")
    emit()
    emit("| Firmware | N | Runs | Efficiency per device, median (min–max) | Flash time (s), median (max) | "
         "Flashers' CPU (s) in all | CPU s per MiB per flasher | Devices' CPU (s) in all | Wall (s) | "
         "Peak RSS per flasher (MiB) |")
    emit("|---|---|---|---|---|---|---|---|---|---|")
    scale = {}
    for size in scale_sizes:
        bound = bound_seconds(xmodem_bytes(size))
        for count in counts:
            group_runs = group(size, count)
            results = [r for rs, _, _ in group_runs for r in rs]
            efficiency = [bound / r["xmodem"] for r in results]
            scale[(size, count)] = {"efficiency": efficiency}
            flash = [r["flash"] for r in results]
            emit(f"| {size // 1024} KiB | {count} | {len(group_runs)} | {spread(efficiency, '{:.4f}')} | "
                 f"{statistics.median(flash):.2f} ({max(flash):.2f}) | "
                 f"{statistics.median(sum(r['cpu'] for r in rs) for rs, _, _ in group_runs):.2f} | "
                 f"{statistics.median(r['cpu'] for r in results) / (size / 2**20):.2f} | "
                 f"{statistics.median(d for _, d, _ in group_runs):.2f} | "
                 f"{statistics.median(w for _, _, w in group_runs):.1f} | "
                 f"{max(r['rss'] for r in results) / 1024:.1f} |")
    emit()
    emit("One flasher and one device, by image size (medians):")
    emit()
    emit("| Firmware | Runs | Line-rate bound (s) | Flash time (s) | Flash / bound | XMODEM bound (s) | "
         "XMODEM phase (s) | XMODEM / bound |")
    emit("|---|---|---|---|---|---|---|---|")
    sweep = {}
    for size in sweep_sizes:
        results = [r for rs, _, _ in group(size, 1) for r in rs]
        sweep[size] = {"flash": [r["flash"] for r in results], "xmodem": [r["xmodem"] for r in results]}
        flash, xmodem = statistics.median(sweep[size]["flash"]), statistics.median(sweep[size]["xmodem"])
        full, xm_bound = bound_seconds(line_bytes(size)), bound_seconds(xmodem_bytes(size))
        emit(f"| {size // 1024} KiB | {len(results)} | {full:.2f} | {flash:.2f} | {flash / full:.3f} | "
             f"{xm_bound:.2f} | {xmodem:.2f} | {xmodem / xm_bound:.4f} |")
    if args.plot:
        plot(args.plot, sweep, scale)
        emit()
        emit(f"![Flash time against image size, and efficiency against N]({os.path.basename(args.plot)})")
    if args.results:
        with open(args.results, "a") as f:
            f.write("\n" + "\n".join(out) + "\n")


if __name__ == "__main__":
    main()
