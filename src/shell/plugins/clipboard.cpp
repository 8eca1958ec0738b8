#include "shell/plugins/clipboard.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/shell.hpp"
#include "shell/plugins/util.hpp"

namespace shell::plugins {

namespace {

// Decodes PNG bytes; nullptr with `error` set when they are not a PNG image.
GdkPixbuf* decode_png(const std::string& bytes, std::string& error) {
  GError* err = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &err);
  if (!loader) {
    error = std::string("PNG images cannot be read here: ") + err->message;
    g_error_free(err);
    return nullptr;
  }
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &err) &&
            gdk_pixbuf_loader_close(loader, &err);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  if (!ok) {
    error = std::string("The image is not a valid PNG: ") + (err ? err->message : "unreadable");
    if (err) g_error_free(err);
    gdk_pixbuf_loader_close(loader, nullptr);  // a loader is closed before it is freed
  } else if (!pixbuf) {
    error = "The image is not a valid PNG";
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

Plugin clipboard_plugin() {
  Plugin p{"clipboard", {}};
  // GTK keeps serving what we set while the main loop runs, until another program takes the clipboard.
  p.commands["write_text"] = [](GtkShell&, PluginCall call, Respond respond) {
    auto text = text_arg(call.args, "text");
    if (!text) return respond(Reply::error("write_text needs the text to copy"));
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text->data(), static_cast<gint>(text->size()));
    respond(Reply::null());
  };
  p.commands["write_image"] = [](GtkShell&, PluginCall call, Respond respond) {
    auto b64 = text_arg(call.args, "png");
    if (!b64) return respond(Reply::error("write_image needs the PNG bytes (base64)"));
    auto bytes = base64_decode(*b64);
    if (!bytes || bytes->empty()) return respond(Reply::error("The image is not valid base64"));
    std::string error;
    GdkPixbuf* pixbuf = decode_png(*bytes, error);
    if (!pixbuf) return respond(Reply::error(error));
    // The clipboard offers image/png among the image targets GTK derives from the pixbuf.
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_image(cb, pixbuf);
    g_object_unref(pixbuf);
    respond(Reply::null());
  };
  return p;
}

}  // namespace shell::plugins
