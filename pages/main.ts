// The main window's page: reads the stored settings, builds the state and
// draws the window. Nothing here waits for the host or for fonts.
import { guardDocumentDrops } from "./main/import_panel.ts";
import { renderApp } from "./main/shell.ts";
import { createState } from "./main/state.ts";
import { createPreviewObserver } from "./main/view.ts";

createState();
createPreviewObserver();
guardDocumentDrops();
renderApp();
// For the start-up benchmark and the tests: the first full render is done.
performance.mark("qv-first-render");
document.documentElement.dataset.ready = "true";
