#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/gtk/gtk_host.h"
#include "frame/uri_rules.h"
#include "frame/wtf8.h"

namespace qv::frame::gtk {

std::optional<Monitor> GtkWindowRec::currentMonitor(bool* failed) {
  if (failed) *failed = false;
  GdkWindow* gw = gtk_widget_get_window(window);
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!gw || !display) return std::nullopt;
  GdkMonitor* mon = gdk_display_get_monitor_at_window(display, gw);
  if (!mon) return std::nullopt;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(mon, &geometry);
  gdk_monitor_get_workarea(mon, &work);
  int scale = gdk_monitor_get_scale_factor(mon);
  if (scale <= 0) {
    if (failed) *failed = true;
    return std::nullopt;
  }
  Monitor m;
  // GDK reports logical pixels; the step wants the full physical size.
  m.width = static_cast<double>(geometry.width) * scale;
  m.height = static_cast<double>(geometry.height) * scale;
  m.scale_factor = scale;
  m.work_area.x = work.x;
  m.work_area.y = work.y;
  m.work_area.width = work.width;
  m.work_area.height = work.height;
  return m;
}

bool GtkWindowRec::setInnerSize(double width, double height) {
  if (!(width > 0) || !(height > 0)) return false;
  // GTK3 sizes are logical and its scale factor is whole, so rounding the
  // logical size rounds the physical one too.
  int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
  gtk_window_resize(GTK_WINDOW(window), w, h);
  inner_width = w;
  inner_height = h;
  return true;
}

bool GtkWindowRec::center() {
  GdkWindow* gw = gtk_widget_get_window(window);
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!gw || !display) return false;
  GdkMonitor* mon = gdk_display_get_monitor_at_window(display, gw);
  if (!mon) return false;
  GdkRectangle work;
  gdk_monitor_get_workarea(mon, &work);
  // Decorations around the content, as the window manager draws them now.
  GdkRectangle frame;
  gdk_window_get_frame_extents(gw, &frame);
  int cw = 0, ch = 0;
  gtk_window_get_size(GTK_WINDOW(window), &cw, &ch);
  int extra_w = std::max(0, frame.width - cw), extra_h = std::max(0, frame.height - ch);
  int outer_w = static_cast<int>(inner_width) + extra_w, outer_h = static_cast<int>(inner_height) + extra_h;
  int x = work.x + (work.width - outer_w) / 2;
  int y = work.y + (work.height - outer_h) / 2;
  gtk_window_move(GTK_WINDOW(window), x, y);
  return true;
}

std::pair<int, int> GtkWindowRec::innerSize() const {
  int w = 0, h = 0, scale = gtk_widget_get_scale_factor(window);
  gtk_window_get_size(GTK_WINDOW(window), &w, &h);
  return {w * scale, h * scale};
}

std::pair<int, int> GtkWindowRec::outerSize() const {
  int scale = gtk_widget_get_scale_factor(window);
  GdkRectangle r{};
  if (GdkWindow* gw = gtk_widget_get_window(window)) gdk_window_get_frame_extents(gw, &r);
  return {r.width * scale, r.height * scale};
}

DialogChoice judgeChoice(const std::string& file, const std::string& extension) {
  // The page's strings are Unicode: a path that is not UTF-8 cannot reach
  // save_export as the same path.
  if (!g_utf8_validate(file.data(), static_cast<gssize>(file.size()), nullptr)) {
    gchar* shown = g_filename_display_name(file.c_str());
    std::string text = std::string("the chosen path is not valid UTF-8, which the page cannot take: ") + shown;
    g_free(shown);
    return {DialogChoice::Refused, text};
  }
  const std::size_t sep = file.find_last_of('/');
  const std::string name = sep == std::string::npos ? file : file.substr(sep + 1);
  // A dot that only starts the name (".report") is no extension.
  const std::size_t dot = name.find_last_of('.');
  if (extension.empty() || name.empty() || (dot != std::string::npos && dot > 0)) return {DialogChoice::Path, file};
  std::string path = file + "." + extension;
  // The dialog confirmed replacing the name as typed, not this one.
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) return {DialogChoice::AskAgain, path};
  return {DialogChoice::Path, path};
}

namespace {

// One open save dialog: the page's answer and the extension of each filter.
struct OpenDialog {
  PageReply reply;
  std::vector<std::pair<GtkFileFilter*, std::string>> filters;

  std::string extension(GtkFileChooser* chooser) const {
    GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
    for (const auto& [filter, ext] : filters)
      if (filter == chosen) return ext;
    return filters.empty() ? std::string() : filters.front().second;
  }
};

void onResponse(GtkNativeDialog* d, gint response, gpointer p) {
  auto* open = static_cast<OpenDialog*>(p);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
  bool ok = true;
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    if (!file) {
      ok = false;
      result = "the save dialog returned no file path";
    } else {
      DialogChoice choice = judgeChoice(file, open->extension(chooser));
      g_free(file);
      if (choice.kind == DialogChoice::AskAgain) {
        gtk_file_chooser_set_filename(chooser, choice.text.c_str());
        gtk_native_dialog_show(d);
        return;
      }
      ok = choice.kind == DialogChoice::Path;
      result = choice.text;
    }
  }
  // The bridge counts the path only for the window that asked, if it is still there.
  open->reply(ok, result);
  g_object_unref(d);
}

}  // namespace

void GtkWindowRec::saveDialog(const SaveDialogRequest& request, PageReply reply) {
  // Modal, within the window's own group (GtkHost::createWindow): the
  // program's other windows stay usable.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                             nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // GTK takes UTF-8 only: a page's lone surrogate shows as U+FFFD here.
  if (!request.default_folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.default_folder.c_str());
  if (!request.default_name.empty())
    gtk_file_chooser_set_current_name(chooser, displayText(request.default_name).c_str());
  auto* open = new OpenDialog{std::move(reply), {}};
  for (const SaveFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    if (!f.name.empty()) gtk_file_filter_set_name(filter, displayText(f.name).c_str());
    for (const std::string& e : f.extensions) gtk_file_filter_add_pattern(filter, caseBlindPattern(e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    open->filters.emplace_back(filter, f.extensions.front());
  }
  g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), open,
                        [](gpointer p, GClosure*) { delete static_cast<OpenDialog*>(p); }, GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace qv::frame::gtk
