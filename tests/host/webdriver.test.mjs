// End to end through WebKitWebDriver: the automated builds of the host are
// started by the driver, and the tests read window titles, call commands from
// the page and check their answers. Run under Xvfb by run_host_tests.sh:
//   QV_BUILD_DIR=build/host xvfb-run -a node --test tests/host/webdriver.test.mjs
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const buildDir = resolve(process.env.QV_BUILD_DIR || "build/host");
const realHost = join(buildDir, "src/quorvane-automation");
const testHost = join(buildDir, "tests/host/quorvane-hosttest");
const port = 42000 + (process.pid % 2000);
const base = `http://127.0.0.1:${port}`;
const home = mkdtempSync(join(tmpdir(), "qv-wd-home-"));
const work = mkdtempSync(join(tmpdir(), "qv-wd-work-"));
let driver;

async function wd(method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${json.value.error}: ${json.value.message}`);
  return json.value;
}

async function openSession(binary) {
  const value = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
  });
  const id = value.sessionId;
  const s = {
    id,
    title: () => wd("GET", `/session/${id}/title`),
    url: () => wd("GET", `/session/${id}/url`),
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
    close: () => wd("DELETE", `/session/${id}`).catch(() => {}),
  };
  return s;
}

async function waitFor(check, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

before(async () => {
  for (const bin of [realHost, testHost]) assert.ok(existsSync(bin), `${bin} is built (configure with -DQV_AUTOMATION=ON)`);
  driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") },
    cwd: work,
    stdio: "ignore",
  });
  await waitFor(() => fetch(base + "/status").then((r) => r.ok, () => false), "the driver");
});

after(() => {
  if (driver) driver.kill();
  rmSync(home, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
});

test("the program opens on the placeholder page, shows its title and answers a command", async () => {
  const s = await openSession(realHost);
  try {
    assert.equal(await s.title(), "Quorvane");
    assert.deepEqual(await s.call(`return host.invoke("window:title");`), { ok: true, value: "Quorvane" });
    assert.equal(await s.url(), "quorvane://localhost/index.html");
    assert.deepEqual(await s.call(`return host.invoke("app:version");`), { ok: true, value: "1.0.14" });
    await waitFor(async () => (await s.run(`return document.getElementById("host-status").textContent;`)) === "Quorvane 1.0.14", "the page's bridge call");

    const out = join(work, "placeholder.png");
    const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7];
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
    assert.match(windowTitle.value, /^Host test main runs=\d+ module=ok wasm=5 saved=ok preview=ok$/);
    assert.deepEqual(await s.call(`return host.setTitle("Driven 机柜图");`), { ok: true, value: null });
    assert.deepEqual(await s.call(`return host.invoke("window:title");`), { ok: true, value: "Driven 机柜图" });
    assert.equal(await s.run(`return window.__QUORVANE_INTERNALS__.label;`), "main");

    // Bytes as a typed array and as a list of numbers; bad elements refused.
    const out = join(work, "typed.xlsx");
    assert.deepEqual(await s.call(`return host.invoke("save_export", { path: args[0], bytes: new Uint8Array([80, 75, 3, 4, 255, 0]) });`, [out]), { ok: true, value: null });
    assert.deepEqual([...readFileSync(out)], [80, 75, 3, 4, 255, 0]);
    const bad = join(work, "bad.png");
    for (const element of ["256", "1.5", "true", "-1", "null"]) {
      const r = await s.call(`return host.invoke("save_export", { path: args[0], bytes: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ${element}] });`, [bad]);
      assert.equal(r.ok, false, element);
      assert.match(r.error, /invalid argument `bytes` for command `save_export`/);
    }
    assert.equal((await s.call(`return host.invoke("save_export", { path: args[0], bytes: [0x89], language: 5 });`, [bad])).ok, false);
    assert.equal(existsSync(bad), false);

    // Events reach exactly the window of the label, answers come back by broadcast.
    // A window listens once its page has loaded, so ping until it answers.
    const ping = (label, payload) => s.call(`
      const got = new Promise((resolve) => host.listen("host-test-pong", (e) => { if (e.payload.from === args[0]) resolve(e.payload); }));
      for (let i = 0; i < 100; i++) {
        await host.emitTo(args[0], "host-test-ping", args[1]);
        const r = await Promise.race([got, new Promise((r) => setTimeout(() => r(null), 100))]);
        if (r) return r;
      }
      throw "no answer from " + args[0];`, [label, payload]);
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
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await s.url(), "quorvane://localhost/index.html");
  } finally {
    await s.close();
  }
});
