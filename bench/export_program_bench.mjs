// The exports in the real program (GTK and WebKitGTK, driven by
// WebKitWebDriver), beside their renderers under node in the same run. For
// the 10,000-device lists (plain and long, their diagram in the preview box)
// and 25 full racks (the most one PNG holds), each export from the click to
// the bytes handed to save_export and to the saved file; the same renderer
// alone in the page (WebKit's script engine); the same bytes' crossing to
// the host and the write alone; and the export again with the preview box not
// laid out, which shows the preview's share. Prints figures; asserts nothing
// on time.
// Needs an automated build (-DQV_AUTOMATION=ON) and dist/ from the same build; run under Xvfb:
//   QV_BUILD_DIR=build/native xvfb-run -a -s "-screen 0 1366x768x24" node bench/export_program_bench.mjs
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import * as core from "../dist/core/index.js";
import { fmt, median, startProgram, until } from "./program_driver.mjs";
import { fullRacksWorkbook, largeWorkbook, plainWorkbook } from "./bench_workbooks.mjs";

const buildDir = resolve(process.env.QV_BUILD_DIR || "build/native");
const binary = join(buildDir, "src/quorvane-automation");
const RUNS = Number(process.env.RUNS || 3);
const port = 45000 + (process.pid % 1000);
const home = mkdtempSync(join(tmpdir(), "qv-bench-home-"));
const out = mkdtempSync(join(tmpdir(), "qv-bench-out-"));
const SETTINGS = { maxU: 42, perRow: 5, language: "zh-CN", descriptionMode: "inside", showRackStats: true, colors: { ...core.TYPE_COLORS }, customTypes: [] };
const RENDERERS = { xlsx: "generateExcelDiagram", docx: "generateWordDocument", png: "generatePngDiagram" };




async function nodeRenderer(bytes, format) {
  const data = await core.importInventory(bytes, SETTINGS);
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t = performance.now();
    await core[RENDERERS[format]](data, SETTINGS);
    times.push(performance.now() - t);
  }
  return median(times);
}

