// Runs the scripts the Windows frame added for document creation as each
// document the WebView2 test double recorded would run them: a top-level
// document or a subframe, at its origin, with WebView2's message channel.
// Prints one line per document: whether the page API came to be, and with
// which window label.
//   node page_api_documents.mjs FOLDER
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import vm from "node:vm";

const folder = process.argv[2];
for (const name of readdirSync(folder).filter((n) => n.endsWith(".json")).sort()) {
  const doc = JSON.parse(readFileSync(join(folder, name), "utf8"));
  const context = vm.createContext({
    location: { origin: doc.origin, href: doc.url },
    chrome: { webview: { postMessage() {}, addEventListener() {} } },
    fetch,
    Response,
    btoa,
    setTimeout,
  });
  vm.runInContext("globalThis.window = globalThis;", context);
  // A subframe's window is not its top's.
  context.top = doc.top ? context : {};
  const where = `window ${doc.window} ${doc.top ? "top" : "frame"} ${doc.url}`;
  try {
    for (const script of doc.scripts) vm.runInContext(script, context);
    const api = context.__QUORVANE_INTERNALS__;
    console.log(api ? `${where} page-api ${api.label}` : `${where} no page-api`);
  } catch (e) {
    console.log(`${where} script error ${e && e.message ? e.message : e}`);
  }
}
