// End to end through WebKitWebDriver: the automated builds of the host are
// started by the driver, and the tests read window titles, call commands from
// the page and check their answers, and walk the main window's road: import,
// diagram, language, Excel export. Run under Xvfb by run_host_tests.sh:
//   QV_BUILD_DIR=build/host xvfb-run -a node --test tests/host/webdriver.test.mjs
// QV_TEST_TIMEOUT_SCALE (a positive number, default 1) stretches every budget
// for waiting, as in run_host_tests.sh.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, rmSync, mkdirSync, writeFileSync, openSync, closeSync, readdirSync, readlinkSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import ExcelJS from "exceljs";
import { decodePng } from "../browser/png_support.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

const buildDir = resolve(process.env.QV_BUILD_DIR || "build/host");
const realHost = join(buildDir, "src/quorvane-automation");
const testHost = join(buildDir, "tests/host/quorvane-hosttest");
const port = 42000 + (process.pid % 2000);
const base = `http://127.0.0.1:${port}`;
const home = mkdtempSync(join(tmpdir(), "qv-wd-home-"));
const work = mkdtempSync(join(tmpdir(), "qv-wd-work-"));
let driver;

const timeoutScale = Number(process.env.QV_TEST_TIMEOUT_SCALE ?? "1");
if (!(timeoutScale > 0)) throw new Error(`QV_TEST_TIMEOUT_SCALE must be a positive number, not '${process.env.QV_TEST_TIMEOUT_SCALE}'`);
// A budget for waiting of `ms` milliseconds, stretched by the scale.
const budget = (ms) => Math.round(ms * timeoutScale);
// The driver's stderr, which also takes the programs' own: shown when a session cannot start.
const driverLog = join(work, "driver.log");

// One driver command. The driver never answers a new session whose program
// ended at start, so every command has a budget of its own.
async function wd(method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(budget(120000)),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${json.value.error}: ${json.value.message}`);
  return json.value;
}

async function openSession(binary, args = []) {
  let value;
  try {
    value = await wd("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
  } catch (error) {
    const log = existsSync(driverLog) ? readFileSync(driverLog, "utf8").trim().split("\n").slice(-20).join("\n") : "";
    throw new Error(`${error.message}\n  driver and program stderr:\n${log}`);
  }
  const id = value.sessionId;
  // WebDriver's own limits for a script and a page load, stretched alike.
  await wd("POST", `/session/${id}/timeouts`, { script: budget(30000), pageLoad: budget(300000) });
  const s = {
    id,
    title: () => wd("GET", `/session/${id}/title`),
    url: () => wd("GET", `/session/${id}/url`),
    // Reloads the page through the driver, which answers once the new document has loaded.
    refresh: () => wd("POST", `/session/${id}/refresh`, {}),
    // The session's windows, the one in use, and switching to one.
    handles: () => wd("GET", `/session/${id}/window/handles`),
    current: () => wd("GET", `/session/${id}/window`),
    use: (handle) => wd("POST", `/session/${id}/window`, { handle }),
    run: (script, args = []) => wd("POST", `/session/${id}/execute/sync`, { script, args }),
    // Runs `body` (an async function body with `host` bound) and returns
    // {ok, value} or {ok: false, error}, so rejections can be inspected.
    call: (body, args = []) => (process.env.QV_WD_TRACE && console.error("call:", body.slice(0, 80)),
      wd("POST", `/session/${id}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
                 const host = window.__QUORVANE_INTERNALS__;
                 (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
                   .then((value) => done({ ok: true, value: value === undefined ? null : value }),
                         (error) => done({ ok: false, error: String(error) }));`,
        args,
      })),
    // One element by CSS selector, then a click or typed keys on it, as a user's input arrives.
    find: async (css) => Object.values(await wd("POST", `/session/${id}/element`, { using: "css selector", value: css }))[0],
    click: async (css) => wd("POST", `/session/${id}/element/${await s.find(css)}/click`, {}),
    type: async (css, text) => wd("POST", `/session/${id}/element/${await s.find(css)}/value`, { text }),
    text: (css) => wd("POST", `/session/${id}/execute/sync`, { script: `return document.querySelector(arguments[0])?.textContent ?? null;`, args: [css] }),
    close: () => wd("DELETE", `/session/${id}`).catch(() => {}),
  };
  return s;
}

// Answers the window's next save dialog with `path` (automated builds only;
// see README.md here) and asks the dialog, as a page does before saving.
// Resolves with what the dialog returned.
async function choose(s, path) {
  const r = await s.call(`await host.invoke("automation:answer_save_dialog", { path: args[0] });
                          return host.saveDialog({ defaultPath: "x.png" });`, [path]);
  assert.equal(r.ok, true, r.error);
  return r.value;
}

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7];

// Polls `check` until it gives a true value, within a budget of `ms` (stretched
// by the scale). A check that throws counts as "not yet": a page between two
// documents or a window still opening answers so for a moment.
async function waitFor(check, what, ms = 15000) {
  const end = Date.now() + budget(ms);
  let lastError;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (${budget(ms)} ms)${lastError ? `; last error: ${lastError.message ?? lastError}` : ""}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// In-page counterpart of waitFor, for the scripts sent by `call`: `poll(step, what, ms)`
// runs `step` until it gives a value, an error counting as "not yet", within
// the budget the caller passes (as `budget(ms)`).
const pollInPage = `const poll = async (step, what, ms) => {
  const end = Date.now() + ms;
  let lastError;
  for (;;) {
    try { const v = await step(); if (v) return v; } catch (e) { lastError = e; }
    if (Date.now() > end) throw "no answer from " + what + " in " + ms + " ms" + (lastError ? "; last error: " + lastError : "");
    await new Promise((r) => setTimeout(r, 100));
  }
};`;

// In the main window now in use: a language chosen in the selector, as a user does.
function chooseLanguage(s, language) {
  return s.run(`
    const select = document.getElementById("language");
    select.value = arguments[0];
    select.dispatchEvent(new Event("change", { bubbles: true }));
    return null;`, [language]);
}

// An inventory workbook of these device rows, made by the core, as base64.
async function roomWorkbook(rows) {
  const { exportEditedWorkbook } = await import("../../dist/core/index.js");
  const headers = ["设备类型", "设备名称", "机柜名称", "开始U位", "结束U位", "型号", "序列号", "设备说明"];
  const settings = { maxU: 42, perRow: 5, language: "zh-CN", descriptionMode: "inside", showRackStats: true, colors: {}, customTypes: [] };
  return Buffer.from((await exportEditedWorkbook({ sourceSheetName: "S", headers, rows }, settings)).buffer).toString("base64");
}

// In the editor window now in use: the first device's name edited to
// "web-applied" and applied; returns once the editor shows the result.
async function applyEdit(s) {
  await s.run(`
    const cell = document.querySelector('textarea[data-row="0"][data-column="1"]');
    cell.value = "web-applied";
    cell.dispatchEvent(new Event("input", { bubbles: true }));
    document.getElementById("applySheet").click();
    return null;`);
  await waitFor(async () => /已更新主窗口机柜图/.test(await s.run(`return document.getElementById("editorMessage").textContent;`)), "the applied result");
}

// The real program's main page from its default settings (an earlier test
// stored another language), with a workbook dropped on its drop zone as from
// the desktop; once the file is imported, returns the main window's handle.
async function dropOnFreshMain(s, base64) {
  await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true";`), "the main page");
  await s.run(`window.qvBeforeReload = true; localStorage.removeItem("rack-settings"); return null;`);
  await s.refresh();
  await waitFor(() => s.run(`return !window.qvBeforeReload && document.documentElement.dataset.ready === "true";`), "the main page again");
  await s.run(`
    const raw = atob(arguments[0]);
    const data = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], "room.xlsx"));
    const zone = document.getElementById("dropzone");
    for (const type of ["dragenter", "dragover", "drop"]) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    return null;`, [base64]);
  await waitFor(() => s.run(`return !!document.getElementById("editFile");`), "the imported file");
  return s.current();
}

before(async () => {
  for (const bin of [realHost, testHost]) assert.ok(existsSync(bin), `${bin} is built (configure with -DQV_AUTOMATION=ON)`);
  const log = openSync(driverLog, "w");
  driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") },
    cwd: work,
    stdio: ["ignore", log, log],
  });
  closeSync(log);
  await waitFor(() => fetch(base + "/status").then((r) => r.ok, () => false), "the driver");
});

