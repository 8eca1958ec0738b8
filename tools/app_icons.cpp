// Writes the application icon in the icon theme's sizes, for the desktop entry:
//   app_icons SOURCE.png OUT_DIR NAME SIZE...   ->   OUT_DIR/<S>x<S>/apps/NAME.png
// A size equal to the source's is the source itself; the others are scaled from it.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: app_icons SOURCE.png OUT_DIR NAME SIZE...\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!source) {
    std::fprintf(stderr, "app_icons: %s: %s\n", argv[1], error->message);
    return 1;
  }
  if (gdk_pixbuf_get_width(source) != gdk_pixbuf_get_height(source)) {
    std::fprintf(stderr, "app_icons: %s is not square\n", argv[1]);
    return 1;
  }
  const int full = gdk_pixbuf_get_width(source);
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > full) {
      std::fprintf(stderr, "app_icons: no %s px image from a %d px source\n", argv[i], full);
      return 1;
    }
    const std::string side = std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(argv[2]) / (side + "x" + side) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path out = dir / (std::string(argv[3]) + ".png");
    if (size == full) {
      std::filesystem::copy_file(argv[1], out, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) {
        std::fprintf(stderr, "app_icons: %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
      }
      continue;
    }
    // Hyperbolic filtering keeps small sizes free of the aliasing a bilinear reduction leaves.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
    bool ok = scaled && gdk_pixbuf_save(scaled, out.c_str(), "png", &error, nullptr);
    if (scaled) g_object_unref(scaled);
    if (!ok) {
      std::fprintf(stderr, "app_icons: %s: %s\n", out.c_str(), error ? error->message : "could not scale");
      return 1;
    }
  }
  g_object_unref(source);
  return 0;
}
