/* Lists the top-level windows of an X display with their titles and
 * geometry, and closes one the way a window manager's close button does
 * (WM_DELETE_WINDOW), for the host's tests under Xvfb.
 *   qv_xwin list                -> "title<TAB>x<TAB>y<TAB>width<TAB>height" per mapped window
 *   qv_xwin close TITLE-PREFIX  -> asks the first window whose title starts so to close
 *   qv_xwin type TITLE-PREFIX TEXT -> gives that window the input focus and types the
 *                                  text (ASCII; "\n" is Return, "\e" Escape) as key presses
 *                                  from the keyboard (XTest)
 *   qv_xwin keys TEXT           -> types the text into the window that has the input focus
 *   qv_xwin chord KEYS...       -> each argument one chord into the window that has the
 *                                  focus: key names (XStringToKeysym) joined by "+",
 *                                  the last one pressed while the others are held
 *   qv_xwin click TITLE-PREFIX X Y [BUTTON] -> presses and releases a mouse button (1 the
 *                                  left, 3 the right, 8 and 9 back and forward) at X, Y
 *                                  inside that window, as a mouse does (XTest)
 *   qv_xwin shot FILE.png       -> the whole screen as a PNG image
 * A window may vanish between the tree query and the questions about it (a
 * tooltip, a closing dialog); it is skipped, not fatal. */
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Xlib's default handler ends the process on any error. Here an error only
 * marks the window being asked about as gone; the scan goes on. */
static int x_failed;

static int onXError(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  x_failed = 1;
  return 0;
}

/* Runs the requests made since the last call and tells whether all of them
 * succeeded. */
static int xOk(Display *d) {
  XSync(d, False);
  int ok = !x_failed;
  x_failed = 0;
  return ok;
}

static char *titleOf(Display *d, Window w) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = NULL;
  if (XGetWindowProperty(d, w, net_name, 0, 4096, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    char *out = strdup((char *)data);
    XFree(data);
    return out;
  }
  char *name = NULL;
  if (XFetchName(d, w, &name) && name) {
    char *out = strdup(name);
    XFree(name);
    return out;
  }
  return NULL;
}

/* Key presses of a real keyboard for each character, with Shift where the
 * character sits on the key's second level. */
static int typeText(Display *d, Window w, const char *text) {
  if (w != None) {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    if (!xOk(d)) return 0;
  }
  KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (const char *c = text; *c; ++c) {
    KeySym sym = *c == '\n' ? XK_Return : *c == '\033' ? XK_Escape : (KeySym)(unsigned char)*c;
    KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return 0;
    int shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shifted) XTestFakeKeyEvent(d, shift, False, 0);
    XSync(d, False);
  }
  return xOk(d);
}

/* One chord: "Control_L+r" holds Control while r goes down and up. */
static int pressChord(Display *d, const char *chord) {
  KeyCode codes[8];
  int n = 0;
  char *copy = strdup(chord), *save = NULL;
  for (char *part = strtok_r(copy, "+", &save); part && n < 8; part = strtok_r(NULL, "+", &save)) {
    KeySym sym = XStringToKeysym(part);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
      free(copy);
      return 0;
    }
    codes[n++] = code;
  }
  free(copy);
  for (int i = 0; i < n; ++i) XTestFakeKeyEvent(d, codes[i], True, 0);
  for (int i = n - 1; i >= 0; --i) XTestFakeKeyEvent(d, codes[i], False, 0);
  return xOk(d);
}

/* The pointer moved to x, y of the window, then one press and release. */
static int clickAt(Display *d, Window w, int x, int y, unsigned int button) {
  int rx, ry;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child) || !xOk(d)) return 0;
  XRaiseWindow(d, w);
  XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, 0);
  XSync(d, False);
  XTestFakeButtonEvent(d, button, True, 0);
  XTestFakeButtonEvent(d, button, False, 0);
  return xOk(d);
}