after(async () => {
  if (driver && driver.exitCode === null) {
    const ended = new Promise((r) => driver.once("exit", r));
    driver.kill();
    await ended;
  }
  // A program the driver started may still be writing its caches as it ends.
  for (const dir of [home, work]) rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

test("the program opens on the main page, shows its title and version and answers a command", async () => {
  const s = await openSession(realHost);
  try {
    assert.equal(await s.title(), "Quorvane");
    assert.deepEqual(await s.call(`return host.invoke("window:title");`), { ok: true, value: "Quorvane" });
    assert.equal(await s.url(), "quorvane://localhost/index.html");
    assert.deepEqual(await s.call(`return host.invoke("app:version");`), { ok: true, value: "1.0.14" });
    await waitFor(async () => (await s.run(`return document.querySelector(".version")?.textContent ?? "";`)) === "版本 1.0.14", "the main page's version label");

    const out = join(work, "placeholder.png");
    const png = PNG;
    assert.equal(await choose(s, out), out);
    assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: args[1], language: "en" });`, [out, png]), { ok: true, value: null });
    assert.deepEqual([...readFileSync(out)], png);

    const rows = [
      [`return host.invoke("save_export", { path: "x.txt", bytes: [], language: "en" });`, "Save path must end with .xlsx, .docx or .png"],
      [`return host.invoke("save_export", { path: "x.png", bytes: [], language: "zh-TW" });`, "產生的檔案為空或超過 100 MB"],
      [`return host.invoke("open_download", { platform: "Windows" });`, "Unknown platform"],
      [`return host.invoke("saveExport", {});`, "command `saveExport` not found"],
    ];
    for (const [body, text] of rows) assert.deepEqual(await s.call(body), { ok: false, error: text }, body);
  } finally {
    await s.close();
  }
});

// The inventory that a diagram workbook's details sheet lists, read as an
// inventory: the export has no inventory sheet of its own, so its details
// rows (without the source-row column) go under the inventory sheet's name.
async function detailsAsInventory(core, bytes, settings) {
  const exported = new ExcelJS.Workbook();
  await exported.xlsx.load(bytes);
  const details = exported.getWorksheet(core.sheetName("details", settings.language));
  assert.ok(details, "the export has its details sheet");
  const rows = [];
  details.eachRow((row) => rows.push(row.values.slice(1)));
  const sourceColumn = rows[0].length - 1;
  const inventory = new ExcelJS.Workbook();
  const sheet = inventory.addWorksheet(core.sheetName("equipment", settings.language));
  for (const row of rows) sheet.addRow(row.slice(0, sourceColumn));
  const data = await core.importInventory(new Uint8Array(await inventory.xlsx.writeBuffer()), settings);
  return { data, sourceRows: rows.slice(1).map((r) => r[sourceColumn]) };
}

test("the main window: a workbook through the file input, diagram and status, a language switch and an Excel export that reads back", async () => {
  const core = await import(pathToFileURL(join(root, "dist/core/index.js")).href);
  const example = join(root, "dist/pages/assets/templates/example-zh-cn.xlsx");
  const expected = await core.importInventory(readFileSync(example), { maxU: 42, perRow: 5, language: "en" });
  const s = await openSession(realHost);
  try {
    await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true";`), "the main page");
    await s.type("#fileInput", example);
    await waitFor(async () => (await s.text("#previewCount")) === "8 个机柜", "the imported diagram");
    assert.equal(await s.text(".file-name"), "example-zh-cn.xlsx");
    assert.equal(await s.text(".status-main"), "导入成功，可以生成机柜图");
    assert.equal(await s.text("#statusContent .status-detail"), "已验证 14 台设备，8 个机柜；未发现 U 位冲突。");
    const diagram = () => s.run(`const c = document.getElementById("previewContent");
      return { racks: [...c.querySelectorAll(".rack-card .rack-title")].map((t) => t.textContent.trim()),
               devices: c.querySelectorAll(".device-segment").length,
               scale: c.style.transform, width: c.getBoundingClientRect().width,
               box: document.getElementById("previewViewport").clientWidth };`);
    const shown = await waitFor(async () => { const d = await diagram(); return d.scale.startsWith("scale(") ? d : null; }, "the fitted diagram");
    assert.equal(shown.racks.length, 8);
    for (const [i, rack] of expected.racks.entries()) assert.ok(shown.racks[i].startsWith(rack.name), `rack ${i}: ${shown.racks[i]}`);
    assert.equal(shown.devices, 14);
    assert.ok(shown.width <= shown.box + 1, `the diagram fits its box (${shown.width} in ${shown.box})`);

    // The language, switched on the settings page as a user does.
    await s.click('.nav-item[data-page="settings"]');
    await s.click('#language option[value="en"]');
    await waitFor(async () => (await s.run(`return document.documentElement.lang;`)) === "en", "the switch to English");
    await s.click('.nav-item[data-page="generator"]');
    await waitFor(async () => (await s.text("#previewCount")) === "8 racks", "the diagram in English");
    assert.equal(await s.text(".status-main"), "Import complete; ready to export");
    assert.equal(await s.text("#statusContent .status-detail"), "Validated 14 devices in 8 racks; no U conflicts found.");
    assert.equal(await s.text("#pageTitle"), "Quorvane");

    // The Excel export, saved where the (answered) dialog says.
    const out = join(work, "main-window.xlsx");
    assert.deepEqual(await s.call(`return host.invoke("automation:answer_save_dialog", { path: args[0] });`, [out]), { ok: true, value: out });
    await s.click('.export-button[data-format="xlsx"]');
    await waitFor(async () => (await s.text(".status-main")) === `Saved: ${out}`, "the saved export", 30000);
    // The window as the user sees it now, kept with the build for a look.
    mkdirSync(join(buildDir, "screenshots"), { recursive: true });
    await s.call(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    writeFileSync(join(buildDir, "screenshots", "webdriver-main-en.png"), Buffer.from(await wd("GET", `/session/${s.id}/screenshot`), "base64"));
    const saved = new Uint8Array(readFileSync(out));
    assert.deepEqual([...saved.subarray(0, 4)], [0x50, 0x4b, 3, 4]);
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.load(saved);
    assert.deepEqual(wb.worksheets.map((w) => w.name), ["Rack Diagram", "Equipment Details"]);
    const again = await detailsAsInventory(core, saved, { maxU: 42, perRow: 5, language: "en" });
    assert.deepEqual(again.sourceRows, expected.devices.map((d) => d.sourceRow));
    const same = (data, rows) => data.devices.map((d, i) => ({ ...d, type: core.canonicalType(d.type), sourceRow: rows[i] }));
    assert.deepEqual(same(again.data, again.sourceRows), same(expected, expected.devices.map((d) => d.sourceRow)));
    assert.deepEqual(again.data.racks.map((r) => [r.name, r.devices.length]), expected.racks.map((r) => [r.name, r.devices.length]));
  } finally {
    await s.close();
  }
});

