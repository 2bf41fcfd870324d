// Benchmark: save_export of a 100 MiB file from a page to disk, through the
// real host (the automated test build, driven by WebKitWebDriver), timed from
// the page, with the host process's peak memory. A plain write of the same
// bytes from node is the floor. Run through bench/save_export.sh; with
// several build folders, each round measures every build in turn (so that
// the load of a shared machine falls on all alike) and the medians of the
// rounds are printed one build after the other.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";

const builds = (process.argv.length > 2 ? process.argv.slice(2) : ["build/host"]).map((b) => resolve(b));
const rounds = Number(process.env.QV_BENCH_ROUNDS || 1);
const MiB = 1024 * 1024;
const size = 100 * MiB;
const port = 44000 + (process.pid % 1000);
const base = `http://127.0.0.1:${port}`;
const work = mkdtempSync(join(tmpdir(), "qv-bench-"));

async function wd(method, path, body) {
  const res = await fetch(base + path, { method, headers: { "Content-Type": "application/json" }, body: body && JSON.stringify(body) });
  const json = await res.json();
  if (!res.ok) throw new Error(`${json.value.error}: ${json.value.message}`);
  return json.value;
}

function childPids(pid) {
  const out = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
    if (text) out.push(...text.split(/\s+/).map(Number));
  }
  return out;
}

// CPU time (ms) of every thread of these processes, by "program: thread name"
// (threads of one name summed), read from /proc.
function threadCpu(pids) {
  const out = new Map();
  const tick = 1000 / 100;  // USER_HZ
  for (const pid of pids) {
    let program;
    try {
      program = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0].split("/").pop();
    } catch {
      continue;
    }
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const key = `${program === "quorvane-hosttest" ? "host" : program}: ${name}`;
        out.set(key, (out.get(key) || 0) + (Number(fields[11]) + Number(fields[12])) * tick);
      } catch {
        // the thread ended meanwhile
      }
    }
  }
  return out;
}

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = (key) => Number((status.match(new RegExp(`^${key}:\\s+(\\d+)`, "m")) || [0, 0])[1]);
  return { rss: kb("VmRSS") / 1024, peak: kb("VmHWM") / 1024 };
}

