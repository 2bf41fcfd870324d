// Several windows of the application as pages of one Chromium context, with
// the test runner playing the host between them: every page gets a stand-in
// of the host API whose calls reach `HostRouter` through one binding; events
// go to the listeners of every page (or of one label), windows the pages ask
// for open as new pages, and commands, dialogs and window creation answer
// as the test sets up. The runner can also send and listen itself, playing a
// window that is not a page.
import path from 'node:path';
import { launchChromium, ROOT, serveFolder } from './png_support.mjs';

export { launchChromium, ROOT };

const BLANK = '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>blank</title></head><body></body></html>';

// Serves dist/pages at the root, as the host serves the embedded files.
export function servePages() {
  return serveFolder(path.join(ROOT, 'dist/pages'), { '/': BLANK, '/blank.html': BLANK });
}

// The stand-in of the host API inside each page. Typed arrays travel as lists
// of numbers, as the real bridge may carry them. A call's arguments cross as
// JSON text, as the real bridge carries them: Playwright's own serialisation
// of a 10,000-row table costs several times what the real bridge does.
function standIn() {
  const doc = Math.random().toString(36).slice(2);
  const handlers = new Map();
  const plain = (v) => (ArrayBuffer.isView(v) ? Array.from(v) : v);
  const call = async (kind, args) => {
    const answer = await window.__qvHost({ kind, doc, json: JSON.stringify(args) });
    if (!answer.ok) throw answer.error;
    return answer.value;
  };
  // A payload comes as a value, or as JSON text when `json` is true.
  window.__qvDeliver = (docId, id, event, payload, json = false) => {
    if (docId !== doc) return;
    const entry = handlers.get(id);
    if (entry) entry({ event, id, payload: json ? JSON.parse(payload) : payload });
  };
  window.__QUORVANE_INTERNALS__ = {
    get label() {
      return window.__qvLabel ?? null;
    },
    invoke: (command, args = {}) => call('invoke', [command, args && typeof args === 'object' ? Object.fromEntries(Object.entries(args).map(([k, v]) => [k, plain(v)])) : args]),
    emit: (event, payload) => call('emit', [event, payload === undefined ? null : payload]),
    emitTo: (label, event, payload) => call('emitTo', [label, event, payload === undefined ? null : payload]),
    async listen(event, handler) {
      const id = await call('listen', [event]);
      handlers.set(id, handler);
      return () => this.unlisten(event, id);
    },
    async unlisten(event, id) {
      handlers.delete(id);
      return call('unlisten', [event, id]);
    },
    createWindow: (label, options) => call('createWindow', [label, options]),
    setTitle: (title) => call('setTitle', [title]),
    saveDialog: (options) => call('saveDialog', [options]),
  };
}

export class HostRouter {
  constructor(context, origin) {
    this.context = context;
    this.origin = origin;
    this.pages = new Map(); // label -> page
    this.labels = new Map(); // page -> label
    this.listeners = []; // {label, doc, id, event}
    this.runnerListeners = []; // {event, handler}
    this.calls = [];
    this.titles = new Map(); // label -> [titles]
    this.nextId = 1;
    this.queues = new Map();
    /** Answers of the save dialog: a path, null, or a function (options, label) that may throw a text. */
    this.dialog = null;
    /** Host commands; a function may throw a text to reject. */
    this.commands = { save_export: (args) => { this.saved.push(args); return null; } };
    this.saved = [];
    /** Return a text to make the creation of that window fail with it. */
    this.createFailure = () => null;
    /** Return a text to make a send (emit or emitTo) of that event from that label fail with it, delivering nothing. */
    this.emitFailure = () => null;
    this.holds = [];
  }

  /**
   * Holds the answers to one kind of call from one window (its listens, its
   * window requests) until the returned function is called: such calls are
   * recorded at once but take effect, and are answered, only then.
   */
  hold(kind, label) {
    let release;
    const entry = { kind, label, gate: new Promise((resolve) => (release = resolve)) };
    this.holds.push(entry);
    return () => {
      this.holds = this.holds.filter((h) => h !== entry);
      release();
    };
  }

  async install() {
    await this.context.exposeBinding('__qvHost', ({ page }, message) => this.handle(page, message));
    await this.context.addInitScript(standIn);
  }

  /** Opens a page as the window of `label`; `clock` installs Playwright's fake clock, paused, before its scripts run. */
  async open(label, address, { clock = false } = {}) {
    const page = await this.context.newPage();
    if (clock) {
      // Paused from the start: the page's timers then move only when a test
      // runs the clock, however slow the machine is.
      await page.clock.install();
      await page.clock.pauseAt(Date.now() + 1000);
    }
    this.pages.set(label, page);
    this.labels.set(page, label);
    await page.addInitScript((l) => {
      window.__qvLabel = l;
    }, label);
    page.on('close', () => {
      if (this.pages.get(label) === page) this.pages.delete(label);
    });
    await page.goto(new URL(address, this.origin + '/').href);
    return page;
  }

  page(label) {
    return this.pages.get(label);
  }

  /** Calls of one kind, optionally of one label. */
  callsOf(kind, label) {
    return this.calls.filter((c) => c.kind === kind && (label === undefined || c.label === label));
  }