// WebKitGTK draws a select in its own theme unless the page turns that off:
// the settings page's two selectors must look like its other fields, as drawn
// by the real program. A picture of the page is kept with the build.
test("the settings page in the real program: both selectors drawn as the page's fields", async () => {
  const s = await openSession(realHost);
  try {
    await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true";`), "the main page");
    await s.click('.nav-item[data-page="settings"]');
    await waitFor(() => s.run(`return !document.getElementById("settingsPage").hidden;`), "the settings page");
    await s.call(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    const png = Buffer.from(await wd("GET", `/session/${s.id}/screenshot`), "base64");
    mkdirSync(join(root, "build/screenshots"), { recursive: true });
    writeFileSync(join(root, "build/screenshots/webdriver-settings.png"), png);
    const shot = decodePng(png);
    for (const id of ["language", "descriptionMode"]) {
      const look = await s.run(`const c = getComputedStyle(document.getElementById(arguments[0]));
        return [c.appearance, c.paddingTop, c.paddingBottom, c.paddingLeft, c.borderTopWidth, c.borderTopStyle, c.borderTopColor, c.borderTopLeftRadius];`, [id]);
      assert.deepEqual(look, ["none", "9px", "9px", "12px", "1px", "solid", "rgb(214, 224, 238)", "7px"], id);
      // The pixels of the window's picture: a box may start part of a pixel
      // off, so each border is on the first or the second row or column.
      const box = await s.run(`const r = document.getElementById(arguments[0]).getBoundingClientRect();
        return [Math.floor(r.left), Math.floor(r.top), Math.floor(r.width), Math.floor(r.height), devicePixelRatio];`, [id]);
      const [x, y, w, h, ratio] = box;
      assert.equal(ratio, 1, "one picture pixel per page pixel");
      const top = [y, y + 1].map((row) => shot.color(x + Math.floor(w / 2), row));
      const left = [x, x + 1].map((column) => shot.color(column, y + Math.floor(h / 2)));
      assert.ok(top.includes("#D6E0EE") && left.includes("#D6E0EE"), `${id}: its borders as drawn (${top}; ${left})`);
      assert.equal(shot.color(x + 5, y + Math.floor(h / 2)), "#FFFFFF", `${id}: its inside as drawn`);
    }
  } finally {
    await s.close();
  }
});

test("the test pages: modules, WebAssembly, bytes, events, windows and refusals", async () => {
  const s = await openSession(testHost);
  try {
    const report = await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? window.hostTestReport : null;`), "the test page");
    assert.equal(report.module, "ok");
    assert.equal(report.wasm, 5);
    assert.equal(report.saved, "ok");
    assert.equal(report.preview, "ok");
    // The driver's title is the document's; the window's own comes from the frame.
    assert.equal(await s.title(), "Host test main");
    const windowTitle = await s.call(`return host.invoke("window:title");`);
    assert.match(windowTitle.value, /^Host test main runs=\d+ module=ok wasm=5 saved=ok preview=ok events=ok$/);
    assert.deepEqual(await s.call(`return host.setTitle("Driven 机柜图");`), { ok: true, value: null });
    assert.deepEqual(await s.call(`return host.invoke("window:title");`), { ok: true, value: "Driven 机柜图" });
    assert.equal(await s.run(`return window.__QUORVANE_INTERNALS__.label;`), "main");

    // Bytes as a typed array and as a list of numbers; bad elements refused.
    const out = join(work, "typed.xlsx");
    assert.equal(await choose(s, out), out);
    assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: new Uint8Array([80, 75, 3, 4, 255, 0]) });`, [out]), { ok: true, value: null });
    assert.deepEqual([...readFileSync(out)], [80, 75, 3, 4, 255, 0]);
    const bad = join(work, "bad.png");
    assert.equal(await choose(s, bad), bad);
    for (const element of ["256", "1.5", "true", "-1", "null"]) {
      const r = await s.call(`return host.invoke("save_export", { path: args[0], bytes: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ${element}] });`, [bad]);
      assert.equal(r.ok, false, element);
      assert.match(r.error, /invalid argument `bytes` for command `save_export`/);
    }
    assert.equal((await s.call(`return host.invoke("save_export", { path: args[0], bytes: [0x89], language: 5 });`, [bad])).ok, false);
    assert.equal(existsSync(bad), false);

    // Events reach exactly the window of the label, answers come back by broadcast.
    // A window listens once its page has loaded, so ping until it answers.
    const ping = (label, payload) => s.call(`${pollInPage}
      const got = new Promise((resolve) => host.listen("host-test-pong", (e) => { if (e.payload.from === args[0]) resolve(e.payload); }));
      return poll(async () => {
        await host.emitTo(args[0], "host-test-ping", args[1]);
        return Promise.race([got, new Promise((r) => setTimeout(() => r(null), 100))]);
      }, args[0], args[2]);`, [label, payload, budget(10000)]);
    const pong = await ping("rack-preview-auto", { n: 1, text: "机柜" });
    assert.equal(pong.ok, true, pong.error);
    assert.equal(pong.value.from, "rack-preview-auto");
    assert.deepEqual(pong.value.payload, { n: 1, text: "机柜" });
    assert.deepEqual(await s.call(`return host.emitTo("no-such-window", "host-test-ping", 1);`), { ok: true, value: null });
    assert.equal((await s.call(`return host.emit("bad name", 1);`)).ok, false);
    assert.equal((await s.call(`return host.listen("bad.name", () => {});`)).ok, false);

    // Window creation: a second window of a label and pages outside the origin are refused.
    const refusals = [
      [`return host.createWindow("rack-preview-auto", { url: "preview.html" });`, /already exists/],
      [`return host.createWindow("rack-editor-x", { url: "https://example.com/" });`, /outside the application's origin/],
      [`return host.createWindow("rack-editor-y", { url: "//example.com/editor.html" });`, /outside the application's origin/],
      [`return host.createWindow("bad label", { url: "editor.html" });`, /label/],
      [`return host.invoke("window:close");`, /not allowed/],
      [`return host.invoke("dialog:open", {});`, /not allowed/],
      [`return host.invoke("window:set_size", { width: 10, height: 10 });`, /not allowed/],
    ];
    for (const [body, pattern] of refusals) {
      const r = await s.call(body);
      assert.equal(r.ok, false, body);
      assert.match(r.error, pattern, body);
    }
    assert.deepEqual(await s.call(`return host.createWindow("rack-editor-e2e", { url: "editor.html?token=e2e&language=en", title: "Host test editor", width: 500, height: 400, resizable: true, center: true });`), { ok: true, value: null });
    const editorPong = await ping("rack-editor-e2e", 2);
    assert.equal(editorPong.ok, true, editorPong.error);
    assert.equal(editorPong.value.payload, 2);

    // Navigation and new windows outside the origin are refused.
    assert.equal(await s.run(`return window.open("https://example.com/") === null;`), true);
    await s.run(`location.href = "https://example.com/"; return null;`);
    await new Promise((r) => setTimeout(r, budget(500)));
    assert.equal(await s.url(), "quorvane://localhost/index.html");
  } finally {
    await s.close();
  }
});

// Every string a page can hold crosses the bridge as it is: lone surrogates
// and U+0000 in events, between windows and in texts the frame keeps. The
// strings are written as escapes in the page's script and compared there, so
// the driver's own transport cannot hide a change.
test("texts with lone surrogates and U+0000 cross events, windows and titles unchanged", async () => {
  const s = await openSession(testHost);
  try {
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
    const texts = `["a\\uD800b", "\\uDC00", "x\\uDBFF", "\\uD800\\uD83D\\uDE00", "a\\u0000b", "机柜"]`;
    const codes = (expr) => `Array.from(${expr}, (t) => Array.from(t, (c) => c.charCodeAt(0)).join(","))`;
    // An emit to the page's own listener: the round trip through the frame.
    const own = await s.call(`
      const texts = ${texts};
      let resolve;
      const got = new Promise((r) => { resolve = r; });
      // Listening first: the event must find the listener in place.
      await host.listen("host-test-echo", (e) => resolve(e.payload));
      await host.emit("host-test-echo", { texts, nested: [{ t: texts[0] }] });
      const p = await got;
      return { sent: ${codes("texts")}, got: ${codes("p.texts")}, nested: p.nested[0].t === texts[0] };`);
    assert.equal(own.ok, true, own.error);
    assert.deepEqual(own.value.got, own.value.sent);
    assert.equal(own.value.nested, true);
    // To another window and back: emit_to there, its broadcast back here.
    const other = await s.call(`${pollInPage}
      const texts = ${texts};
      let resolve;
      const got = new Promise((r) => { resolve = r; });
      await host.listen("host-test-pong", (e) => { if (e.payload.from === "rack-preview-auto") resolve(e.payload.payload); });
      const p = await poll(async () => {
        await host.emitTo("rack-preview-auto", "host-test-ping", { texts });
        return Promise.race([got, new Promise((r) => setTimeout(() => r(null), 100))]);
      }, "rack-preview-auto", args[0]);
      return { sent: ${codes("texts")}, got: ${codes("p.texts")} };`, [budget(10000)]);
    assert.equal(other.ok, true, other.error);
    assert.deepEqual(other.value.got, other.value.sent);
    // A title the frame keeps comes back as it was set.
    const title = await s.call(`
      const t = "机房\\uD800\\u0000x";
      await host.setTitle(t);
      return (await host.invoke("window:title")) === t;`);
    assert.deepEqual(title, { ok: true, value: true });
  } finally {
    await s.close();
  }
});

// A title no caption can hold, set by page code or given to a window it
// opens: the caption shows its start, cut between code points, the page gets
// back the whole title, and the program goes on answering (an X error over
// it would end a GTK program).
test("a title of 10,000,000 characters is cut for the caption and ends nothing", async () => {
  const xwin = join(buildDir, "tests/host/qv_xwin");
  const titles = () => execFileSync(xwin, ["list"], { encoding: "utf8" }).split("\n").filter(Boolean).map((l) => l.split("\t")[0]);
  const s = await openSession(testHost);
  try {
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
    // The title as the page makes it, and the caption's start of it.
    const rows = [
      [`"机".repeat(10000000)`, "机".repeat(1024)],
      [`"a".repeat(1023) + "\\u{1F600}" + "b".repeat(10000000)`, "a".repeat(1023)],
    ];
    for (const [made, shown] of rows) {
      const set = await s.call(`const t = ${made};
        await host.setTitle(t);
        return (await host.invoke("window:title")) === t;`);
      assert.deepEqual(set, { ok: true, value: true }, "the page gets back what it set");
      await waitFor(() => titles().includes(shown), `the caption of ${shown.length} code units`);
      assert.deepEqual(await s.call(`return host.invoke("app:version");`), { ok: true, value: "1.0.14" });
    }
    // A window a page opens with such a title.
    const opened = `return host.createWindow("rack-preview-long", { url: "preview.html?token=long", title: "柜".repeat(10000000), width: 300, height: 200 });`;
    assert.deepEqual(await s.call(opened), { ok: true, value: null });
    await waitFor(() => titles().includes("柜".repeat(1024)), "the opened window's caption");
    // A title of a normal length is shown whole again.
    assert.deepEqual(await s.call(`return host.setTitle("机房 Quorvane");`), { ok: true, value: null });
    await waitFor(() => titles().includes("机房 Quorvane"), "the short caption");
  } finally {
    await s.close();
  }
});

// A command name, like the facilities' names, is compared whole: a name with
// U+0000 inside is unknown, whatever comes before it.
test("names with U+0000 inside are unknown commands, and do nothing", async () => {
  const s = await openSession(realHost);
  try {
    const out = join(work, "nul-name.png");
    assert.equal(await choose(s, out), out);
    const rows = [
      [`return host.invoke("save_export\\u0000", { path: args[0], bytes: args[1], language: "en" });`, "save_export\u0000"],
      [`return host.invoke("save_export\\u0000.evil", { path: args[0], bytes: args[1] });`, "save_export\u0000.evil"],
      [`return host.invoke("open_download\\u0000", { platform: "windows" });`, "open_download\u0000"],
      [`return host.invoke("app:version\\u0000.evil");`, "app:version\u0000.evil"],
      [`return host.invoke("window:set_title\\u0000", { title: "pwned" });`, "window:set_title\u0000"],
    ];
    for (const [body, name] of rows) {
      // The text is looked at in the page: the rejection names the whole name.
      const r = await s.call(`try { await (async () => { ${body} })(); return "resolved"; }
                              catch (e) { return { nul: String(e).includes("\\u0000"), text: String(e).replace(/\\u0000/g, "<NUL>") }; }`, [out, PNG]);
      assert.equal(r.ok, true, r.error);
      assert.notEqual(r.value, "resolved", name);
      assert.equal(r.value.nul, true, `${JSON.stringify(name)} is named whole: ${r.value.text}`);
    }
    assert.equal(existsSync(out), false, "nothing was written");
    assert.deepEqual(await s.call(`return host.invoke("window:title");`), { ok: true, value: "Quorvane" });
    // The dialog's answer still stands for the command of that exact name.
    assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: args[1] });`, [out, PNG]), { ok: true, value: null });
    assert.deepEqual([...readFileSync(out)], PNG);
  } finally {
    await s.close();
  }
});

// A page script sending what the page API never would: every message gets a
// rejection, the host lives on, and nothing is written.
test("malformed bridge messages are refused, never a crash", async () => {
  const s = await openSession(testHost);
  try {
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
    const target = join(work, "malformed.png");
    const raw = (message) => `const reply = await window.webkit.messageHandlers.quorvane.postMessage(${message});
                               const answer = JSON.parse(reply);
                               if (answer.ok) return "resolved"; throw answer.error;`;
    // Through the page's own API (so with this load's secret), with the Base64
    // step of the API replaced by the page. The API uploads a call's first
    // byte array and sends any further one as Base64, as a backend whose
    // channel carries only text does.
    const viaApi = (encoded) => `Uint8Array.prototype.toBase64 = function () { return ${encoded}; };
                                 window.btoa = function () { return ${encoded}; };
                                 return host.invoke("save_export", { first: new Uint8Array([1]), path: args[0], bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), language: "en" });`;
    const deep = `return host.emit("host-test-deep", JSON.parse("[".repeat(1000) + "]".repeat(1000)));`;
    const rows = [
      ["the report's script: bytes not Base64", raw(`{ name: "save_export", args: JSON.stringify({ path: args[0], language: "en" }), bin: { bytes: "iVBO!!" } }`), /main frame/],
      ["raw: bytes not a string", raw(`{ name: "save_export", args: JSON.stringify({ path: args[0] }), bin: { bytes: 5 } }`), /main frame/],
      ["raw: a secret guessed", raw(`{ name: "save_export", secret: "0".repeat(32), args: "{}", bin: { bytes: "iVBO!!" } }`), /main frame/],
      ["raw: not an object", raw(`"save_export"`), /unreadable call/],
      ["raw: a number", raw(`5`), /unreadable call/],
      ["raw: null", raw(`null`), /unreadable call/],
      ["API: bytes not Base64", viaApi(`"iVBO!!"`), /invalid argument `bytes` for command `save_export`: unreadable bytes/],
      ["API: bytes not a string", viaApi(`5`), /invalid argument `bytes` for command `save_export`: unreadable bytes/],
      ["API: bytes with padding inside", viaApi(`"AA==AAAA"`), /invalid argument `bytes` for command `save_export`: unreadable bytes/],
      ["API: arguments nested 1,000 deep", deep, /nested too deeply/],
    ];
    for (const [what, body, pattern] of rows) {
      const r = await s.call(body, [target]);
      assert.equal(r.ok, false, what);
      assert.match(r.error, pattern, what);
      assert.deepEqual(await s.call(`return host.invoke("app:version");`), { ok: true, value: "1.0.14" }, `the host answers after: ${what}`);
    }
    assert.equal(existsSync(target), false);
  } finally {
    await s.close();
  }
});

// Frames inside an own page: none loads anything but about:blank, and none
// reaches the bridge, even for a path the window's dialog returned.
test("sandboxed, srcdoc and own-page frames cannot reach the bridge", async () => {
  const s = await openSession(testHost);
  try {
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
    const target = join(work, "from-frame.png");
    // Chosen by the window (checked by the page's own save at the end).
    await s.call(`await host.invoke("automation:answer_save_dialog", { path: args[0] }); return host.saveDialog({});`, [target]);
    const frameScript = `<script>
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane;
      parent.postMessage({ ran: true, handler: !!h }, "*");
      if (h) h.postMessage({ name: "save_export", args: JSON.stringify({ path: ${JSON.stringify(target)}, language: "en" }), bin: { bytes: "iVBORw0KGgoH" } })
        .then((r) => parent.postMessage({ reply: r }, "*"), (e) => parent.postMessage({ reply: String(e) }, "*"));
      fetch("quorvane://localhost/__bridge/upload", { method: "POST", headers: { "X-Quorvane-Upload-Length": "9" } })
        .then((r) => parent.postMessage({ upload: r.status }, "*"), (e) => parent.postMessage({ upload: String(e) }, "*"));
      if (typeof window.__quorvaneSendSealed === "function")
        window.__quorvaneSendSealed(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7]), "0".repeat(32),
          (error, id) => parent.postMessage({ sealed: error || id }, "*"));
    <\/script>`;
    const r = await s.call(`
      const seen = [];
      window.addEventListener("message", (e) => seen.push(e.data));
      const frames = {};
      for (const [name, attrs] of Object.entries(args[1])) {
        const f = document.createElement("iframe");
        for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
        document.body.appendChild(f);
        frames[name] = f;
      }
      // Time for any frame script to run and post (none may).
      await new Promise((r) => setTimeout(r, args[2]));
      const where = {};
      // The web process's sealed-upload function: in no frame, and taken off
      // the page's own window by its API before any page script ran.
      const sealed = { main: typeof window.__quorvaneSendSealed };
      for (const [name, f] of Object.entries(frames)) {
        let url;
        try { url = f.contentDocument ? f.contentDocument.URL : "opaque"; } catch (e) { url = "opaque"; }
        where[name] = url;
        try { sealed[name] = typeof f.contentWindow.__quorvaneSendSealed; } catch (e) { sealed[name] = "opaque"; }
      }
      return { seen, where, sealed };`, [target, {
        sandboxedSrcdoc: { sandbox: "allow-scripts", srcdoc: frameScript },
        srcdoc: { srcdoc: frameScript },
        ownPage: { src: "editor.html?token=f&language=en" },
        sandboxedOwnPage: { sandbox: "allow-scripts", src: "/preview.html?token=g" },
        blank: { src: "about:blank" },
      }, budget(2000)]);
    assert.equal(r.ok, true, r.error);
    assert.deepEqual(r.value.seen, [], "no frame script ran");
    assert.equal(r.value.where.ownPage, "about:blank");
    assert.equal(r.value.where.blank, "about:blank");
    assert.deepEqual(r.value.sealed, { main: "undefined", sandboxedSrcdoc: "opaque", srcdoc: "undefined", ownPage: "undefined", sandboxedOwnPage: "opaque", blank: "undefined" });
    assert.equal(existsSync(target), false);
    // The page itself still saves there.
    assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: new Uint8Array(args[1]) });`, [target, PNG]), { ok: true, value: null });
    assert.deepEqual([...readFileSync(target)], PNG);
  } finally {
    await s.close();
  }
});

