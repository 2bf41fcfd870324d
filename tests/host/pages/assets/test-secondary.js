// Secondary windows answer "host-test-ping" sent to their label with a
// broadcast "host-test-pong" carrying their label and the payload.
const host = window.__QUORVANE_INTERNALS__;
host.listen("host-test-ping", (event) => {
  host.emit("host-test-pong", { from: host.label, payload: event.payload, id: event.id });
});
