// Secondary windows answer "host-test-ping" sent to their label with a
// broadcast "host-test-pong" carrying their label and the payload.
const host = window.__QUORVANE_INTERNALS__;
host.listen("host-test-ping", (event) => {
  host.emit("host-test-pong", { from: host.label, payload: event.payload, id: event.id });
});
// "host-test-save" {path, bytes} asks this window to save; the answer is a
// broadcast "host-test-saved".
host.listen("host-test-save", async (event) => {
  let answer;
  try {
    await host.invoke("save_export", { path: event.payload.path, bytes: new Uint8Array(event.payload.bytes), language: "en" });
    answer = { from: host.label, ok: true };
  } catch (e) {
    answer = { from: host.label, ok: false, error: String(e) };
  }
  host.emit("host-test-saved", answer);
});
// "host-test-save-upload" {path, id} asks this window to save the bytes of
// upload `id` (another window's, in the test); answered like "host-test-save".
host.listen("host-test-save-upload", async (event) => {
  let answer;
  try {
    await host.invoke("save_export", { path: event.payload.path, bytes: host.uploaded(event.payload.id), language: "en" });
    answer = { from: host.label, ok: true };
  } catch (e) {
    answer = { from: host.label, ok: false, error: String(e) };
  }
  host.emit("host-test-saved", answer);
});