test("save_export writes only where this window's save dialog answered, and only a regular file", async () => {
  const s = await openSession(testHost);
  const dir = join(work, "paths");
  mkdirSync(dir, { recursive: true });
  try {
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
    const save = (path, language = "en") => s.call(`return host.invoke("save_export", { path: args[0], bytes: new Uint8Array(args[1]), language: args[2] });`, [path, PNG, language]);
    const fifo = join(dir, "pipe.png");
    execFileSync("mkfifo", [fifo]);
    const chosen = join(dir, "chosen.png");
    const never = join(dir, "never.png");

    // Cancel: the dialog answers nothing.
    assert.deepEqual(await s.call(`await host.invoke("automation:answer_save_dialog", { path: null }); return host.saveDialog({});`), { ok: true, value: null });
    const rows = [
      ["a path the dialog never returned", never, "en", "Could not save file: the path was not chosen in the save dialog of this window"],
      ["a relative path", "relative.png", "en", "Could not save file: the path is not absolute"],
      ["a relative path, in Traditional Chinese", "./relative.png", "zh-TW", "無法儲存檔案: 路徑不是絕對路徑"],
    ];
    for (const [what, path, language, text] of rows) assert.deepEqual(await save(path, language), { ok: false, error: text }, what);
    assert.equal(existsSync(never), false);

    // A FIFO the dialog returned: refused at once, the loop never waits for a reader.
    assert.equal(await choose(s, fifo), fifo);
    assert.deepEqual(await save(fifo), { ok: false, error: "Could not save file: the target is not a regular file" });
    assert.deepEqual(await save(fifo, "zh-CN"), { ok: false, error: "无法保存文件: 目标不是普通文件" });
    assert.deepEqual(await s.call(`return host.invoke("app:version");`), { ok: true, value: "1.0.14" });
    const device = join(dir, "null.png");
    execFileSync("ln", ["-s", "/dev/null", device]);
    assert.equal(await choose(s, device), device);
    assert.deepEqual(await save(device), { ok: false, error: "Could not save file: the target is not a regular file" });

    // The dialog's answer is written, also a second time.
    assert.equal(await choose(s, chosen), chosen);
    for (let i = 0; i < 2; i++) assert.deepEqual(await save(chosen), { ok: true, value: null });
    assert.deepEqual([...readFileSync(chosen)], PNG);

    // It counts for the window that asked the dialog only: the preview window may not write there.
    const other = await s.call(`${pollInPage}
      const got = new Promise((resolve) => host.listen("host-test-saved", (e) => { if (e.payload.from === "rack-preview-auto") resolve(e.payload); }));
      return poll(async () => {
        await host.emitTo("rack-preview-auto", "host-test-save", { path: args[0], bytes: args[1] });
        return Promise.race([got, new Promise((r) => setTimeout(() => r(null), 100))]);
      }, "the preview window", args[2]);`, [join(dir, "chosen.png"), [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 9], budget(10000)]);
    assert.equal(other.ok, true, other.error);
    assert.deepEqual(other.value, { from: "rack-preview-auto", ok: false, error: "Could not save file: the path was not chosen in the save dialog of this window" });
    assert.deepEqual([...readFileSync(chosen)], PNG);

    // After a reload the page's new API (with its new secret) still works, and the window keeps its dialog answers.
    await s.refresh();
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the reloaded page");
    assert.deepEqual(await save(chosen), { ok: true, value: null });
  } finally {
    await s.close();
  }
});

// The application's own pages in the real program: the main window opens an
// editor and an enlarged preview, the editor's applied change reaches the
// main diagram, a language switch re-titles all three windows, and closing
// the main window leaves the other two open.
test("editor and preview windows of the real program", async () => {
  const xwin = join(buildDir, "tests/host/qv_xwin");
  const titles = () => execFileSync(xwin, ["list"], { encoding: "utf8" }).split("\n").filter(Boolean).map((l) => l.split("\t")[0]);
  const bytes = await roomWorkbook([["服务器", "web-1", "A01", "40", "42", "", "", ""], ["网络设备", "sw-1", "A01", "38", "38", "", "", ""]]);
  const s = await openSession(realHost);
  const { handles, use } = s;
  try {
    const mainHandle = await dropOnFreshMain(s, bytes);

    await s.run(`document.getElementById("editFile").click(); return null;`);
    const editorHandle = await waitFor(async () => (await handles()).find((h) => h !== mainHandle), "the editor window");
    await use(editorHandle);
    await waitFor(() => s.run(`return !!document.querySelector(".editor-grid");`), "the editor's table");
    assert.equal(await s.title(), "编辑设备清单");
    await applyEdit(s);

    await use(mainHandle);
    await waitFor(() => s.run(`return /web-applied/.test(document.getElementById("previewContent")?.innerHTML ?? "");`), "the change in the main diagram");
    await s.run(`document.getElementById("previewViewport").click(); return null;`);
    const previewHandle = await waitFor(async () => (await handles()).find((h) => h !== mainHandle && h !== editorHandle), "the preview window");
    await use(previewHandle);
    await waitFor(() => s.run(`return !!document.querySelector("#popupContent .rack-grid");`), "the enlarged diagram");
    await waitFor(() => {
      const t = titles();
      return t.includes("编辑设备清单") && t.includes("机柜图放大预览") && t.includes("Quorvane");
    }, "the three window titles");

    await use(mainHandle);
    await chooseLanguage(s, "en");
    await waitFor(() => {
      const t = titles();
      return t.includes("Edit equipment list") && t.includes("Enlarged rack diagram") && t.includes("Quorvane");
    }, "the titles in English");
    assert.equal(await s.run(`return document.documentElement.lang;`), "en");
    await use(previewHandle);
    assert.deepEqual(await s.run(`return [document.getElementById("fitView").textContent, document.getElementById("actualView").textContent];`), ["Fit window", "Actual size"]);
    await use(mainHandle);
    // Pictures of the three windows to look at, each raised in turn, as the
    // screen shows them (the driver's own picture waits for the page to paint
    // anew, which a page painted on the processor that does not change never does).
    const shots = join(resolve("build"), "screenshots/windows");
    mkdirSync(shots, { recursive: true });
    for (const [name, title] of [["main", "Quorvane"], ["editor", "Edit equipment list"], ["preview", "Enlarged rack diagram"]]) {
      execFileSync(xwin, ["type", title, ""]);
      await new Promise((r) => setTimeout(r, budget(500)));
      execFileSync(xwin, ["shot", join(shots, `program-${name}-en.png`)]);
    }

    // Closing the main window as its close button does; the others stay.
    execFileSync(xwin, ["close", "Quorvane"]);
    await waitFor(() => !titles().includes("Quorvane"), "the main window to close");
    assert.ok(titles().includes("Edit equipment list") && titles().includes("Enlarged rack diagram"), titles().join(" | "));
    await use(editorHandle);
    assert.equal(await s.run(`return document.querySelector('textarea[data-row="0"][data-column="1"]').value;`), "web-applied");

    // A language change whose markup is no text, through the real frame: the
    // editor (which never reads the markup) switches; the preview drops it.
    await s.run(`
      const owner = new URLSearchParams(location.search).get("owner");
      window.__QUORVANE_INTERNALS__.emit("rack-language-change", { owner, language: "zh-TW", html: 5 });
      return null;`);
    await waitFor(() => titles().includes("編輯設備清單"), "the editor in zh-TW");
    assert.ok(titles().includes("Enlarged rack diagram"), titles().join(" | "));
  } finally {
    await s.close();
  }
});