let program;
try {
  program = await startProgram({ binary, port, home, scriptMs: 900_000 });
  const { wd, id, run, runAsync } = program;
  await until(() => run(`return document.documentElement.dataset.ready === "true";`), "the main page");

  // The page API reads a call's argument names with Object.keys first thing:
  // the moment it is handed the save's bytes is noted there.
  await run(`
    const keys = Object.keys;
    Object.keys = function (o) {
      if (o && typeof o === "object" && o.bytes instanceof Uint8Array && typeof o.path === "string") window.qvHanded = { at: performance.now(), bytes: o.bytes.length };
      return keys(o);
    };
    return null;`);
  // The page's own renderers, found in its chunks by the core routine each calls.
  const chunks = readdirSync(resolve("dist/pages/assets")).filter((f) => f.endsWith(".js"));
  await runAsync(`
    const done = arguments[arguments.length - 1];
    (async () => {
      window.qvRender = {};
      for (const name of arguments[0]) {
        const text = await (await fetch("/assets/" + name)).text();
        if (!/generateExcelDiagram|generateWordDocument|generatePngDiagram|importInventory/.test(text) || /^(editor|preview|main)\\.js$/.test(name)) continue;
        const m = await import("/assets/" + name);
        for (const v of Object.values(m)) {
          if (typeof v !== "function") continue;
          const src = String(v);
          for (const routine of ["generateExcelDiagram", "generateWordDocument", "generatePngDiagram", "importInventory"])
            if (src.includes('"' + routine + '"') || src.includes("'" + routine + "'")) window.qvRender[routine] = v;
        }
      }
      done(Object.keys(window.qvRender));
    })().catch((e) => done(String(e)));`, [chunks]).then((found) => {
    if (!Array.isArray(found) || found.length < 4) throw new Error(`the page's renderers were not all found: ${found}`);
  });

  const lists = [
    ["plain 10,000-device list", await plainWorkbook(), ["xlsx", "docx"]],
    ["long 10,000-device list", await largeWorkbook(), ["xlsx", "docx"]],
    ["25 full racks (1,050 devices)", await fullRacksWorkbook(25), ["xlsx", "docx", "png"]],
  ];
  for (const [label, bytes, formats] of lists) {
    console.log(`${label}: ${(bytes.length / 1048576).toFixed(2)} MiB`);
    const name = `${label.replace(/\W+/g, "-")}.xlsx`;
    // From the empty box, so that the diagram drawn is the new one.
    await run(`document.getElementById("removeFile")?.click(); return null;`);
    await until(() => run(`return !document.getElementById("previewContent");`), "the empty box");
    await run(`
      const raw = atob(arguments[0]);
      const data = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
      window.qvBytes = data;
      const old = document.getElementById("previewContent");
      window.qvOld = old;
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], arguments[1]));
      const zone = document.getElementById("dropzone");
      for (const type of ["dragenter", "dragover", "drop"]) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      return null;`, [bytes.toString("base64"), name]);
    await until(() => run(`const c = document.getElementById("previewContent"); return !!c && c !== window.qvOld && c.style.transform.startsWith("scale") && document.querySelector(".file-name")?.textContent === arguments[0];`, [name]), "the import");
    await runAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(null), 300)));`);

    for (const format of formats) {
      const path = join(out, `bench.${format}`);
      // One export through the window: the dialog answered with `path`, the
      // button clicked, until the status says saved.
      const exportOnce = (hidden) =>
        runAsync(`
          const done = arguments[arguments.length - 1];
          const [format, path, hidden] = arguments;
          const host = window.__QUORVANE_INTERNALS__;
          const body = document.getElementById("previewBody");
          if (hidden) body.style.display = "none";
          // Hidden, the box is out of the layout before the click; the frames first.
          const frames2 = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100))));
          host.invoke("automation:answer_save_dialog", { path }).then(() => (hidden ? frames2() : null)).then(() => {
            window.qvHanded = null;
            const status = document.getElementById("statusContent");
            let frames = 0;
            let gap = 0;
            let last = performance.now();
            const tick = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; frames++; if (!finished) requestAnimationFrame(tick); };
            let finished = false;
            const started = performance.now();
            document.querySelector('.export-button[data-format="' + format + '"]').click();
            const handler = performance.now() - started;
            requestAnimationFrame(tick);
            const check = () => {
              const text = status.textContent;
              if (/保存成功|导出失败/.test(text) && !document.getElementById("language").disabled) {
                finished = true;
                observer.disconnect();
                body.style.display = "";
                const saved = performance.now() - started;
                if (!window.qvHanded) return done({ failed: text });
                const handed = window.qvHanded.at - started;
                // The window shows the saved status at its next frame.
                requestAnimationFrame(() => done({ handed, saved, drawn: performance.now() - started, handler, bytes: window.qvHanded.bytes, gap, frames }));
              }
            };
            const observer = new MutationObserver(check);
            observer.observe(document.getElementById("app"), { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["disabled"] });
          });`, [format, path, hidden]);
      const settle = () => runAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(null), 200)));`);
      const flows = [];
      let failure = null;
      // The first export of a format warms the page's renderer up; it is not counted.
      for (let i = 0; i <= RUNS && !failure; i++) {
        const r = await exportOnce(false);
        if (r.failed) failure = r.failed;
        else if (i > 0) flows.push(r);
        await settle();
      }
      if (failure) {
        console.log(`  export ${format}: refused: ${failure}`);
        continue;
      }
      const unlaid = [];
      for (let i = 0; i < RUNS; i++) {
        unlaid.push((await exportOnce(true)).handed);
        await settle();
      }
      // The renderer alone in the page, then the crossing and the write of
      // its bytes alone (the dialog answered first, as the host asks).
      const alone = await runAsync(`
        const done = arguments[arguments.length - 1];
        const [format, routine, settings, path, runs] = arguments;
        (async () => {
          const data = await window.qvRender.importInventory(window.qvBytes, settings);
          const render = window.qvRender[routine];
          const renders = [];
          const saves = [];
          let bytes = null;
          for (let i = 0; i < runs; i++) {
            const t = performance.now();
            bytes = await render(data, settings);
            renders.push(performance.now() - t);
          }
          const host = window.__QUORVANE_INTERNALS__;
          for (let i = 0; i < runs; i++) {
            await host.invoke("automation:answer_save_dialog", { path });
            await host.saveDialog({ defaultPath: "x." + format });
            const t = performance.now();
            await host.invoke("save_export", { path, bytes, language: "zh-CN" });
            saves.push(performance.now() - t);
          }
          const m = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
          return { render: m(renders), save: m(saves) };
        })().then(done, (e) => done({ failed: String(e) }));`, [format, RENDERERS[format], SETTINGS, path, RUNS]);
      if (alone.failed) throw new Error(`the renderer alone: ${alone.failed}`);
      // No canvas under node: the PNG renderer runs only in a page.
      const underNode = format === "png" ? null : await nodeRenderer(bytes, format);
      const m = (key) => median(flows.map((r) => r[key]));
      const size = statSync(path).size;
      console.log(
        `  export ${format} (${(size / 1048576).toFixed(2)} MiB): click → bytes handed to save_export ${fmt(m("handed"))}, → saved ${fmt(m("saved"))}, drawn ${fmt(m("drawn"))} ` +
          `(click handler ${fmt(m("handler"))}, longest frame gap ${fmt(m("gap"))})`,
      );
      const nodeText = underNode === null ? "renderer under node: none (no canvas)" : `renderer under node ${fmt(underNode)}`;
      const engine = underNode === null ? "" : ` (${(alone.render / underNode).toFixed(2)}× node)`;
      console.log(
        `    ${nodeText}; in the page ${fmt(alone.render)}${engine}; crossing + write alone ${fmt(alone.save)}; ` +
          `click → handed with the preview not laid out ${fmt(median(unlaid))}`,
      );
      const saved = underNode === null ? "" : `; saved and drawn / renderer under node ${(m("drawn") / underNode).toFixed(2)} (goal ≤ 2)`;
      console.log(`    ratios: handed / renderer in the page ${(m("handed") / alone.render).toFixed(2)} (goal ≤ 1.2)${saved}`);
    }
  }
  await wd("DELETE", `/session/${id}`).catch(() => {});
} finally {
  program?.close();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  rmSync(out, { recursive: true, force: true });
}