// One host process per way of passing the bytes, so each peak is its own.
// `shape` builds the arguments from the bytes; `runs` saves in the same
// host, of which the median time counts (the peak covers them all).
// `refuseSealed` asks the host (through its automation hook) to refuse sealed
// files, so the page posts the bytes in parts; `route` tells which way the
// bytes went (a build without the hook posts parts).
async function measure(binary, label, makeBytes, shape, runs, split, refuseSealed) {
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore", cwd: work, env: { ...process.env, HOME: work } });
  try {
    for (let i = 0; i < 100; i++) {
      if (await fetch(base + "/status").then((r) => r.ok, () => false)) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    const { sessionId: id } = await wd("POST", "/session", { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } } });
    await wd("POST", `/session/${id}/timeouts`, { script: 600000 });
    const host = childPids(driver.pid).find((p) => readFileSync(`/proc/${p}/cmdline`, "utf8").includes("quorvane-hosttest"));
    // The test page saves once at start (through the same dialog answer); wait until it has.
    for (let i = 0; i < 300; i++) {
      const done = await wd("POST", `/session/${id}/execute/sync`, { script: "return !!(window.hostTestReport && window.hostTestReport.done);", args: [] });
      if (done) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const routes = (args) => wd("POST", `/session/${id}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        window.__QUORVANE_INTERNALS__.invoke("automation:upload_routes", arguments[0]).then(done, () => done(null));`,
      args: [args],
    });
    const routesBefore = await routes(refuseSealed ? { refuseSealed: true } : {});
    // The bytes are made before the timing and the CPU count start.
    await wd("POST", `/session/${id}/execute/sync`, { script: `window.__benchBytes = (${makeBytes})(${size}); return true;`, args: [] });
    const before = memory(host);
    // The host and its web processes (the pages' scripts and their side of the IPC).
    const processes = [host, ...childPids(host)];
    const cpuBefore = threadCpu(processes);
    const path = join(work, `bench-${label.replace(/\W+/g, "-")}.png`);
    const result = await wd("POST", `/session/${id}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        const host = window.__QUORVANE_INTERNALS__;
        const size = ${size};
        const bytes = window.__benchBytes;
        // save_export writes only where the window's save dialog answered;
        // this automated build answers it with the path (outside the timing).
        const times = [], crossing = [];
        // With split, the bytes are uploaded first and the call names the
        // upload (what a call with the Uint8Array does in one go), so the time
        // of the bytes crossing and that of the rest (checks, write, answer) show apart.
        const once = () => host.invoke("automation:answer_save_dialog", { path: arguments[0] })
          .then(() => host.saveDialog({}))
          .then(async (path) => {
            const start = performance.now();
            let args;
            if (${split}) {
              const id = await host.upload(bytes);
              crossing.push(performance.now() - start);
              args = (${shape})(path, host.uploaded(id));
            } else {
              args = (${shape})(path, bytes);
            }
            await host.invoke("save_export", args);
            times.push(performance.now() - start);
          });
        let chain = Promise.resolve();
        for (let i = 0; i < ${runs}; i++) chain = chain.then(once);
        chain.then(() => done({ times, crossing }), (e) => done({ error: String(e) }));`,
      args: [path],
    });
    const after = memory(host);
    const routesAfter = await routes({});
    let route = "a build without sealed files";
    if (routesAfter) {
      const sealed = routesAfter.sealed - routesBefore.sealed, posted = routesAfter.posted - routesBefore.posted;
      route = sealed || posted ? `uploads: ${sealed} as sealed files, ${posted} as posted parts` : "no upload";
    }
    const cpu = [];
    for (const [key, ms] of threadCpu(processes)) cpu.push([key, (ms - (cpuBefore.get(key) || 0)) / runs]);
    cpu.sort((a, b) => b[1] - a[1]);
    const written = statSync(path, { throwIfNoEntry: false });
    await wd("DELETE", `/session/${id}`).catch(() => {});
    rmSync(path, { force: true });
    if (result.error) return { label, error: result.error };
    if (!written || written.size !== size) return { label, error: `file holds ${written ? written.size : 0} bytes` };
    return { label, ms: median(result.times), times: result.times, crossing: result.crossing, before, after, cpu, route };
  } catch (e) {
    return { label, error: String(e.message || e) };
  } finally {
    driver.kill();
    await new Promise((r) => setTimeout(r, 300));
  }
}

const typed = `(n) => { const b = new Uint8Array(n); b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]); for (let i = 8; i < n; i++) b[i] = (i * 2654435761) >>> 24; return b; }`;
const numbers = `(n) => { const b = new Array(n); const sig = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]; for (let i = 0; i < n; i++) b[i] = i < 8 ? sig[i] : (i * 2654435761) >>> 24; return b; }`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The floor: the median of five writes to new files, kept until all are
// written (a shared disk makes single writes vary). The first write of a
// process is the slow one where fresh memory is dear (virtual machines), so
// the save is set against both.
const floorBytes = Buffer.alloc(size, 7);
const floorTimes = [];
for (let i = 0; i < 5; i++) {
  const t0 = performance.now();
  writeFileSync(join(work, `floor-${i}.png`), floorBytes);
  floorTimes.push(performance.now() - t0);
}
for (let i = 0; i < 5; i++) rmSync(join(work, `floor-${i}.png`));
const floorMs = median(floorTimes);