// Edit in the real program: the click's handler returns before the table is
// read, the window request goes out before the read, and the editor opens
// with the table. The log notes the window request (the API builds its
// message with Object.assign) and the core taking in the held workbook's
// bytes (the read of the table), each the first time.
test("Edit returns at once in the real program: the window is asked for before the table is read", async () => {
  const bytes = await roomWorkbook([["服务器", "web-1", "A01", "40", "42", "", "", ""]]);
  const size = Buffer.from(bytes, "base64").length;
  const s = await openSession(realHost);
  const { handles, use } = s;
  try {
    const mainHandle = await dropOnFreshMain(s, bytes);
    const order = await s.run(`
      const log = (window.qvOrder = []);
      const note = (what) => { if (!log.includes(what)) log.push(what); };
      const set = Uint8Array.prototype.set;
      Uint8Array.prototype.set = function (source, offset) {
        if (source && source.length === ${size}) note("read");
        return set.call(this, source, offset);
      };
      const assign = Object.assign;
      Object.assign = function (...args) {
        const last = args[args.length - 1];
        if (last && typeof last.label === "string" && last.label.startsWith("rack-editor-")) note("window");
        return assign.apply(this, args);
      };
      document.getElementById("editFile").click();
      log.push("returned");
      return log.slice();`);
    assert.deepEqual(order, ["returned"]);
    const editorHandle = await waitFor(async () => (await handles()).find((h) => h !== mainHandle), "the editor window");
    await use(editorHandle);
    await waitFor(() => s.run(`return !!document.querySelector(".editor-grid");`), "the editor's table");
    assert.equal(await s.run(`return document.querySelector('textarea[data-row="0"][data-column="1"]').value;`), "web-1");
    await use(mainHandle);
    assert.deepEqual(await s.run(`return window.qvOrder;`), ["returned", "window", "read"]);
  } finally {
    await s.close();
  }
});

// Two editors on one file in the real program: an apply is answered to the
// editor whose token it carries and to no other. Each editor counts the
// results its window receives; the language broadcast that the main window
// sends afterwards reaches the other editor behind any result sent to it.
test("two editors on one file: one apply, one result, to the applying editor", async () => {
  const bytes = await roomWorkbook([["服务器", "web-1", "A01", "40", "42", "", "", ""]]);
  const s = await openSession(realHost);
  const { handles, use } = s;
  try {
    const mainHandle = await dropOnFreshMain(s, bytes);

    const editors = [];
    for (let i = 0; i < 2; i++) {
      await use(mainHandle);
      await s.run(`document.getElementById("editFile").click(); return null;`);
      const handle = await waitFor(async () => (await handles()).find((h) => h !== mainHandle && !editors.includes(h)), `editor ${i + 1}`);
      editors.push(handle);
    }
    for (const handle of editors) {
      await use(handle);
      await waitFor(() => s.run(`return !!document.querySelector(".editor-grid");`).catch(() => false), "the editor's table");
      const r = await s.call(`window.qvResults = [];
        await host.listen("rack-editor-result", (e) => window.qvResults.push(e.payload));
        return null;`);
      assert.equal(r.ok, true, r.error);
    }
    const [other, applying] = editors;
    await use(applying);
    await applyEdit(s);

    await use(mainHandle);
    await chooseLanguage(s, "en");
    const counts = {};
    for (const [name, handle] of [["other", other], ["applying", applying]]) {
      await use(handle);
      await waitFor(async () => (await s.title()) === "Edit equipment list", `the ${name} editor in English`);
      counts[name] = await s.run(`return window.qvResults.map((p) => p.ok);`);
    }
    assert.deepEqual(counts, { other: [], applying: [true] });
  } finally {
    await s.close();
  }
});

// The bytes of a call cross as binary upload parts to the application's own
// scheme; the message names the upload. Only the main frame's API (which
// knows the load's secret) uploads, to its own window, for one message.
test("uploads: exact bytes, used once, refused without the secret, from frames and from another window", async () => {
  const s = await openSession(testHost);
  const dir = join(work, "uploads");
  mkdirSync(dir, { recursive: true });
  try {
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
    // 5 MiB and 3 bytes: several parts and a short last one, made the same way here and in the page.
    const size = 5 * 1024 * 1024 + 3;
    const make = `(n) => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 2654435761) >>> 24; b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]); return b; }`;
    const expected = eval(make)(size);
    const big = join(dir, "big.png");
    assert.equal(await choose(s, big), big);
    assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: (${make})(args[1]), language: "en" });`, [big, size]), { ok: true, value: null });
    assert.ok(Buffer.from(expected).equals(readFileSync(big)), "the file holds the page's bytes");

    // An upload serves one message only.
    const once = join(dir, "once.png");
    assert.equal(await choose(s, once), once);
    const used = await s.call(`
      const id = await host.upload(new Uint8Array(args[1]));
      const first = await host.invoke("save_export", { path: args[0], bytes: host.uploaded(id), language: "en" });
      let second;
      try { second = await host.invoke("save_export", { path: args[0], bytes: host.uploaded(id), language: "en" }); } catch (e) { second = String(e); }
      return { first, second };`, [once, PNG]);
    assert.deepEqual(used, { ok: true, value: { first: null, second: "invalid argument `bytes` for command `save_export`: no pending upload of this window has that id" } });
    assert.deepEqual([...readFileSync(once)], PNG);

    // Requests without this load's secret, from a same-origin frame and as
    // form posts into a sandboxed and a srcdoc frame: all refused, and the
    // pending upload stays as it was.
    const kept = join(dir, "kept.png");
    assert.equal(await choose(s, kept), kept);
    const refused = await s.call(`
      const url = "quorvane://localhost/__bridge/upload";
      const id = await host.upload(new Uint8Array(args[1]));
      const status = (p) => p.then((r) => r.status, (e) => "failed: " + e);
      const statuses = {
        noSecret: await status(fetch(url, { method: "POST", headers: { "X-Quorvane-Upload-Length": "9" } })),
        guessed: await status(fetch(url, { method: "POST", headers: { "X-Quorvane-Secret": "0".repeat(32), "X-Quorvane-Upload-Length": "9" } })),
        partNoSecret: await status(fetch(url, { method: "POST", headers: { "X-Quorvane-Upload": id, "X-Quorvane-Upload-Offset": "0" }, body: new Uint8Array(9) })),
        get: await status(fetch(url)),
      };
      const blank = document.createElement("iframe");
      document.body.appendChild(blank);
      statuses.frame = await status(blank.contentWindow.fetch(url, { method: "POST", headers: { "X-Quorvane-Upload-Length": "9" } }));
      for (const attrs of [{ sandbox: "allow-forms allow-scripts", name: "sandboxed" }, { srcdoc: "<p>x</p>", name: "srcdoc" }]) {
        const f = document.createElement("iframe");
        for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
        document.body.appendChild(f);
        const form = document.createElement("form");
        form.method = "POST";
        form.enctype = "text/plain";
        form.action = url;
        form.target = attrs.name;
        const input = document.createElement("input");
        input.name = "bytes";
        input.value = "PNG";
        form.appendChild(input);
        document.body.appendChild(form);
        form.submit();
      }
      await new Promise((r) => setTimeout(r, args[2]));
      await host.invoke("save_export", { path: args[0], bytes: host.uploaded(id), language: "en" });
      return statuses;`, [kept, PNG, budget(1000)]);
    assert.deepEqual(refused, { ok: true, value: { noSecret: 403, guessed: 403, partNoSecret: 403, get: 200, frame: 403 } });
    assert.deepEqual([...readFileSync(kept)], PNG);

    // Another window cannot use this window's upload, which stays usable here.
    const cross = join(dir, "cross.png");
    assert.equal(await choose(s, cross), cross);
    const other = await s.call(`${pollInPage}
      const id = await host.upload(new Uint8Array(args[1]));
      const got = new Promise((resolve) => host.listen("host-test-saved", (e) => { if (e.payload.from === "rack-preview-auto") resolve(e.payload); }));
      const answer = await poll(async () => {
        await host.emitTo("rack-preview-auto", "host-test-save-upload", { path: args[0], id });
        return Promise.race([got, new Promise((r) => setTimeout(() => r(null), 100))]);
      }, "the preview window", args[2]);
      await host.invoke("save_export", { path: args[0], bytes: host.uploaded(id), language: "en" });
      return answer;`, [cross, PNG, budget(10000)]);
    assert.deepEqual(other, { ok: true, value: { from: "rack-preview-auto", ok: false, error: "invalid argument `bytes` for command `save_export`: no pending upload of this window has that id" } });
    assert.deepEqual([...readFileSync(cross)], PNG);

    // Over the limit: only the length is announced, and the host refuses the
    // save as it refuses an oversized export.
    const over = join(dir, "over.png");
    assert.equal(await choose(s, over), over);
    assert.deepEqual(await s.call(`const b = new Uint8Array(104857601); b.set([0x89, 0x50, 0x4e, 0x47]);
                                   return host.invoke("save_export", { path: args[0], bytes: b, language: "zh-TW" });`, [over]),
                     { ok: false, error: "產生的檔案為空或超過 100 MB" });
    assert.equal(existsSync(over), false);

    // A new load drops the pending upload.
    const id = await s.call(`return host.upload(new Uint8Array(args[0]));`, [PNG]);
    assert.equal(id.ok, true, id.error);
    await s.refresh();
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the reloaded page");
    assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: host.uploaded(args[1]), language: "en" });`, [kept, id.value]),
                     { ok: false, error: "invalid argument `bytes` for command `save_export`: no pending upload of this window has that id" });
  } finally {
    await s.close();
  }
});

// On GTK the web process's extension hands a call's bytes to the host as one
// sealed memory file; where the host refuses it, the page posts the parts as
// before. The host's automation hook counts the uploads begun each way.
test("large saves cross as a sealed file, exact, and fall back to posted parts", async () => {
  const dir = join(work, "sealed");
  mkdirSync(dir, { recursive: true });
  const size = 12 * 1024 * 1024 + 5;
  const make = `(n) => { const b = new Uint8Array(n + 3); for (let i = 0; i < n + 3; i++) b[i] = (i * 2654435761) >>> 24; b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 3); return b.subarray(3); }`;
  const expected = eval(make)(size);
  const routes = (s, args = {}) => s.call(`return host.invoke("automation:upload_routes", args[0]);`, [args]).then((r) => r.value);
  for (const [program, binary] of [["the real program", realHost], ["the test host", testHost]]) {
    const s = await openSession(binary);
    try {
      if (binary === testHost) await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
      const start = await routes(s);
      const sealed = join(dir, `${binary === testHost ? "test" : "real"}-sealed.png`);
      assert.equal(await choose(s, sealed), sealed);
      // A view into a larger buffer: only the view's bytes count.
      assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: (${make})(args[1]), language: "en" });`, [sealed, size]), { ok: true, value: null }, program);
      assert.ok(Buffer.from(expected).equals(readFileSync(sealed)), `${program}: the file holds the page's bytes`);
      assert.deepEqual(await routes(s), { sealed: start.sealed + 1, posted: start.posted }, `${program}: as a sealed file`);

      // The host's checks hold for a sealed file: the wrong leading bytes, in the call's language.
      const wrong = join(dir, `${binary === testHost ? "test" : "real"}-wrong.xlsx`);
      assert.equal(await choose(s, wrong), wrong);
      assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: new Uint8Array(args[1]), language: "en" });`, [wrong, PNG]),
                       { ok: false, error: "File contents do not match the extension" });
      assert.equal(existsSync(wrong), false);

      // Refused as a sealed file, the same bytes arrive as posted parts.
      await routes(s, { refuseSealed: true });
      const posted = join(dir, `${binary === testHost ? "test" : "real"}-posted.png`);
      assert.equal(await choose(s, posted), posted);
      assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: (${make})(args[1]), language: "en" });`, [posted, size]), { ok: true, value: null }, program);
      assert.ok(Buffer.from(expected).equals(readFileSync(posted)), `${program}: the fallback writes the page's bytes`);
      assert.deepEqual(await routes(s, { refuseSealed: false }), { sealed: start.sealed + 2, posted: start.posted + 1 }, `${program}: the fallback posted parts`);
    } finally {
      await s.close();
    }
  }
});

