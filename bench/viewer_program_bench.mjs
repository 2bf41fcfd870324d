// The diagram's road in the real program (GTK and WebKitGTK, driven by
// WebKitWebDriver), for a plain workbook (10,000 devices of one unit in 239
// racks) and a long one (10,000 devices with ~2.6 KB descriptions in 1,000
// racks): from the drop until the main window has drawn the fitted diagram;
// from the preview box's click until the enlarged preview has drawn it
// fitted; from a language switch until that preview has drawn it again; and
// the enlarged preview's switch to actual size until it is drawn. Each is set
// against the core's own steps under node in the same run (importInventory +
// renderDiagram for the drop, renderDiagram for the preview), and the
// preview's opening also against the window's own floor (its page ready,
// before any diagram). Prints figures; asserts nothing on time.
// Needs an automated build (-DQV_AUTOMATION=ON); run under Xvfb:
//   QV_BUILD_DIR=build/native xvfb-run -a -s "-screen 0 1366x768x24" node bench/viewer_program_bench.mjs
// QV_BINARY names another automated program to measure (an earlier build).
import crypto from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import * as core from "../dist/core/index.js";
import { fmt, median, startProgram, until as untilEvery } from "./program_driver.mjs";

const buildDir = resolve(process.env.QV_BUILD_DIR || "build/native");
const binary = process.env.QV_BINARY ? resolve(process.env.QV_BINARY) : join(buildDir, "src/quorvane-automation");
// More than one run a workbook has been seen to wait for ever on the redrawn
// preview after a language switch; RUNS=1 is what has been measured.
const RUNS = Number(process.env.RUNS || 1);
const port = 45000 + (process.pid % 1000);
const home = mkdtempSync(join(tmpdir(), "qv-bench-home-"));

const HEADERS = ["设备类型", "设备名称", "机柜名称", "开始U位", "结束U位", "型号", "序列号", "设备说明"];
// Polled often: a step of the bench waits on the page many times.
const until = (check, what, ms) => untilEvery(check, what, ms, 50);
const SETTINGS = { maxU: 42, perRow: 5, language: "zh-CN", descriptionMode: "inside", showRackStats: true, colors: {}, customTypes: [] };

// 42 one-unit devices a rack, short texts: 239 racks.
function plainRows() {
  return Array.from({ length: 10_000 }, (_, i) => {
    const u = String((i % 42) + 1);
    return ["服务器", `srv-${i + 1}`, `R${String(Math.floor(i / 42) + 1).padStart(4, "0")}`, u, u, `M-${i % 17}`, `SN${100000 + i}`, `说明 ${i}`];
  });
}

// Ten two-unit devices a rack with ~2.6 KB random descriptions: 1,000 racks.
function longRows() {
  return Array.from({ length: 10_000 }, (_, i) => {
    const u = (i % 10) * 4 + 1;
    return ["服务器", `dev-${i}`, `R${String(Math.floor(i / 10) + 1).padStart(4, "0")}`, String(u), String(u + 1), "R740", `SN${i}`, crypto.randomBytes(1950).toString("base64")];
  });
}




// In a page: sets \`window.qvDrawn\` to the wall-clock time of the frame after
// \`ready()\` first holds, checked on every frame and every few milliseconds
// from now on (a window the display does not show may draw no frames; a
// timer runs only once the page's work in hand is done).
const watch = (ready) => `
  window.qvDrawn = null;
  const ready = ${ready};
  const watch = (window.qvWatch = {});
  let seen = false;
  const mark = () => { if (window.qvWatch === watch && window.qvDrawn === null) window.qvDrawn = Date.now(); };
  const check = () => {
    if (seen || window.qvWatch !== watch) return;
    if (ready()) { seen = true; requestAnimationFrame(mark); setTimeout(mark, 20); }
  };
  const onFrame = () => { check(); if (!seen && window.qvWatch === watch) requestAnimationFrame(onFrame); };
  const onTimer = () => { check(); if (!seen && window.qvWatch === watch) setTimeout(onTimer, 10); };
  check();
  requestAnimationFrame(onFrame);
  setTimeout(onTimer, 10);
  return true;`;

