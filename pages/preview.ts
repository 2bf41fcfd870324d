// The enlarged-preview window's page.
import { startPreviewPage } from "./preview/preview_page.ts";

startPreviewPage();