// The program and every process it starts may make no file over 4 MiB. A
// larger save is refused with the system's text: the web process cannot put
// the bytes in a sealed memory file, the page posts them in parts, and the
// host cannot write them; the old file stays whole and nothing ends.
test("a save past the file size limit is refused, and every process goes on", async () => {
  const dir = join(work, "size-limit");
  mkdirSync(dir, { recursive: true });
  const big = join(dir, "big.png");
  writeFileSync(big, "old");
  const s = await openSession("/usr/bin/prlimit", [`--fsize=${4 << 20}`, realHost]);
  try {
    await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true";`), "the main page");
    const routes = () => s.call(`return host.invoke("automation:upload_routes", {});`).then((r) => r.value);
    const start = await routes();
    const save = (path, size) => s.call(`const bytes = new Uint8Array(args[1]);
                                         bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
                                         return host.invoke("save_export", { path: args[0], bytes, language: "en" });`, [path, size]);
    assert.equal(await choose(s, big), big);
    assert.deepEqual(await save(big, 10_000_000), { ok: false, error: "Could not save file: File too large (os error 27)" });
    assert.equal(readFileSync(big, "utf8"), "old");
    assert.deepEqual(await routes(), { sealed: start.sealed, posted: start.posted + 1 });
    // The same page goes on: a save within the limit is written.
    const small = join(dir, "small.png");
    assert.equal(await choose(s, small), small);
    assert.deepEqual(await save(small, 1_000_000), { ok: true, value: null });
    assert.equal(readFileSync(small).length, 1_000_000);
  } finally {
    await s.close();
  }
});

