// What the benchmarks of the real program share: WebKitWebDriver on a port of
// its own, one session on the automated program, and the waiting between steps.
import { spawn } from "node:child_process";
import { join } from "node:path";

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const fmt = (ms) => `${Math.round(ms)} ms`;

/** The first truthy value of `check`, polled every `stepMs`; a call that throws counts as not yet. */
export async function until(check, what, ms = 600_000, stepMs = 100) {
  if (process.env.QV_TRACE) console.error("waiting for", what);
  const end = Date.now() + ms;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch {
      // a window between two documents answers so for a moment
    }
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, stepMs));
  }
}

/**
 * Starts the driver with `home` as the program's home and opens a session on
 * `binary`; a script may run for `scriptMs`. `close` ends the driver and with
 * it the program.
 */
export async function startProgram({ binary, port, home, scriptMs = 600_000 }) {
  const base = `http://127.0.0.1:${port}`;
  async function wd(method, path, body) {
    const res = await fetch(base + path, { method, headers: { "Content-Type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(scriptMs) });
    const json = await res.json();
    if (!res.ok) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") }, stdio: "ignore" });
  try {
    await until(() => fetch(base + "/status").then((r) => r.ok, () => false), "the driver", 30_000);
    const { sessionId: id } = await wd("POST", "/session", { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } } });
    await wd("POST", `/session/${id}/timeouts`, { script: scriptMs, pageLoad: 600_000 });
    return {
      wd,
      id,
      run: (script, args = []) => wd("POST", `/session/${id}/execute/sync`, { script, args }),
      runAsync: (script, args = []) => wd("POST", `/session/${id}/execute/async`, { script, args }),
      close: () => driver.kill(),
    };
  } catch (error) {
    driver.kill();
    throw error;
  }
}
