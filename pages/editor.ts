// The editor window's page: one input handler on the root, then start-up.
import { onCellInput, onCellTouched, startEditor } from "./editor/editor_page.ts";

const app = document.getElementById("editorApp")!;
app.addEventListener("input", onCellInput);
// Which text areas were used since the last draw; scroll events do not bubble.
app.addEventListener("focusin", onCellTouched);
app.addEventListener("scroll", onCellTouched, { capture: true, passive: true });
void startEditor();