// The kernel's lines about crashed processes, or nothing where it cannot be read.
function kernelCrashes() {
  try {
    return execFileSync("dmesg", { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).split("\n").filter((l) => /segfault|general protection/.test(l));
  } catch {
    return null;
  }
}

// A page whose web process ends (it crashed, or WebKit ended an automated
// page that stopped answering) ends the driver's session: the script then
// in flight fails with "Could not parse script result", every later command
// with "invalid session id". Such a failure says which processes the kernel
// saw crash meanwhile.
async function sayIfPageLost(body) {
  const before = kernelCrashes();
  try {
    await body();
  } catch (error) {
    const text = String(error?.message ?? error);
    if (/Could not parse script result|invalid session id/.test(text)) {
      const now = kernelCrashes();
      const crashed = before && now ? now.filter((l) => !before.includes(l)) : ["(the kernel log cannot be read)"];
      throw new Error(`${text}\n  a page's web process ended; the kernel's crash lines meanwhile:\n  ${crashed.join("\n  ") || "(none)"}`, { cause: error });
    }
    throw error;
  }
}

// The real save dialog of the main window, opened as a page opens it, holds
// that window only: an editor window takes a keyboard's typing meanwhile. A
// name accepted without an extension gets the filter's.
test("the main window's save dialog leaves an editor usable, and adds the filter's extension", () => sayIfPageLost(async () => {
  const xwin = join(buildDir, "tests/host/qv_xwin");
  const windows = () => execFileSync(xwin, ["list"], { encoding: "utf8" }).split("\n").filter(Boolean).map((l) => l.split("\t")[0]);
  const bytes = await roomWorkbook([["服务器", "web-1", "A01", "40", "42", "", "", ""]]);
  const s = await openSession(realHost);
  const cell = `document.querySelector('textarea[data-row="0"][data-column="1"]')`;
  try {
    const mainHandle = await dropOnFreshMain(s, bytes);
    await s.run(`document.getElementById("editFile").click(); return null;`);
    const editorHandle = await waitFor(async () => (await s.handles()).find((h) => h !== mainHandle), "the editor window");
    await s.use(editorHandle);
    await waitFor(() => s.run(`return !!document.querySelector(".editor-grid");`), "the editor's table");
    // Beside the main window, so that the picture shows both.
    await wd("POST", `/session/${s.id}/window/rect`, { x: 0, y: 0, width: 720, height: 560 });

    const folder = join(work, "dialog");
    mkdirSync(folder, { recursive: true });
    await s.use(mainHandle);
    const before = windows();
    await s.run(`window.qvChosen = window.__QUORVANE_INTERNALS__.saveDialog({ defaultPath: arguments[0], filters: [{ name: "Excel 文件", extensions: ["xlsx"] }] })
                   .then((path) => ({ path }), (error) => ({ error: String(error) }));
                 return null;`, [join(folder, "plan")]);
    const dialog = await waitFor(() => windows().find((t) => !before.includes(t)), "the save dialog", 40000);

    await s.use(editorHandle);
    await s.run(`${cell}.value = ""; ${cell}.scrollIntoView({ block: "center" }); ${cell}.focus(); return null;`);
    execFileSync(xwin, ["type", "编辑设备清单", "typed"]);
    await waitFor(async () => (await s.run(`return ${cell}.value;`)) === "typed", "the typed text in the editor", 10000);
    const shots = join(resolve("build"), "screenshots");
    mkdirSync(shots, { recursive: true });
    // After the editor has drawn what it took.
    await new Promise((r) => setTimeout(r, 1000));
    execFileSync(xwin, ["shot", join(shots, "editor-typing-during-save-dialog.png")]);

    // Return in the dialog accepts the name as it stands.
    execFileSync(xwin, ["type", dialog, "\n"]);
    await s.use(mainHandle);
    assert.deepEqual(await s.call(`return await window.qvChosen;`), { ok: true, value: { path: join(folder, "plan.xlsx") } });

    // With plan.xlsx there, the dialog shows again at that name, and then
    // asks, as for any file it would replace.
    writeFileSync(join(folder, "plan.xlsx"), "old");
    await s.run(`window.qvChosen = window.__QUORVANE_INTERNALS__.saveDialog({ defaultPath: arguments[0], filters: [{ name: "Excel 文件", extensions: ["xlsx"] }] })
                   .then((path) => ({ path }), (error) => ({ error: String(error) }));
                 window.qvAnswered = false; window.qvChosen.then(() => { window.qvAnswered = true; });
                 return null;`, [join(folder, "plan")]);
    await waitFor(() => windows().length === 3, "the save dialog again", 40000);
    execFileSync(xwin, ["keys", "\n"]);
    // Return again, on the name shown again, opens GTK's question whether to
    // replace the file, a window more (a key sent before that dialog was back
    // is sent once more); nothing is answered before it is confirmed.
    await waitFor(async () => {
      assert.equal(await s.run(`return window.qvAnswered;`), false, "answered before replacing was confirmed");
      if (windows().length === 4) return true;
      execFileSync(xwin, ["keys", "\n"]);
      await new Promise((r) => setTimeout(r, budget(1000)));
      return windows().length === 4;
    }, "the question whether to replace plan.xlsx", 20000);
    execFileSync(xwin, ["keys", "\n"]);
    assert.deepEqual(await s.call(`return await window.qvChosen;`), { ok: true, value: { path: join(folder, "plan.xlsx") } });
  } finally {
    await s.close();
  }
}));

// GTK frame: the web view's own menu, a page whose web process ends, a navigation that shows no document, the upload path.

// The program's own web processes: the WebKitWebProcess children of the one
// process of `binary` that the driver started, oldest first.
function webProcesses(binary) {
  const exe = realpathSync(binary);
  const stat = (pid) => {
    try {
      const text = readFileSync(`/proc/${pid}/stat`, "utf8");
      const [state, ppid] = text.slice(text.lastIndexOf(")") + 2).split(" ");
      return { comm: text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")), state, ppid: Number(ppid) };
    } catch {
      return null;
    }
  };
  const pids = readdirSync("/proc").filter((d) => /^\d+$/.test(d)).map(Number);
  const program = pids.find((p) => {
    try {
      return stat(p)?.ppid === driver.pid && readlinkSync(`/proc/${p}/exe`) === exe;
    } catch {
      return false;
    }
  });
  assert.ok(program, `${binary} runs under the driver`);
  return pids.filter((p) => {
    const st = stat(p);
    return st && st.ppid === program && st.state !== "Z" && st.comm.startsWith("WebKitWebProces");
  }).sort((a, b) => a - b);
}

// The top-level X windows mapped now, by title (a popup menu is one of them).
const xWindows = () => execFileSync(join(buildDir, "tests/host/qv_xwin"), ["list"], { encoding: "utf8" }).split("\n").filter(Boolean).map((l) => l.split("\t")[0]);
const xInput = (...args) => execFileSync(join(buildDir, "tests/host/qv_xwin"), args, { encoding: "utf8" });

// A real right click (X input) on the main page and on a link in it, and in
// an editor's cell: the page gets its contextmenu event, and no menu of the
// web view appears (it offered Back, Reload and Download Linked File in
// English); the page stays as it was, also through a browser's keys. The
// keyboard's cut, copy, paste and select-all still edit the cell.
test("a right click shows no menu of the web view in any window, and text fields keep the keyboard's editing", async () => {
  const s = await openSession(realHost);
  try {
    await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true" && !!document.getElementById("dropzone");`), "the main page");
    const mainHandle = await s.current();
    await s.run(`window.qvMark = 1; window.qvMenus = 0; addEventListener("contextmenu", () => { window.qvMenus++; });
      const a = document.createElement("a");
      a.href = "index.html"; a.id = "qvLink"; a.textContent = "a link";
      a.style = "position: fixed; left: 300px; top: 300px; font-size: 40px; z-index: 99; background: #fff";
      document.body.append(a);
      return null;`);
    const before = xWindows();
    const shots = join(root, "build/screenshots");
    mkdirSync(shots, { recursive: true });
    const rightClick = async (title, x, y, count, what) => {
      xInput("click", title, String(x), String(y), "3");
      await waitFor(async () => (await s.run(`return window.qvMenus;`)) === count, `the right click on ${what}`);
      // A menu would be on the screen by now.
      await new Promise((r) => setTimeout(r, budget(1000)));
      assert.deepEqual(xWindows(), before, `no menu after the right click on ${what}`);
    };
    await rightClick("Quorvane", 600, 200, 1, "the main page");
    await s.call(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    xInput("shot", join(shots, "main-right-click.png"));
    await rightClick("Quorvane", 320, 325, 2, "a link");
    assert.deepEqual(await s.run(`return [window.qvMark, location.href, document.getElementById("qvLink").matches(":hover")];`), [1, "quorvane://localhost/index.html", true]);

    // A browser's keys that reload, zoom, print, find or go back reach the
    // page as keys and do nothing more: WebKitGTK binds none of them.
    const chords = ["F5", "Control_L+r", "Control_L+Shift_L+r", "Control_L+F5", "Control_L+p", "Control_L+f", "Control_L+equal", "Control_L+minus", "Control_L+0", "Alt_L+Left", "BackSpace"];
    await s.run(`window.qvKeys = 0; addEventListener("keydown", (e) => { if (!["Control", "Shift", "Alt"].includes(e.key)) window.qvKeys++; }, true); return null;`);
    const look = `return [window.qvMark, location.href, innerWidth, devicePixelRatio, visualViewport.scale];`;
    const unchanged = await s.run(look);
    xInput("click", "Quorvane", "450", "30", "1");
    xInput("chord", ...chords);
    await waitFor(async () => (await s.run(`return window.qvKeys;`)) === chords.length, "the keys on the page");
    await new Promise((r) => setTimeout(r, budget(1500)));
    assert.deepEqual(await s.run(look), unchanged);
    assert.deepEqual(xWindows(), before, "no window after the keys");

    await s.run(`document.getElementById("newFile").click(); return null;`);
    const editorHandle = await waitFor(async () => (await s.handles()).find((h) => h !== mainHandle), "the editor window");
    await s.use(editorHandle);
    const cell = `document.querySelector('textarea[data-row="0"][data-column="0"]')`;
    await waitFor(() => s.run(`return document.activeElement === ${cell};`), "the new list's first cell in focus");
    // Titled in the stored language, which an earlier case may have changed.
    const editorTitle = await waitFor(() => xWindows().find((t) => !before.includes(t)), "the editor's X window");
    const windowsWithEditor = xWindows();
    await s.run(`window.qvMenus = 0; addEventListener("contextmenu", () => { window.qvMenus++; }); return null;`);
    const box = await s.run(`const r = ${cell}.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
    xInput("click", editorTitle, String(box[0]), String(box[1]), "3");
    await waitFor(async () => (await s.run(`return window.qvMenus;`)) === 1, "the right click in the editor's cell");
    await new Promise((r) => setTimeout(r, budget(1000)));
    assert.deepEqual(xWindows(), windowsWithEditor, "no menu after the right click in the editor's cell");

    // Typed, then cut, pasted twice, selected, copied and pasted at the end.
    xInput("click", editorTitle, String(box[0]), String(box[1]), "1");
    await waitFor(() => s.run(`return document.activeElement === ${cell};`), "the cell in focus again");
    xInput("keys", "abc");
    await waitFor(async () => (await s.run(`return ${cell}.value;`)) === "abc", "the typed text");
    const steps = [
      [["Control_L+a", "Control_L+x"], ""],
      [["Control_L+v", "Control_L+v"], "abcabc"],
      [["Control_L+a", "Control_L+c", "End", "Control_L+v"], "abcabcabcabc"],
    ];
    for (const [chords, want] of steps) {
      xInput("chord", ...chords);
      await waitFor(async () => (await s.run(`return ${cell}.value;`)) === want, `"${want}" after ${chords.join(", ")}`);
    }
  } finally {
    await s.close();
  }
});

// The program that the driver started, for what outlives the session: the
// driver deletes a session as soon as any of its pages' web processes ends.
// Its windows are closed as a user closes them, and it must then end.
async function endProgram(program) {
  for (let round = 0; round < 20; round++) {
    const titles = xWindows();
    if (!titles.length) break;
    for (const title of titles) {
      try {
        xInput("close", title);
      } catch {
        // gone meanwhile
      }
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  await waitFor(() => !existsSync(`/proc/${program}/exe`) || readFileSync(`/proc/${program}/stat`, "utf8").includes(") Z "), "the program's end");
}
const programOf = (binary) => {
  const exe = realpathSync(binary);
  return readdirSync("/proc").filter((d) => /^\d+$/.test(d)).map(Number).find((p) => {
    try {
      return readlinkSync(`/proc/${p}/exe`) === exe && readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ")[1] === String(driver.pid);
    } catch {
      return false;
    }
  });
};
const waitForTitle = (pattern, what, ms = 60000) => waitFor(() => xWindows().find((t) => pattern.test(t)), what, ms);

// The web processes of both test windows end at once (killed, as a crash
// ends them): each window loads its page again, and nothing else ends. The
// main test page runs again (its next run by its stored count) and reports
// in its title what the host answered: its save dialog and save_export, and
// an event to the reloaded preview window with that window's answer.
test("windows whose web processes end load their pages again: the bridge answers and events arrive", async () => {
  const s = await openSession(testHost);
  let program;
  try {
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
    program = programOf(testHost);
    // Earlier tests ran the page under the same stored count.
    const runs = await s.run(`return window.hostTestReport.runs;`);
    await waitForTitle(new RegExp(`^Host test main runs=${runs} module=ok wasm=5 saved=ok preview=ok events=ok$`), "the first run's report");
    const processes = webProcesses(testHost);
    assert.equal(processes.length, 2, `one web process for each window (${processes})`);
    for (const pid of processes) process.kill(pid, "SIGKILL");
    const title = await waitForTitle(new RegExp(`^Host test main runs=${runs + 1} .* events=`), "the report of the page's next run");
    assert.match(title, new RegExp(`^Host test main runs=${runs + 1} module=ok wasm=5 saved=ok preview=failed: .*already exists events=ok$`));
    const titles = xWindows();
    assert.equal(titles.length, 2, `the two windows and no other (${titles})`);
    assert.ok(titles.includes("Host test preview"), "the preview window is still there");
    assert.equal(webProcesses(testHost).length, 2);
  } finally {
    await s.close();
    if (program) await endProgram(program);
  }
});

// The real program: the web process of an editor ends. Its page loads again
// from its address (Simplified Chinese), sends its ready, and the main window
// answers with the table and its settings of now (English): the editor's
// title says so. The main window goes on with its file.
test("an editor whose web process ends loads its page again and gets its table from the main window", async () => {
  const bytes = await roomWorkbook([["服务器", "web-1", "A01", "40", "42", "", "", ""]]);
  const s = await openSession(realHost);
  let program;
  try {
    const mainHandle = await dropOnFreshMain(s, bytes);
    program = programOf(realHost);
    const mainProcesses = webProcesses(realHost);
    await s.run(`document.getElementById("editFile").click(); return null;`);
    const editorHandle = await waitFor(async () => (await s.handles()).find((h) => h !== mainHandle), "the editor window");
    await s.use(editorHandle);
    await waitFor(async () => (await s.run(`return document.querySelector('textarea[data-row="0"][data-column="1"]')?.value ?? null;`)) === "web-1", "the editor's table");
    await s.use(mainHandle);
    await chooseLanguage(s, "en");
    await waitForTitle(/^Edit equipment list$/, "the editor in English");
    const editorProcesses = webProcesses(realHost).filter((p) => !mainProcesses.includes(p));
    assert.equal(editorProcesses.length, 1, `the editor's page has a web process of its own (${mainProcesses} / ${editorProcesses})`);
    await s.use(editorHandle);
    assert.deepEqual(await s.call(`return host.setTitle("before its process ended");`), { ok: true, value: null });
    await waitForTitle(/^before its process ended$/, "the title set before");
    process.kill(editorProcesses[0], "SIGKILL");
    await waitForTitle(/^Edit equipment list$/, "the editor's title from the main window's answer");
    assert.ok(xWindows().includes("Quorvane"), "the main window is still there");
    mkdirSync(join(root, "build/screenshots"), { recursive: true });
    // After the editor has drawn its table.
    await new Promise((r) => setTimeout(r, budget(1000)));
    execFileSync(join(buildDir, "tests/host/qv_xwin"), ["shot", join(root, "build/screenshots/editor-after-web-process-ended.png")]);
  } finally {
    await s.close();
    if (program) await endProgram(program);
  }
});

// The main frame sent to a response the view does not display (a workbook):
// the page stays, and so do its bridge and its listeners.
test("after a navigation to a workbook the page's bridge answers and its events arrive", async () => {
  const s = await openSession(realHost);
  try {
    await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true";`), "the main page");
    assert.deepEqual(await s.call(`window.qvProbe = [];
      await host.listen("qv-nav-probe", (e) => { window.qvProbe.push(e.payload); });
      return null;`), { ok: true, value: null });
    await s.run(`window.qvMark = 1; location.href = "/assets/templates/example-en.xlsx"; return null;`);
    // The driver answers this once the navigation has ended.
    assert.deepEqual(await s.run(`return [window.qvMark, location.href];`), [1, "quorvane://localhost/index.html"]);
    const after = await s.call(`${pollInPage}
      await host.invoke("event:emit", { event: "qv-nav-probe", payload: "after" });
      await poll(() => window.qvProbe.length > 0, "the event", args[0]);
      return { probe: window.qvProbe, version: await host.invoke("app:version") };`, [budget(5000)]);
    assert.deepEqual(after, { ok: true, value: { probe: ["after"], version: "1.0.14" } });
  } finally {
    await s.close();
  }
});

// Only a POST to the upload path is an upload: any other request of it is
// answered as a path that no embedded file has, with the main page.
test("a GET of the upload path is answered with the main page", async () => {
  const s = await openSession(realHost);
  try {
    await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true";`), "the main page");
    const got = await s.call(`
      const read = async (url) => { const r = await fetch(url); return [r.status, r.headers.get("Content-Type"), await r.text()]; };
      const [upload, main] = [await read("/__bridge/upload"), await read("/index.html")];
      return { status: upload[0], type: upload[1], same: upload[2] === main[2], page: upload[2].slice(0, 15) };`);
    assert.deepEqual(got, { ok: true, value: { status: 200, type: "text/html", same: true, page: "<!doctype html>" } });
  } finally {
    await s.close();
  }
});

// Diagram viewers: the legend's width and the enlarged preview from the keyboard.
// The real program's main page with stored settings, a workbook dropped on
// it; returns once its fitted diagram is drawn.
async function dropWithSettings(s, settings, base64) {
  await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true";`), "the main page");
  await s.run(`window.qvBeforeReload = true; localStorage.setItem("rack-settings", arguments[0]); return null;`, [JSON.stringify(settings)]);
  await s.refresh();
  await waitFor(() => s.run(`return !window.qvBeforeReload && document.documentElement.dataset.ready === "true";`), "the main page again");
  await s.run(`
    const raw = atob(arguments[0]);
    const data = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], "room.xlsx"));
    const zone = document.getElementById("dropzone");
    for (const type of ["dragenter", "dragover", "drop"]) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    return null;`, [base64]);
  await waitFor(() => s.run(`return document.getElementById("previewContent")?.style.transform.startsWith("scale") ?? false;`), "the fitted diagram", 60000);
}

const ROOM_SETTINGS = { maxU: 42, perRow: 5, language: "zh-CN", descriptionMode: "inside", showRackStats: true, colors: {}, customTypes: [] };

test("the legend of long type names wraps inside the grid in the real program: the diagram is as wide as its racks", async () => {
  const types = ["Fibre Channel storage area network director switch", "Uninterruptible power distribution cabinet", "Out-of-band management console server", "Hyperconverged infrastructure appliance node"];
  const rows = [];
  for (let r = 0; r < 8; r++) types.forEach((type, i) => rows.push([type, `d-${r}-${i}`, `A${r + 1}`, String(1 + i * 5), String(4 + i * 5), "", "", ""]));
  const s = await openSession(realHost);
  try {
    await dropWithSettings(s, { ...ROOM_SETTINGS, perRow: 4, language: "en" }, await roomWorkbook(rows));
    const m = await s.run(`
      const content = document.getElementById("previewContent");
      const legend = content.querySelector(".preview-legend");
      return { content: content.scrollWidth, grid: content.querySelector(".rack-grid").offsetWidth, legend: legend.offsetWidth,
               lines: new Set(Array.from(legend.children, (e) => e.offsetTop)).size };`);
    assert.equal(m.grid, 562);
    assert.equal(m.content, 562, JSON.stringify(m));
    assert.equal(m.legend, 562, JSON.stringify(m));
    assert.ok(m.lines > 1, "the legend wraps");
  } finally {
    await s.close();
  }
});

// Key presses as the keyboard sends them, through the driver's input source.
const KEYS = { Tab: "\uE004", Down: "\uE015", PageDown: "\uE00F", End: "\uE010", Space: "\uE00D" };
function press(s, key) {
  return wd("POST", `/session/${s.id}/actions`, { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: KEYS[key] }, { type: "keyUp", value: KEYS[key] }] }] });
}