static int writeShot(Display *d, const char *file) {
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, root, &a)) return 0;
  XImage *img = XGetImage(d, root, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  FILE *out = fopen(file, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  unsigned char *row = malloc((size_t)a.width * 3);
  int ok = out && png && info && row && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, out);
    png_set_IHDR(png, info, (png_uint_32)a.width, (png_uint_32)a.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        row[x * 3] = (unsigned char)((p & img->red_mask) >> 16);
        row[x * 3 + 1] = (unsigned char)((p & img->green_mask) >> 8);
        row[x * 3 + 2] = (unsigned char)(p & img->blue_mask);
      }
      png_write_row(png, row);
    }
    png_write_end(png, NULL);
  }
  if (png) png_destroy_write_struct(&png, info ? &info : NULL);
  free(row);
  if (out && fclose(out) != 0) ok = 0;
  XDestroyImage(img);
  return ok;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "qv_xwin: no display\n");
    return 1;
  }
  XSetErrorHandler(onXError);
  if (strcmp(argv[1], "keys") == 0) {
    int ok = argc > 2 && typeText(d, None, argv[2]);
    XCloseDisplay(d);
    return ok ? 0 : 1;
  }
  if (strcmp(argv[1], "chord") == 0) {
    int ok = argc > 2;
    for (int i = 2; ok && i < argc; ++i) ok = pressChord(d, argv[i]);
    XCloseDisplay(d);
    if (!ok) fprintf(stderr, "qv_xwin: a chord names a key this keyboard lacks\n");
    return ok ? 0 : 1;
  }
  if (strcmp(argv[1], "shot") == 0) {
    int ok = argc > 2 && writeShot(d, argv[2]);
    XCloseDisplay(d);
    if (!ok) fprintf(stderr, "qv_xwin: no picture of the screen\n");
    return ok ? 0 : 1;
  }
  Window root = DefaultRootWindow(d), parent, *kids = NULL;
  unsigned int count = 0;
  XQueryTree(d, root, &root, &parent, &kids, &count);
  int found = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    int got = XGetWindowAttributes(d, kids[i], &a);
    if (!xOk(d) || !got || a.map_state != IsViewable) continue;
    char *title = titleOf(d, kids[i]);
    if (!xOk(d) || !title) {
      free(title);
      continue;
    }
    if (strcmp(argv[1], "list") == 0) {
      int x, y;
      Window child;
      int placed = XTranslateCoordinates(d, kids[i], root, 0, 0, &x, &y, &child);
      if (!xOk(d) || !placed) {
        free(title);
        continue;
      }
      printf("%s\t%d\t%d\t%d\t%d\n", title, x, y, a.width, a.height);
    } else if (strcmp(argv[1], "close") == 0 && argc > 2 && !found && strncmp(title, argv[2], strlen(argv[2])) == 0) {
      XEvent e;
      memset(&e, 0, sizeof e);
      e.xclient.type = ClientMessage;
      e.xclient.window = kids[i];
      e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, kids[i], False, NoEventMask, &e);
      /* Sent only if the window was still there; else the next match is asked. */
      found = xOk(d);
    } else if (strcmp(argv[1], "click") == 0 && argc > 4 && !found && strncmp(title, argv[2], strlen(argv[2])) == 0) {
      found = clickAt(d, kids[i], atoi(argv[3]), atoi(argv[4]), argc > 5 ? (unsigned)atoi(argv[5]) : 1);
    } else if (strcmp(argv[1], "type") == 0 && argc > 3 && !found && strncmp(title, argv[2], strlen(argv[2])) == 0) {
      found = typeText(d, kids[i], argv[3]);
    }
    free(title);
  }
  if (kids) XFree(kids);
  XCloseDisplay(d);
  if ((strcmp(argv[1], "close") == 0 || strcmp(argv[1], "type") == 0 || strcmp(argv[1], "click") == 0) && !found) {
    fprintf(stderr, "qv_xwin: no window titled %s\n", argc > 2 ? argv[2] : "");
    return 1;
  }
  return 0;
}
