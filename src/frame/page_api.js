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

  // GTK: the web process's extension hands a byte array to the host as a
  // sealed memory file, one copy in all. Taken off the window before any page
  // script runs, so only this API (which knows the secret) holds it.
  const sealedName = "__quorvaneSendSealed";
  const sendSealed = typeof window[sealedName] === "function" ? window[sealedName] : null;
  if (sendSealed) delete window[sealedName];

  // Only where sealed files can carry the text (an engine may lack the encoder).
  const encode = sendSealed && typeof TextEncoder === "function" ? ((e) => e.encode.bind(e))(new TextEncoder()) : null;
  const fetchBody = window.fetch.bind(window);
  const responseText = Response.prototype.text;
  const apply = Reflect.apply;
  const createNull = () => Object.create(null);
  // Set by __init: where this load posts bytes and the names of its headers.
  let uploadInfo = null;
  // Parts of 2 MiB, three on the way at once: one large body costs the host
  // several copies of it and takes longer than parts do.
  const PART = 2 * 1024 * 1024;
  const PARTS_AT_ONCE = 3;

  // Where the host takes uploads (it says so in __init), a Uint8Array of a
  // call crosses as binary request bodies, which the host keeps as this
  // window's one pending upload; the message then names the upload's id
  // (neither carrier takes typed arrays, and Base64 text would cost the host
  // several copies of a 100 MiB export). Further byte arrays of the same call,
  // and every one where the host takes no uploads, travel beside the JSON as
  // Base64.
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

  // One request to the upload address; resolves with the answer's JSON.
  async function postPart(fields, body) {
    // Objects without a prototype, so no getter a page puts on Object.prototype sees the secret.
    const headers = createNull();
    headers[uploadInfo.secretHeader] = secret;
    for (const name of Object.keys(fields)) headers[uploadInfo[name]] = fields[name];
    const init = createNull();
    init.method = "POST";
    if (body) init.body = body;
    init.headers = headers;
    init.cache = "no-store";
    init.redirect = "error";
    let response;
    try {
      response = await fetchBody(uploadInfo.url, init);
    } catch (e) {
      throw "the bytes could not be handed to the host: " + (e && e.message ? e.message : String(e));
    }
    const text = await apply(responseText, response, []);
    if (!response.ok) throw text;
    return parse(text);
  }

  // The bytes as one sealed file; resolves with the upload's id.
  function postSealed(bytes) {
    return new Promise((resolve, reject) => {
      apply(sendSealed, undefined, [bytes, secret, (error, id) => (error === null ? resolve(String(id)) : reject(String(error)))]);
    });
  }

  async function postUpload(bytes) {
    if (!uploadInfo) throw "the host takes no uploads in this page";
    // A sealed file where the extension offers one and the host can take the
    // bytes; should that fail, the parts below still carry them.
    if (sendSealed && !(bytes.length > uploadInfo.maxBytes)) {
      try {
        return await postSealed(bytes);
      } catch (e) {
        // fall through to the posted parts
      }
    }
    const begun = await postPart({ lengthHeader: String(bytes.length) }, null);
    const id = String(begun.id);
    if (begun.parts) {
      let next = 0;
      let failed = false;
      const sender = async () => {
        while (next < bytes.length && !failed) {
          const offset = next;
          next += PART;
          try {
            await postPart({ idHeader: id, offsetHeader: String(offset) }, bytes.subarray(offset, offset + PART));
          } catch (e) {
            failed = true;
            throw e;
          }
        }
      };
      const senders = [];
      for (let i = 0; i < PARTS_AT_ONCE; i++) senders.push(sender());
      await Promise.all(senders);
    }
    return id;
  }

  // Uploads one at a time: the host keeps one per window, so an upload must
  // wait until the message using the previous one has been answered. While
  // one waits, every other call waits behind it, so calls reach the host in
  // the order the page made them.
  let queue = Promise.resolve();
  let queued = 0;
  function serially(task) {
    queued++;
    const run = queue.then(task);
    queue = run.then(() => { queued--; }, () => { queued--; });
    return run;
  }

  // From this many characters of arguments (a whole diagram or table in an
  // event), they cross as one sealed file of their UTF-8 text: as a message
  // string the web view copies and converts them several times over.
  const LARGE_ARGS = 1 << 20;

  // The call goes with the file and is answered in its reply: the host hears
  // it as the file arrives, whatever this page's thread is doing by then.
  function postSealedCall(bytes, name) {
    return new Promise((resolve, reject) => {
      const done = (error, answer) => {
        if (error !== null) return reject(String(error));
        // The call was heard: an answer that does not read fails it, and it is not sent again.
        try {
          resolve(parse(String(answer)));
        } catch (e) {
          resolve({ ok: false, error: "the host's answer could not be read" });
        }
      };
      apply(sendSealed, undefined, [bytes, secret, done, String(name)]);
    });
  }

  async function sendLarge(name, json, bin) {
    const bytes = encode(json);
    if (!(bytes.length > uploadInfo.maxBytes)) {
      let answer = null;
      try {
        answer = await postSealedCall(bytes, name);
      } catch (e) {
        // the file was refused: the message itself still carries the arguments
      }
      if (answer !== null) {
        if (answer.ok) return answer.value;
        throw answer.error;
      }
    }
    return send(name, json, bin);
  }

  // Stands for an upload already made (see `upload`) in a call's arguments.
  const uploadRefs = new WeakMap();
  function uploaded(id) {
    const ref = Object.freeze(createNull());
    uploadRefs.set(ref, String(id));
    return ref;
  }

  // Splits the arguments into the JSON text and the binary entries; the
  // first byte array comes back apart, to be uploaded.
  function split(args) {
    const bin = {};
    if (args === null || typeof args !== "object" || Array.isArray(args)) return { json: stringify(args === undefined ? {} : args), bin };
    const plain = {};
    let pending = null;
    for (const key of Object.keys(args)) {
      let value = args[key];
      if (value instanceof ArrayBuffer) value = new Uint8Array(value);
      if (value instanceof Uint8Array) {
        if (pending === null && uploadInfo) pending = { key, bytes: value };
        else bin[key] = toBase64(value);
      } else if (value !== null && typeof value === "object" && uploadRefs.has(value)) {
        bin[key] = { upload: uploadRefs.get(value) };
      } else {
        plain[key] = value;
      }
    }
    return { json: stringify(plain), bin, pending };
  }

  function send(name, json, bin) {
    const message = { name: String(name), secret, args: json === undefined ? "{}" : json, bin };
    return post(message).then((answer) => {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function call(name, args) {
    let parts;
    try {
      parts = split(args);
    } catch (e) {
      return Promise.reject("unreadable arguments for `" + name + "`: " + (e && e.message ? e.message : String(e)));
    }
    const { json, bin, pending } = parts;
    if (!pending && encode && uploadInfo && json.length >= LARGE_ARGS && Object.keys(bin).length === 0) return serially(() => sendLarge(name, json, bin));
    if (!pending) return queued > 0 ? serially(() => send(name, json, bin)) : send(name, json, bin);
    return serially(async () => {
      bin[pending.key] = { upload: await postUpload(pending.bytes) };
      return send(name, json, bin);
    });
  }

  function upload(bytes) {
    if (bytes instanceof ArrayBuffer) bytes = new Uint8Array(bytes);
    if (!(bytes instanceof Uint8Array)) return Promise.reject("upload takes a Uint8Array");
    return serially(() => postUpload(bytes));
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
    // Posts bytes as this window's one pending upload (replacing any other)
    // and resolves with its id; `uploaded(id)` in a call's arguments stands
    // for those bytes, which the host hands to that one call only.
    upload,
    uploaded,
    get label() { return label; },
    __init(info) {
      if (label !== null) return;
      label = String(info.label);
      secret = String(info.secret);
      if (info.upload && typeof info.upload.url === "string") uploadInfo = Object.freeze(Object.assign(createNull(), info.upload));
    },
    __deliver: deliver,
    // The same message as JSON text (how the GTK frame sends it).
    __deliverText(text) {
      deliver(parse(text));
    },
  });
  Object.defineProperty(window, "__QUORVANE_INTERNALS__", { value: api, writable: false, configurable: false, enumerable: false });
})();