test("the enlarged preview at actual size is reached and scrolled from the keyboard in the real program", async () => {
  const rows = [];
  for (let r = 0; r < 30; r++) rows.push(["服务器", `web-${r}`, `A${String(r + 1).padStart(2, "0")}`, "40", "42", "R740", `SN${r}`, "front"]);
  const s = await openSession(realHost);
  try {
    await dropWithSettings(s, ROOM_SETTINGS, await roomWorkbook(rows));
    const mainHandle = await s.current();
    await s.click("#previewViewport");
    const previewHandle = await waitFor(async () => (await s.handles()).find((h) => h !== mainHandle), "the preview window");
    await s.use(previewHandle);
    await waitFor(() => s.run(`return !!document.querySelector("#popupContent .rack-grid") && document.getElementById("popupContent").style.transform !== "";`), "the enlarged diagram");
    // A click on a zoom button does what it did: actual size, at the top left, the focus on the button.
    await s.click("#actualView");
    const at = () => s.run(`const v = document.getElementById("popupViewport");
      return { top: v.scrollTop, end: v.scrollHeight - v.clientHeight, focus: document.activeElement?.id ?? null, pressed: document.getElementById("actualView").getAttribute("aria-pressed") };`);
    let p = await at();
    assert.deepEqual([p.top, p.focus, p.pressed], [0, "actualView", "true"]);
    assert.ok(p.end > 1000, `a tall diagram: ${JSON.stringify(p)}`);

    await press(s, "Tab");
    await waitFor(async () => (await at()).focus === "popupViewport", "the viewport focused by Tab", 5000);
    let last = 0;
    for (const key of ["Down", "PageDown", "Space"]) {
      await press(s, key);
      // Keyboard scrolling may be animated: wait until it moved on.
      await waitFor(async () => (p = await at()).top > last, `${key} scrolling the viewport`, 5000);
      await new Promise((r) => setTimeout(r, 300));
      last = (await at()).top;
    }
    await press(s, "End");
    await waitFor(async () => (p = await at()).top >= p.end - 1, "End scrolling to the bottom", 5000);

    const shots = join(resolve("build"), "screenshots");
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, "preview-scrolled-by-keyboard.png"), Buffer.from(await wd("GET", `/session/${s.id}/screenshot`), "base64"));
  } finally {
    await s.close();
  }
});

// Exports: the progress text and the busy controls drawn before the renderer holds the page.
test("the main window: an export draws its progress text and its disabled buttons before the renderer starts", async () => {
  const example = join(root, "dist/pages/assets/templates/example-zh-cn.xlsx");
  const s = await openSession(realHost);
  try {
    await waitFor(() => s.run(`return document.documentElement.dataset.ready === "true";`), "the main page");
    await s.type("#fileInput", example);
    await waitFor(async () => (await s.text("#previewCount")) === "8 个机柜", "the imported diagram");
    const out = join(work, "drawn-first.xlsx");
    assert.deepEqual(await s.call(`return host.invoke("automation:answer_save_dialog", { path: args[0] });`, [out]), { ok: true, value: out });
    await s.run(`
      window.qvFrames = [];
      window.qvAtRender = null;
      let on = true;
      window.qvStop = () => (on = false);
      const tick = () => {
        window.qvFrames.push({ status: document.querySelector("#statusContent .status-main")?.textContent, off: Array.from(document.querySelectorAll(".export-button, #language, #downloadTemplate, #showRackStats"), (e) => e.disabled) });
        if (on) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      // The core's request names the routine first: that is where the renderer starts.
      const stringify = JSON.stringify;
      JSON.stringify = function (value, ...rest) {
        if (Array.isArray(value) && value[0] === "generateExcelDiagram" && !window.qvAtRender) window.qvAtRender = window.qvFrames.slice();
        return stringify.call(this, value, ...rest);
      };
      return null;`);
    // A window that draws no frames at the moment shows nothing either way: the click waits until it draws.
    await waitFor(() => s.run(`return window.qvFrames.length >= 2;`), "the window's frames");
    await s.click('.export-button[data-format="xlsx"]');
    await waitFor(async () => (await s.text(".status-main")) === `保存成功：${out}`, "the saved export", 30000);
    const frames = await s.run(`window.qvStop(); return window.qvAtRender;`);
    assert.ok(frames, "the renderer ran");
    assert.ok(frames.some((f) => f.status === "正在生成 Excel 机柜图…" && f.off.every(Boolean)), `a frame showed the progress text and the busy controls first: ${JSON.stringify(frames.slice(-2))}`);
    assert.deepEqual([...readFileSync(out).subarray(0, 4)], [0x50, 0x4b, 3, 4]);
  } finally {
    await s.close();
  }
});

// Events: a table of the editor's largest size crosses to another window and
// back as it was, as sealed files each way, and where a window refuses sealed
// files, as a message to the host and, back to it, as a script after its web
// process left the file unanswered.
test("an event of 10,000 rows of 64 texts crosses to another window and back unchanged", async () => {
  const s = await openSession(testHost);
  try {
    await waitFor(() => s.run(`return window.hostTestReport && window.hostTestReport.done ? true : null;`), "the test page");
    const routes = (args = {}) => s.call(`return host.invoke("automation:upload_routes", args[0]);`, [args]).then((r) => r.value);
    const codes = ["机柜\u2028行", "\u2029", 'a"b\\c', "</script>", "\uD800x", "\u0000", "tab\tnew\nline", "😀"].map((x) => Array.from(x, (ch) => ch.charCodeAt(0)).join(","));
    const start = await routes();
    for (const refuseSealed of [false, true]) {
      await routes({ refuseSealed });
      const got = await s.call(`${pollInPage}
        const odd = ["机柜\\u2028行", "\\u2029", "a\\"b\\\\c", "</script>", "\\uD800x", "\\u0000", "tab\\tnew\\nline", "😀"];
        const rows = Array.from({ length: 10000 }, (_, r) => Array.from({ length: 64 }, (_, c) => (c < odd.length && r % 97 === 0 ? odd[c] : "v" + r + "-" + c)));
        const table = { sourceSheetName: "设备列表", headers: Array.from({ length: 64 }, (_, c) => "列 " + c), rows };
        const sent = JSON.stringify(table);
        let resolve;
        const back = new Promise((r) => { resolve = r; });
        const stop = await host.listen("host-test-pong", (e) => { if (e.payload.from === "rack-preview-auto" && e.payload.payload.table) resolve(e.payload.payload.table); });
        // The first round waits for the other window to listen; the second sends
        // once, so the answer that comes is the one the fallback delivered.
        const t = args[1]
          ? await (async () => {
              await host.emitTo("rack-preview-auto", "host-test-ping", { table });
              return Promise.race([back, new Promise((r) => setTimeout(() => r(null), args[0]))]);
            })()
          : await poll(async () => {
              await host.emitTo("rack-preview-auto", "host-test-ping", { table });
              return Promise.race([back, new Promise((r) => setTimeout(() => r(null), 500))]);
            }, "rack-preview-auto", args[0]);
        await stop();
        if (!t) return null;
        return { same: JSON.stringify(t) === sent, rows: t.rows.length, odd: t.rows[97].slice(0, odd.length).map((x) => Array.from(x, (ch) => ch.charCodeAt(0)).join(",")) };`, [budget(20000), refuseSealed]);
      assert.equal(got.ok, true, got.error);
      assert.ok(got.value, `refuseSealed ${refuseSealed}: the answer came`);
      assert.equal(got.value.rows, 10000);
      assert.equal(got.value.same, true, `refuseSealed ${refuseSealed}`);
      assert.deepEqual(got.value.odd, codes);
      const now = await routes({ refuseSealed: false });
      if (!refuseSealed) assert.ok(now.sealed > start.sealed, `the table went as a sealed file: ${JSON.stringify([start, now])}`);
      start.sealed = now.sealed;
    }
  } finally {
    await s.close();
  }
});