let program;
try {
  program = await startProgram({ binary, port, home, scriptMs: 600_000 });
  const { wd, id, run } = program;
  const use = (handle) => wd("POST", `/session/${id}/window`, { handle });
  const handles = () => wd("GET", `/session/${id}/window/handles`);
  // Runs \`step\` from a timer in the page in use, so that the driver's script
  // returns before the work it starts; resolves with the wall-clock time it ran.
  // The driver now and then answers "Could not parse script result" for a
  // script that ran; an action is therefore keyed and sent at most once more.
  let acts = 0;
  const act = async (step) => {
    const key = ++acts;
    const send = () => run(`if (window.qvActKey !== ${key}) { window.qvActKey = ${key}; window.qvActAt = null; setTimeout(() => { window.qvActAt = Date.now(); ${step} }, 0); } return null;`);
    await send().catch(send);
    return until(() => run(`return window.qvActKey === ${key} && window.qvActAt;`), "the action");
  };
  await until(() => run(`return document.documentElement.dataset.ready === "true";`), "the main page");
  const mainHandle = await wd("GET", `/session/${id}/window`);
  console.log(`program: ${binary}`);

  for (const [label, rows] of [["plain", plainRows()], ["long", longRows()]]) {
    await use(mainHandle);
    const bytes = Buffer.from((await core.exportEditedWorkbook({ sourceSheetName: "设备列表", headers: HEADERS, rows }, SETTINGS)).buffer);
    // The core's own steps under node, on the same bytes, in this run.
    const cores = [];
    const renders = [];
    let racks = 0;
    for (let i = 0; i < RUNS + 1; i++) {
      const t0 = performance.now();
      const data = await core.importInventory(bytes, SETTINGS);
      const t1 = performance.now();
      core.renderDiagram(data, SETTINGS);
      const t2 = performance.now();
      racks = data.racks.length;
      if (i > 0) {
        cores.push(t2 - t0);
        renders.push(t2 - t1);
      }
    }
    const coreMs = median(cores);
    const renderMs = median(renders);
    console.log(`${label}: ${(bytes.length / 1048576).toFixed(2)} MiB, 10,000 devices, ${racks} racks; under node importInventory + renderDiagram ${fmt(coreMs)} (renderDiagram ${fmt(renderMs)})`);
    await run(`
      const raw = atob(arguments[0]);
      const data = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
      window.qvFile = data;
      return null;`, [bytes.toString("base64")]);

    const drops = [];
    for (let i = 0; i < RUNS; i++) {
      // Each drop starts from the empty box, as a first import does.
      await run(`document.getElementById("removeFile")?.click(); return null;`);
      await until(() => run(`return !document.getElementById("previewContent");`), "the empty box");
      await run(watch(`() => { const c = document.getElementById("previewContent"); return !!c && c.style.transform.startsWith("scale"); }`));
      await run(`
        window.qvDropAt = Date.now();
        const transfer = new DataTransfer();
        transfer.items.add(new File([window.qvFile], "list-" + arguments[0] + ".xlsx"));
        const zone = document.getElementById("dropzone");
        for (const type of ["dragenter", "dragover", "drop"]) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
        return null;`, [i]);
      const ms = await until(() => run(`return window.qvDrawn && window.qvDrawn - window.qvDropAt;`), "the fitted diagram");
      drops.push(ms);
    }
    const drop = median(drops);
    console.log(`  drop → fitted diagram drawn: median ${fmt(drop)} of ${drops.map(fmt).join(", ")}; ${(drop / coreMs).toFixed(1)}× the core`);

    // The enlarged preview: opened fitted, redrawn after a language switch, at actual size.
    const opens = [];
    const readies = [];
    const switches = [];
    const actuals = [];
    for (let i = 0; i < RUNS; i++) {
      await use(mainHandle);
      const before = await handles();
      // The window's floor: when its page says ready (loaded, its core started), before any diagram.
      await run(`window.qvReadyAt = null; window.__QUORVANE_INTERNALS__.listen("rack-preview-ready", () => { window.qvReadyAt ??= Date.now(); }).then((stop) => { window.qvStopReady = stop; }); return null;`);
      const clickAt = await act(`document.getElementById("previewViewport").click();`);
      const preview = await until(async () => (await handles()).find((h) => !before.includes(h)), "the preview window");
      await use(preview);
      // Watched from the page's first answer; a diagram already drawn then counts from that moment.
      await until(() => run(watch(`() => !!document.querySelector("#popupContent .rack-grid") && document.getElementById("popupContent").style.transform.startsWith("scale")`)), "the preview page");
      opens.push((await until(() => run(`return window.qvDrawn;`), "the enlarged diagram")) - clickAt);
      await use(mainHandle);
      readies.push((await until(() => run(`return window.qvReadyAt;`), "the preview's ready")) - clickAt);
      await run(`window.qvStopReady?.(); return null;`);
      await use(preview);

      // A language switch in the main window, until the preview has drawn its new markup.
      await use(mainHandle);
      const language = (await run(`return document.documentElement.lang;`)) === "en" ? "zh-CN" : "en";
      await use(preview);
      const sign = language === "en" ? "racks ·" : "个机柜 ·";
      await run(watch(`() => { const t = document.querySelector("#popupContent .preview-toolbar"); return !!t && t.textContent.includes(${JSON.stringify(sign)}) && document.getElementById("popupContent").style.transform.startsWith("scale"); }`));
      await use(mainHandle);
      const switchAt = await act(`
        const select = document.getElementById("language");
        select.value = ${JSON.stringify(language)};
        select.dispatchEvent(new Event("change", { bubbles: true }));`);
      await use(preview);
      switches.push((await until(() => run(`return window.qvDrawn;`), "the redrawn preview")) - switchAt);

      // Actual size: the click until the frame after the new scale with its label lines.
      await run(watch(`() => { const c = document.getElementById("popupContent"); return c.style.transform === "scale(1)" && c.getAttribute("data-labels") !== "skipped"; }`));
      const actualAt = await act(`document.getElementById("actualView").click();`);
      actuals.push((await until(() => run(`return window.qvDrawn;`), "actual size")) - actualAt);
      await wd("DELETE", `/session/${id}/window`);
      await use(mainHandle);
      await until(async () => (await handles()).length === 1, "the preview to close");
    }
    const open = median(opens);
    const change = median(switches);
    console.log(`  click → enlarged preview drawn fitted: median ${fmt(open)} of ${opens.map(fmt).join(", ")}; ${(open / renderMs).toFixed(1)}× renderDiagram`);
    console.log(`    of which click → its page ready, before any diagram (the window's floor): median ${fmt(median(readies))}; the diagram's share ${fmt(open - median(readies))}, ${((open - median(readies)) / renderMs).toFixed(1)}× renderDiagram`);
    console.log(`  language switch → enlarged preview redrawn: median ${fmt(change)} of ${switches.map(fmt).join(", ")}; ${(change / renderMs).toFixed(1)}× renderDiagram`);
    console.log(`  Actual size → drawn: median ${fmt(median(actuals))} of ${actuals.map(fmt).join(", ")}`);
  }
  await wd("DELETE", `/session/${id}`).catch(() => {});
} finally {
  program?.close();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
