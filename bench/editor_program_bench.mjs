// The editor's opening and apply round trip in the real program (GTK and
// WebKitGTK, driven by WebKitWebDriver), for a table of 10,000 rows × 8 and
// × 64 columns: the Edit click's handler, the time until the editor shows
// the table, and for each apply the editor's click until it shows the
// result, with the main window's longest stall meanwhile (its longest gap
// between two animation frames), where that time goes, and the table's
// crossing from the editor to the main window alone; beside them, the same
// table through the core's own steps under node in the same run (reading the
// table, the rebuild of an apply, the diagram of its inventory). Prints
// figures; asserts nothing on time.
// Needs an automated build (-DQV_AUTOMATION=ON); run under Xvfb:
//   QV_BUILD_DIR=build/native xvfb-run -a -s "-screen 0 1366x768x24" node bench/editor_program_bench.mjs
// QV_BINARY names another automated program to measure (an earlier build).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import * as core from "../dist/core/index.js";
import { fmt, median, startProgram, until } from "./program_driver.mjs";

const buildDir = resolve(process.env.QV_BUILD_DIR || "build/native");
const binary = process.env.QV_BINARY ? resolve(process.env.QV_BINARY) : join(buildDir, "src/quorvane-automation");
const RUNS = Number(process.env.RUNS || 3);
const port = 44000 + (process.pid % 1000);
const home = mkdtempSync(join(tmpdir(), "qv-bench-home-"));

const HEADERS8 = ["设备类型", "设备名称", "机柜名称", "开始U位", "结束U位", "型号", "序列号", "设备说明"];
const SETTINGS = { maxU: 42, perRow: 5, language: "zh-CN", descriptionMode: "inside", showRackStats: true, colors: {}, customTypes: [] };

function wide(n, columns) {
  const headers = HEADERS8.concat(Array.from({ length: columns - 8 }, (_, c) => `额外列 ${c + 1}`));
  const rows = Array.from({ length: n }, (_, i) => {
    const u = String((i % 42) + 1);
    const row = ["服务器", `srv-${i + 1}`, `R${String(Math.floor(i / 42) + 1).padStart(4, "0")}`, u, u, `M-${i % 17}`, `SN${100000 + i}`, `说明 ${i}`];
    return row.concat(Array.from({ length: columns - 8 }, (_, c) => `v${i}-${c}`));
  });
  return { sourceSheetName: "设备列表", headers, rows };
}



// The core's own steps for a table under node: what the windows add is the rest.
async function coreSteps(table, bytes) {
  const read = [];
  const rebuild = [];
  const draw = [];
  for (let i = 0; i < RUNS; i++) {
    let t = performance.now();
    await core.readEditorTable(bytes, "zh-CN");
    read.push(performance.now() - t);
    t = performance.now();
    const built = await core.exportEditedWorkbook(table, SETTINGS);
    rebuild.push(performance.now() - t);
    t = performance.now();
    core.renderDiagram(built.data, SETTINGS);
    draw.push(performance.now() - t);
  }
  return `core under node: readEditorTable median ${fmt(median(read))}; exportEditedWorkbook first ${fmt(rebuild[0])}, median ${fmt(median(rebuild))}; renderDiagram of its inventory median ${fmt(median(draw))}`;
}


