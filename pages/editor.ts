// The editor window's page: one input handler on the root, then start-up.
import { onCellInput, startEditor } from "./editor/editor_page.ts";

document.getElementById("editorApp")!.addEventListener("input", onCellInput);
void startEditor();
