// What the memory benchmarks share: the real program's WebKit processes, their
// resident memory, and the peak it reaches while some work runs.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

export const MiB = 1024 * 1024;
export const mib = (v) => `${(v / MiB).toFixed(0)} MiB`;
export const median = (list) => {
  const a = [...list].sort((x, y) => x - y);
  return a.length % 2 ? a[(a.length - 1) / 2] : (a[a.length / 2 - 1] + a[a.length / 2]) / 2;
};

// The web processes and the network process of the program whose environment
// names `root` (the kernel cuts their names to 15 characters).
export function webkitProcesses(root) {
  const out = { web: [], network: [] };
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      const kind = /^WebKitWebPro/.test(name) ? "web" : /^WebKitNetwork/.test(name) ? "network" : null;
      if (kind && readFileSync(`/proc/${pid}/environ`, "utf8").includes(root)) out[kind].push(pid);
    } catch {}
  }
  return out;
}

export function rss(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) sum += Number(m[1]) * 1024;
    } catch {}
  }
  return sum;
}

// Runs `work` while sampling every 10 ms (and `settleMs` after it); answers
// for each group of processes its peak over its level before.
export async function peakGrowth(groups, work, settleMs = 0) {
  const names = Object.keys(groups);
  const before = Object.fromEntries(names.map((k) => [k, rss(groups[k])]));
  const peak = { ...before };
  const timer = setInterval(() => {
    for (const k of names) peak[k] = Math.max(peak[k], rss(groups[k]));
  }, 10);
  try {
    await work();
    await new Promise((r) => setTimeout(r, settleMs));
  } finally {
    clearInterval(timer);
  }
  return Object.fromEntries(names.map((k) => [k, peak[k] - before[k]]));
}

// Processor time (ms) the main threads of `pids` have used so far.
export function mainThreadCpu(pids) {
  let ms = 0;
  for (const pid of pids) {
    try {
      const text = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
      const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
      ms += (Number(fields[11]) + Number(fields[12])) * 10;
    } catch {}
  }
  return ms;
}

// With a share below 1 the web processes get only that share of a processor, as on a loaded
// machine, without loading the machine: stopped and let go again in turns of 25 ms, by a
// shell of its own, since typing through xdotool holds this one's timers.
export function throttle(processes, share) {
  if (!(share < 1)) return () => {};
  const pids = processes.join(" ");
  const running = Math.max(1, Math.round(25 * share));
  const seconds = (ms) => (ms / 1000).toFixed(3);
  // It ends by itself once the processes are gone.
  const loop = `trap 'kill -CONT ${pids}; exit' TERM; while kill -STOP ${pids} 2>/dev/null; do sleep ${seconds(25 - running)}; kill -CONT ${pids}; sleep ${seconds(running)}; done`;
  const shell = spawn("bash", ["-c", loop], { stdio: "ignore" });
  return () => {
    shell.kill("SIGTERM");
    // Whatever the turn, none stays stopped.
    for (const pid of pids.split(" ")) process.kill(Number(pid), "SIGCONT");
  };
}