  /** Events of a name sent so far, as {label, to, payload}. */
  sent(event) {
    return this.calls
      .filter((c) => (c.kind === 'emit' && c.args[0] === event) || (c.kind === 'emitTo' && c.args[1] === event))
      .map((c) => (c.kind === 'emit' ? { label: c.label, to: '*', payload: c.args[1] } : { label: c.label, to: c.args[0], payload: c.args[2] }));
  }

  /** Resolves once every delivery queued so far has run in its page. */
  async delivered() {
    await Promise.all(this.queues.values());
  }

  /** Waits until `check()` holds, polling. */
  async until(check, what = 'a condition', ms = 10000) {
    const end = Date.now() + ms;
    for (;;) {
      const v = await check();
      if (v) return v;
      if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  /** Waits for the n-th (1-based) event of a name. */
  async nextSent(event, n = 1) {
    return this.until(() => this.sent(event)[n - 1], event);
  }

  /** Sends an event as a window that is not a page (the runner). */
  async emit(event, payload, to = '*') {
    this.calls.push({ kind: to === '*' ? 'emit' : 'emitTo', label: 'runner', args: to === '*' ? [event, payload] : [to, event, payload] });
    await this.deliver(event, payload, to);
  }

  /** The runner listens to an event; returns a function that stops it. */
  listen(event, handler) {
    const entry = { event, handler };
    this.runnerListeners.push(entry);
    return () => {
      this.runnerListeners = this.runnerListeners.filter((e) => e !== entry);
    };
  }

  /**
   * Delivers to the listeners of every page (or of one label). A page's own
   * event goes on as the JSON text it came as (`text`), as the host relays
   * it; the runner's go as values, so a test can send what JSON cannot hold.
   */
  async deliver(event, payload, to, text) {
    const targets = this.listeners.filter((l) => l.event === event && (to === '*' || l.label === to));
    const runs = [];
    for (const l of targets) {
      const page = this.pages.get(l.label);
      if (!page || page.isClosed()) continue;
      // One queue per page keeps the order of deliveries.
      const prev = this.queues.get(page) ?? Promise.resolve();
      const next = prev.then(() =>
        page
          .evaluate(([doc, id, e, p, json]) => window.__qvDeliver?.(doc, id, e, p, json), [l.doc, l.id, event, text ?? payload, text !== undefined])
          .catch(() => {}),
      );
      this.queues.set(page, next);
      runs.push(next);
    }
    if (to === '*') for (const r of this.runnerListeners.filter((r) => r.event === event)) r.handler(structuredClone(payload));
    await Promise.all(runs);
  }

  async handle(page, { kind, doc, json }) {
    const label = this.labels.get(page) ?? '?';
    const args = JSON.parse(json);
    this.calls.push({ kind, label, args, at: Date.now() });
    const held = this.holds.filter((h) => h.kind === kind && h.label === label);
    if (held.length > 0) await Promise.all(held.map((h) => h.gate));
    try {
      return { ok: true, value: await this.answer(page, label, doc, kind, args) };
    } catch (error) {
      return { ok: false, error: typeof error === 'string' ? error : String(error?.message ?? error) };
    }
  }

  async answer(page, label, doc, kind, args) {
    switch (kind) {
      case 'invoke': {
        const [command, a] = args;
        const run = this.commands[command];
        if (!run) throw `command \`${command}\` not found`;
        return (await run(a, label)) ?? null;
      }
      case 'emit': {
        const failure = this.emitFailure(args[0], label);
        if (failure) throw failure;
        void this.deliver(args[0], args[1], '*', JSON.stringify(args[1]));
        return null;
      }
      case 'emitTo': {
        const failure = this.emitFailure(args[1], label);
        if (failure) throw failure;
        void this.deliver(args[1], args[2], args[0], JSON.stringify(args[2]));
        return null;
      }
      case 'listen': {
        const id = this.nextId++;
        this.listeners.push({ label, doc, id, event: args[0] });
        return id;
      }
      case 'unlisten':
        this.listeners = this.listeners.filter((l) => !(l.label === label && l.id === args[1]));
        return null;
      case 'createWindow': {
        const [newLabel, options] = args;
        const failure = this.createFailure(newLabel, options);
        if (failure) throw failure;
        if (this.pages.has(newLabel)) throw `a window with the label \`${newLabel}\` already exists`;
        void this.open(newLabel, options.url).catch(() => {});
        return null;
      }
      case 'setTitle': {
        if (!this.titles.has(label)) this.titles.set(label, []);
        this.titles.get(label).push(args[0]);
        return null;
      }
      case 'saveDialog': {
        const d = this.dialog;
        return typeof d === 'function' ? await d(args[0], label) : d;
      }
      default:
        throw `unknown call ${kind}`;
    }
  }

  lastTitle(label) {
    const list = this.titles.get(label);
    return list ? list[list.length - 1] : undefined;
  }
}

/** A fresh Chromium with a router installed; `close` ends both. */
export async function startWindows(origin) {
  const browser = await launchChromium();
  const router = new HostRouter(browser.context, origin);
  await router.install();
  return { router, close: () => browser.close() };
}