let program;
try {
  program = await startProgram({ binary, port, home, scriptMs: 600_000 });
  const { wd, id, run, runAsync } = program;
  const use = (handle) => wd("POST", `/session/${id}/window`, { handle });
  const handles = () => wd("GET", `/session/${id}/window/handles`);
  await until(() => run(`return document.documentElement.dataset.ready === "true";`), "the main page");
  const mainHandle = await wd("GET", `/session/${id}/window`);
  const seen = new Set([mainHandle]);

  for (const columns of [8, 64]) {
    await use(mainHandle);
    const table = wide(10_000, columns);
    const bytes = Buffer.from((await core.exportEditedWorkbook(table, SETTINGS)).buffer);
    const name = `big-${columns}.xlsx`;
    await run(`
      const raw = atob(arguments[0]);
      const data = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], arguments[1]));
      const zone = document.getElementById("dropzone");
      for (const type of ["dragenter", "dragover", "drop"]) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      return null;`, [bytes.toString("base64"), name]);
    await until(() => run(`return document.querySelector(".file-name")?.textContent === arguments[0] && !!document.getElementById("editFile");`, [name]), "the import");
    // The main window's longest gap between two frames, from now on.
    await run(`
      window.qvGap = { last: performance.now(), max: 0 };
      const tick = () => { const now = performance.now(); window.qvGap.max = Math.max(window.qvGap.max, now - window.qvGap.last); window.qvGap.last = now; requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
      return null;`);
    // Where an apply's time goes: when it reaches the main window (its
    // payload parsed there), seen by a listener of the bench's own that is in
    // place before the editor's, so it runs first.
    await runAsync(`const done = arguments[0]; window.qvArrived = []; window.__QUORVANE_INTERNALS__.listen("rack-editor-apply", () => window.qvArrived.push(Date.now())).then(() => done(null));`);
    const t0 = Date.now();
    const click = await run(`const t = performance.now(); document.getElementById("editFile").click(); return performance.now() - t;`);
    const editor = await until(async () => (await handles()).find((h) => !seen.has(h)), "the editor window");
    seen.add(editor);
    await use(editor);
    // The moment the table is in the page and the next frame after it, noted
    // by the editor itself when the watch is in place before its init comes.
    await run(`
      window.qvShown = null;
      const note = () => { if (window.qvShown || !document.querySelector(".editor-grid")) return false; const at = Date.now(); window.qvShown = { at, frame: null }; requestAnimationFrame(() => setTimeout(() => (window.qvShown.frame = Date.now()), 0)); return true; };
      if (!note()) { const o = new MutationObserver(() => { if (note()) o.disconnect(); }); o.observe(document, { subtree: true, childList: true }); }
      return null;`);
    await until(() => run(`return !!document.querySelector(".editor-grid");`), "the editor's table");
    const polled = Date.now() - t0;
    const noted = await until(() => run(`return window.qvShown && window.qvShown.frame ? window.qvShown : null;`), "its frame");
    await use(mainHandle);
    const openStall = await run(`const g = window.qvGap.max; window.qvGap.max = 0; return g;`);
    console.log(`10,000 × ${columns}: Edit click handler ${click.toFixed(1)} ms; table in the editor's page after ${fmt(Math.min(polled, noted.at - t0))}, its first frame drawn after ${fmt(noted.frame - t0)}  goal 1.5 s; main window's longest frame gap ${fmt(openStall)}`);
    await runAsync(`const done = arguments[0]; window.qvProbes = []; window.__QUORVANE_INTERNALS__.listen("bench-probe", () => window.qvProbes.push(Date.now())).then(() => done(null));`);
    await use(editor);
    await runAsync(`const done = arguments[0]; window.qvResults = []; window.__QUORVANE_INTERNALS__.listen("rack-editor-result", () => window.qvResults.push(Date.now())).then(() => done(null));`);
    const trips = [];
    const stalls = [];
    const parts = [];
    for (let i = 0; i < RUNS; i++) {
      await use(editor);
      // From the click until the editor shows the result, timed in the editor.
      const trip = await runAsync(`
        const done = arguments[arguments.length - 1];
        const cell = document.querySelector('textarea[data-row="0"][data-column="1"]');
        cell.value = "renamed-" + arguments[0];
        cell.dispatchEvent(new Event("input", { bubbles: true }));
        const message = document.getElementById("editorMessage");
        const t = performance.now();
        window.qvClickAt = Date.now();
        const seen = () => /已更新主窗口机柜图|Main diagram updated/.test(document.getElementById("editorMessage")?.textContent ?? "");
        const observer = new MutationObserver(() => { if (seen()) { observer.disconnect(); done(performance.now() - t); } });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        document.getElementById("applySheet").click();`, [i]);
      trips.push(trip);
      const [clickAt, resultAt] = await run(`return [window.qvClickAt, window.qvResults.at(-1)];`);
      await use(mainHandle);
      const arrivedAt = await run(`return window.qvArrived.at(-1);`);
      parts.push([arrivedAt - clickAt, resultAt - arrivedAt, trip - (resultAt - clickAt)]);
      // Settled: the main window has drawn its new diagram before the next apply.
      await runAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(null), 200)));`);
      stalls.push(await run(`const g = window.qvGap.max; window.qvGap.max = 0; return g;`));
    }
    console.log(`  apply round trip (click → result shown in the editor)  first ${fmt(trips[0])}  median ${fmt(median(trips))}  min ${fmt(Math.min(...trips))}  max ${fmt(Math.max(...trips))}  goal ${columns > 8 ? "2 s" : "1.5 s"}`);
    // The table's crossing alone: the same payload under an event that only
    // the bench's listener in the main window takes.
    const crossings = [];
    for (let i = 0; i < RUNS; i++) {
      await use(editor);
      const sentAt = await runAsync(`
        const done = arguments[arguments.length - 1];
        const table = JSON.parse(arguments[0]);
        const start = Date.now();
        window.__QUORVANE_INTERNALS__.emit("bench-probe", { token: "x", table }).then(() => done(start));`, [JSON.stringify(wide(10_000, columns))]);
      await use(mainHandle);
      const at = await until(() => run(`return window.qvProbes.at(-1) ?? null;`), "the probe");
      await run(`window.qvProbes.length = 0; return null;`);
      crossings.push(at - sentAt);
    }
    console.log(`    the table's crossing alone (editor send → payload in a main-window listener) median ${fmt(median(crossings))}`);
    const part = (i) => fmt(median(parts.map((p) => p[i])));
    console.log(`    click → apply parsed in the main window ${part(0)}, → result in the editor (rebuild, answer) ${part(1)}, → shown ${part(2)}`);
    console.log(`  main window's longest frame gap per apply              median ${fmt(median(stalls))}  max ${fmt(Math.max(...stalls))}`);
    console.log(`  ${await coreSteps(table, bytes)}`);
  }
  await wd("DELETE", `/session/${id}`).catch(() => {});
} finally {
  program?.close();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
