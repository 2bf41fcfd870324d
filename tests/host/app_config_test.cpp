#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "config/app_config.h"

namespace qv {
namespace {

TEST(AppConfig, ChecksItsValues) {
  const std::pair<const char*, bool> versions[] = {
      {"1.0.14", true}, {"0.0.0", true}, {"1.2.3-rc.1+build.5", true}, {"1.0", false},
      {"01.0.14", false}, {"1.0.14-", false}, {"1.0.14-01", false}, {"v1.0.14", false}, {"1.0.14 ", false},
  };
  for (auto [text, ok] : versions) EXPECT_EQ(parseSemver(text).has_value(), ok) << text;
  const std::pair<const char*, bool> urls[] = {
      {"http://localhost:1420/", true}, {"http://localhost:1420", true}, {"https://127.0.0.1/", true},
      {"localhost:1420", false}, {"http://:1420/", false}, {"http://localhost:99999/", false}, {"ftp://x/", false},
  };
  for (auto [text, ok] : urls) EXPECT_EQ(parseDevUrl(text), ok) << text;
}

TEST(AppConfig, DefaultIconIsTheDecoded32PixelImage) {
  Icon icon = embeddedDefaultIcon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;

  auto images = embeddedIconImages();
  std::vector<std::uint32_t> sizes;
  for (const IconImage& im : images) sizes.push_back(im.size);
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{32, 16, 24, 48, 64, 256}));
  for (const IconImage& im : images) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, im.png, im.png_size, nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
    EXPECT_EQ(gdk_pixbuf_get_width(pb), static_cast<int>(im.size));
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pb), 4);
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pb), 8);
    if (im.size == 32) {
      const guint8* px = gdk_pixbuf_read_pixels(pb);
      int stride = gdk_pixbuf_get_rowstride(pb);
      std::vector<std::uint8_t> decoded;
      for (int y = 0; y < 32; ++y) decoded.insert(decoded.end(), px + y * stride, px + y * stride + 32 * 4);
      EXPECT_EQ(decoded, icon.rgba);
    }
    g_object_unref(loader);
  }
}

}  // namespace
}  // namespace qv
