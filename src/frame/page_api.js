// The page side of the frame's bridge, placed at document start into the
// application's own top-level pages. Every call goes to the host as one
// message {name, args (JSON text), bin} and gets one answer {ok, value|error}.
// Two carriers: WebKitGTK's script message channel, which answers each
// message itself, and WebView2's web messages, matched to answers by number.
(() => {
  "use strict";
  if (window.__QUORVANE_INTERNALS__) return;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map(); // event name -> Map(listener id -> handler)
  let label = null;
  // This load's secret: the host answers no message without it. It lives only
  // in this closure, out of reach of frames of another origin.
  let secret = null;
  let post = null;

  const gtk = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane;
  const webview = window.chrome && window.chrome.webview;
  if (gtk) {
    // Bound now, so a page script replacing these later cannot redirect calls.
    const send = gtk.postMessage.bind(gtk);
    post = (message) => send(message).then((reply) => parse(reply));
  } else if (webview) {
    const send = webview.postMessage.bind(webview);
    const pending = new Map();
    let next = 1;
    webview.addEventListener("message", (e) => {
      const m = e.data;
      if (!m || typeof m !== "object") return;
      if (typeof m.reply === "number") {
        const waiting = pending.get(m.reply);
        if (!waiting) return;
        pending.delete(m.reply);
        waiting(m);
      } else if (typeof m.event === "string") {
        deliver(m);
      }
    });
    post = (message) => new Promise((resolve) => {
      const id = next++;
      pending.set(id, resolve);
      send(Object.assign({ id }, message));
    });
  } else {
    return;
  }

  // Byte arrays travel beside the JSON text as Base64, so 100 MiB need not
  // become 400 MB of digits (neither carrier takes typed arrays).
  const toBase64 = typeof Uint8Array.prototype.toBase64 === "function"
    ? (bytes) => bytes.toBase64()
    : (bytes) => {
        const parts = [];
        const step = 3 * 16384;
        for (let i = 0; i < bytes.length; i += step) {
          parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + step))));
        }
        return parts.join("");
      };

  function split(args) {
    const bin = {};
    if (args === null || typeof args !== "object" || Array.isArray(args)) return { json: stringify(args === undefined ? {} : args), bin };
    const plain = {};
    for (const key of Object.keys(args)) {
      let value = args[key];
      if (value instanceof ArrayBuffer) value = new Uint8Array(value);
      if (value instanceof Uint8Array) bin[key] = toBase64(value);
      else plain[key] = value;
    }
    return { json: stringify(plain), bin };
  }

  function call(name, args) {
    let message;
    try {
      const { json, bin } = split(args);
      message = { name: String(name), secret, args: json === undefined ? "{}" : json, bin };
    } catch (e) {
      return Promise.reject("unreadable arguments for `" + name + "`: " + (e && e.message ? e.message : String(e)));
    }
    return post(message).then((answer) => {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function deliver(message) {
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const [id, handler] of Array.from(handlers)) {
      try {
        handler({ event: message.event, id, payload: message.payload });
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  }

  async function listen(event, handler) {
    if (typeof handler !== "function") throw "listen needs a handler function";
    const id = await call("event:listen", { event });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => unlisten(event, id);
  }

  function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (handlers) {
      handlers.delete(id);
      if (handlers.size === 0) listeners.delete(event);
    }
    return call("event:unlisten", { event, id });
  }

  const api = Object.freeze({
    invoke: (command, args) => call(command, args),
    emit: (event, payload) => call("event:emit", { event, payload }),
    emitTo: (target, event, payload) => call("event:emit_to", { target, event, payload }),
    listen,
    unlisten,
    createWindow: (windowLabel, options) => call("webview:create_webview_window", Object.assign({}, options, { label: windowLabel })),
    setTitle: (title) => call("window:set_title", { title }),
    saveDialog: (options) => call("dialog:save", options || {}),
    get label() { return label; },
    __init(info) {
      if (label !== null) return;
      label = String(info.label);
      secret = String(info.secret);
    },
    __deliver: deliver,
  });
  Object.defineProperty(window, "__QUORVANE_INTERNALS__", { value: api, writable: false, configurable: false, enumerable: false });
})();