console.log(`save_export of ${size} bytes (100 MiB) from a page to disk`);
console.log(`  load average: ${loadavg().map((l) => l.toFixed(2)).join(", ")} on ${cpus().length} cores`);
console.log(`  floor: node writeFileSync of the same size: ${floorMs.toFixed(0)} ms (median of ${floorTimes.map((t) => t.toFixed(0)).join(", ")})`);
// The page API hands a call's first byte array over as a sealed file (GTK,
// where the web process's extension offers it) or as posted binary upload
// parts, and any further one as Base64 beside the JSON (the entry a
// string-only channel uses): an empty first array puts the export on the
// Base64 path.
const plain = `(path, bytes) => ({ path, bytes, language: "en" })`;
const second = `(path, bytes) => ({ first: new Uint8Array(0), path, bytes, language: "en" })`;
const ways = [
  ["Uint8Array (sealed file)", typed, plain, 5, true, false],
  ["Uint8Array (binary upload parts)", typed, plain, 5, true, true],
  ["Uint8Array as a second byte array (Base64 on the wire)", typed, second, 1, false, false],
  ["list of numbers (JSON on the wire)", numbers, plain, 1, false, false],
];
// QV_BENCH_WAYS=n measures only the first n ways.
const chosen = process.env.QV_BENCH_WAYS ? ways.slice(0, Number(process.env.QV_BENCH_WAYS)) : ways;
const results = new Map();  // "build|way" -> results of every round
// Each way is measured on every build in turn, the order of the builds
// turning each round, so that what a save leaves behind (dirty pages being
// written back) weighs on every build alike.
for (let round = 0; round < rounds; round++) {
  const order = builds.map((_, i) => builds[(i + round) % builds.length]);
  for (const [label, make, shape, runs, split, refuse] of chosen) {
    for (const build of order) {
      const r = await measure(join(build, "tests/host/quorvane-hosttest"), label, make, shape, runs, split, refuse);
      r.load = loadavg()[0];
      const key = `${build}|${label}`;
      if (!results.has(key)) results.set(key, []);
      results.get(key).push(r);
    }
  }
}
for (const build of builds) {
  console.log(`  build ${build}:`);
  for (const [label] of chosen) {
    const all = results.get(`${build}|${label}`);
    const good = all.filter((r) => !r.error);
    if (!good.length) {
      console.log(`    ${label}: failed: ${all.map((r) => r.error).join("; ")}`);
      continue;
    }
    const ms = median(good.map((r) => r.ms));
    const peak = median(good.map((r) => r.after.peak));
    const rise = median(good.map((r) => r.after.peak - r.before.peak));
    const each = good.map((r) => r.ms.toFixed(0)).join(", ");
    const loads = good.map((r) => r.load.toFixed(1)).join(", ");
    console.log(`    ${label} [${[...new Set(good.map((r) => r.route))].join(", ")}]: ${ms.toFixed(0)} ms (median of the rounds' medians ${each}; load ${loads}) ` +
      `(${(size / MiB / (ms / 1000)).toFixed(1)} MiB/s, ${(ms / floorMs).toFixed(1)}x the floor, ${(ms / floorTimes[0]).toFixed(1)}x node's first write); ` +
      `host peak memory ${peak.toFixed(0)} MiB (+${rise.toFixed(0)} MiB over the call)`);
    const crossing = good.flatMap((r) => r.crossing);
    if (crossing.length) {
      const rest = good.flatMap((r) => r.times.map((t, i) => t - r.crossing[i]));
      console.log(`      the bytes crossing to the host: ${median(crossing).toFixed(0)} ms; the call after them (take, checks, write, answer): ${median(rest).toFixed(0)} ms (medians)`);
    }
    // Where the time goes: the busiest threads' CPU per save, from the last
    // round. A thread busy for nearly the whole save sets its pace.
    const busiest = good[good.length - 1].cpu.filter(([, t]) => t >= 10).slice(0, 5);
    console.log(`      CPU per save: ${busiest.map(([key, t]) => `${key} ${t.toFixed(0)} ms`).join("; ")}`);
  }
}
rmSync(work, { recursive: true, force: true });
