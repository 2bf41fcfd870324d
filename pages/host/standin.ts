// A stand-in for the host API with the same shape, for browser tests: it
// records every call, relays events between stand-ins of one router (one
// per window), and answers commands, windows and dialogs with what the test
// sets up.
import type { HostApi, HostEvent, SaveDialogOptions, WindowOptions } from "./host.ts";

export interface RecordedCall {
  kind: "invoke" | "emit" | "emitTo" | "listen" | "unlisten" | "createWindow" | "setTitle" | "saveDialog";
  label: string;
  args: unknown[];
}

const NAME = /^[A-Za-z0-9\-/:_]+$/;

/** Plays the host for several windows: events, window creation and answers. */
export class HostRouter {
  readonly calls: RecordedCall[] = [];
  readonly windows = new Map<string, StandInHost>();
  /** Answers of host commands by name; a function may throw a text to reject. */
  commands: Record<string, (args: Record<string, unknown>, label: string) => unknown> = {
    save_export: () => null,
    open_download: (args) => {
      if (args.platform !== "windows" && args.platform !== "macos") throw "Unknown platform";
      return null;
    },
  };
  /** What the save dialog answers next (a path, or null for a cancel). */
  dialogAnswer: string | null = null;
  /** Called when a page creates a window; return false to make creation fail. */
  onCreateWindow: (label: string, options: WindowOptions) => boolean = () => true;
  private nextListener = 1;

  window(label: string): StandInHost {
    let w = this.windows.get(label);
    if (!w) {
      w = new StandInHost(this, label);
      this.windows.set(label, w);
    }
    return w;
  }

  /** @internal */ record(kind: RecordedCall["kind"], label: string, args: unknown[]): void {
    this.calls.push({ kind, label, args: structuredClone(args) });
  }

  /** @internal */ listenerId(): number {
    return this.nextListener++;
  }
}

export class StandInHost implements HostApi {
  readonly titles: string[] = [];
  private readonly listeners = new Map<string, Map<number, (e: HostEvent<any>) => void>>();

  constructor(private readonly router: HostRouter, readonly label: string) {}

  async invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.router.record("invoke", this.label, [command, args instanceof Object && "bytes" in args ? { ...args, bytes: Array.from(args.bytes as ArrayLike<number>) } : args]);
    const answer = this.router.commands[command];
    if (!answer) throw `command \`${command}\` not found`;
    return answer(args, this.label) ?? null;
  }

  async emit(event: string, payload?: unknown): Promise<null> {
    this.router.record("emit", this.label, [event, payload]);
    if (!NAME.test(event)) throw "event names hold only letters, digits, -, /, : and _";
    for (const w of this.router.windows.values()) w.deliver(event, payload);
    return null;
  }

  async emitTo(target: string, event: string, payload?: unknown): Promise<null> {
    this.router.record("emitTo", this.label, [target, event, payload]);
    if (!NAME.test(event)) throw "event names hold only letters, digits, -, /, : and _";
    this.router.windows.get(target)?.deliver(event, payload);
    return null;
  }

  async listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<() => Promise<null>> {
    this.router.record("listen", this.label, [event]);
    if (!NAME.test(event)) throw "event names hold only letters, digits, -, /, : and _";
    const id = this.router.listenerId();
    if (!this.listeners.has(event)) this.listeners.set(event, new Map());
    this.listeners.get(event)!.set(id, handler);
    return () => this.unlisten(event, id);
  }

  async unlisten(event: string, id: number): Promise<null> {
    this.router.record("unlisten", this.label, [event, id]);
    this.listeners.get(event)?.delete(id);
    return null;
  }

  async createWindow(label: string, options: WindowOptions): Promise<null> {
    this.router.record("createWindow", this.label, [label, options]);
    if (!NAME.test(label)) throw `the window label \`${label}\` holds characters other than letters, digits, -, /, : and _`;
    if (this.router.windows.has(label)) throw `a window with the label \`${label}\` already exists`;
    if (!this.router.onCreateWindow(label, options)) throw `the window \`${label}\` could not be created`;
    this.router.window(label);
    return null;
  }

  async setTitle(title: string): Promise<null> {
    this.router.record("setTitle", this.label, [title]);
    this.titles.push(title);
    return null;
  }

  async saveDialog(options: SaveDialogOptions): Promise<string | null> {
    this.router.record("saveDialog", this.label, [options]);
    return this.router.dialogAnswer;
  }

  /** Delivers an event to this window's listeners, as the host does. */
  deliver(event: string, payload: unknown): void {
    const handlers = this.listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of Array.from(handlers)) handler({ event, id, payload: structuredClone(payload) });
  }

}
