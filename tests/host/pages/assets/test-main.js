// The host test's main page: proves that module scripts, relative imports,
// WebAssembly, local storage, a page's save_export, window creation and events
// between windows work inside the real program, and reports each result in the window title so a
// test can read it from outside.
import { PNG, hostApi } from "./helper.js";

const host = hostApi();
const report = {};
window.hostTestReport = report;

async function run() {
  report.module = "ok";
  const runs = Number(localStorage.getItem("qv-runs") || "0") + 1;
  localStorage.setItem("qv-runs", String(runs));
  report.runs = runs;
  try {
    const { instance } = await WebAssembly.instantiateStreaming(fetch("/assets/add.wasm"));
    report.wasm = instance.exports.add(2, 3);
  } catch (e) {
    report.wasm = "failed: " + e;
  }
  try {
    // As the pages do: ask the dialog, then save where it answered. This
    // automated build answers the dialog itself (in the working folder).
    await host.invoke("automation:answer_save_dialog", { path: "hosttest-export.png" });
    const path = await host.saveDialog({ defaultPath: "hosttest-export.png" });
    await host.invoke("save_export", { path, bytes: new Uint8Array(PNG), language: "en" });
    report.saved = "ok";
  } catch (e) {
    report.saved = "failed: " + e;
  }
  try {
    await host.createWindow("rack-preview-auto", { url: "preview.html?token=auto", title: "Host test preview", width: 420, height: 320 });
    report.preview = "ok";
  } catch (e) {
    report.preview = "failed: " + e;
  }
  // An event to the preview window and its answer, both through the host;
  // asked again until the preview page listens (it may still be loading).
  try {
    report.events = await new Promise((resolve, reject) => {
      const since = Date.now();
      let timer = null;
      host.listen("host-test-pong", (event) => {
        if (event.payload.payload !== runs) return;
        clearInterval(timer);
        resolve("ok");
      }).then(() => {
        timer = setInterval(() => {
          if (Date.now() - since > 120000) {
            clearInterval(timer);
            reject("no answer from the preview window");
          }
          host.emitTo("rack-preview-auto", "host-test-ping", runs).catch(() => {});
        }, 200);
      }, reject);
    });
  } catch (e) {
    report.events = "failed: " + e;
  }
  document.getElementById("report").textContent = JSON.stringify(report, null, 1);
  await host.setTitle(`Host test main runs=${report.runs} module=${report.module} wasm=${report.wasm} saved=${report.saved} preview=${report.preview} events=${report.events}`);
  report.done = true;
}

run();
