// Draws the application icon at the six sizes of the icon group and writes them
// as PNG files, the Windows icon file that bundles them, and a source file that
// embeds the PNGs and the decoded 32-pixel picture. Drawn by code so that no
// binary image is kept in the sources.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Colour channels on the 0 to 255 scale, kept as doubles so that draw can average samples before
// rounding.
struct Rgb {
  double r, g, b;
};

// Coverage-weighted colour of one sample point of the design on a unit square.
Rgb sample(double x, double y) {
  const Rgb background{0x1F, 0x2A, 0x44};
  const Rgb frame{0xE8, 0xEC, 0xF4};
  const Rgb slot{0x2B, 0x38, 0x57};
  const Rgb devices[] = {{0x4F, 0x75, 0xDB}, {0x16, 0xA6, 0xA2}, {0xE6, 0x9B, 0x4B}, {0x83, 0x67, 0xD9}};
  // Rack frame: a tall rectangle in the middle.
  const double fx0 = 0.22, fx1 = 0.78, fy0 = 0.10, fy1 = 0.90, border = 0.06;
  // Coordinates are fractions of the icon side, with y growing downward. Points outside the frame
  // rectangle are background, and points within border of its edge are the light frame.
  if (x < fx0 || x > fx1 || y < fy0 || y > fy1) return background;
  if (x < fx0 + border || x > fx1 - border || y < fy0 + border || y > fy1 - border) return frame;
  // Inside: four device blocks with gaps.
  const double iy0 = fy0 + border + 0.03, iy1 = fy1 - border - 0.03;
  // The inner area is split into four equal rows. k picks the row, and the clamp keeps a point
  // exactly at iy1 in row 3 instead of row 4.
  const double h = (iy1 - iy0) / 4.0;
  if (y < iy0 || y > iy1) return slot;
  int k = static_cast<int>((y - iy0) / h);
  if (k > 3) k = 3;
  double local = (y - iy0) - k * h;
  // The outer 14 percent at the top and bottom of each row, and a 0.04 margin at the sides, stay
  // slot colour, which leaves gaps between the blocks.
  if (local < h * 0.14 || local > h * 0.86) return slot;
  if (x < fx0 + border + 0.04 || x > fx1 - border - 0.04) return slot;
  return devices[k];
}

// Averages a 4 by 4 grid of sample points per pixel, placed at sub-cell centres. For pixel 0 of a
// 16-pixel icon, the x samples are 0.125/16, 0.375/16, 0.625/16 and 0.875/16, so pixels crossed by
// an edge get blended colours. Alpha is always 255.
std::vector<std::uint8_t> draw(unsigned size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  const int ss = 4;  // supersampling per axis
  for (unsigned py = 0; py < size; ++py) {
    for (unsigned px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          Rgb c = sample((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size);
          r += c.r;
          g += c.g;
          b += c.b;
        }
      std::size_t at = (static_cast<std::size_t>(py) * size + px) * 4;
      rgba[at] = static_cast<std::uint8_t>(std::lround(r / (ss * ss)));
      rgba[at + 1] = static_cast<std::uint8_t>(std::lround(g / (ss * ss)));
      rgba[at + 2] = static_cast<std::uint8_t>(std::lround(b / (ss * ss)));
      rgba[at + 3] = 255;
    }
  }
  return rgba;
}

// Writes the value big-endian, the byte order PNG uses for its integers.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// A PNG chunk is length, type, data and CRC. The CRC covers the type and data but not the length,
// which is why start is taken after the length is written.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> encodePng(unsigned size, const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, size);
  put32(ihdr, size);
  // Bit depth 8 and colour type 6 (RGBA), followed by the default compression, filter and
  // interlace methods.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk(out, "IHDR", ihdr);
  std::vector<std::uint8_t> raw;
  for (unsigned y = 0; y < size; ++y) {
    // Each scanline is prefixed by filter type 0, so the rows are stored unfiltered.
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + y * size * 4, rgba.begin() + (y + 1) * size * 4);
  }
  // compressBound sizes the buffer for any possible result. compress2 writes the zlib stream that
  // IDAT expects and sets len to the bytes actually used.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> z(len);
  if (compress2(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) throw std::runtime_error("deflate");
  z.resize(len);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state reports a failure to open the file as well as a failed write.
  if (!f) throw std::runtime_error("cannot write " + path);
}

void writeArray(std::ostream& os, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  // Emits the bytes as a decimal C++ array, 20 values per line, for the generated source.
  os << "const std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) os << "\n ";
    os << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  os << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2; any thrown error exits with 1.
  if (argc != 3) {
    std::cerr << "usage: make_icons ICON_FOLDER OUTPUT.cpp\n";
    return 2;
  }
  try {
    const std::string folder = argv[1];
    const unsigned sizes[] = {32, 16, 24, 48, 64, 256};  // the icon group's order
    std::vector<std::vector<std::uint8_t>> pngs;
    std::vector<std::uint8_t> rgba32;
    for (unsigned s : sizes) {
      auto rgba = draw(s);
      if (s == 32) rgba32 = rgba;
      pngs.push_back(encodePng(s, rgba));
      writeFile(folder + "/icon-" + std::to_string(s) + ".png", pngs.back());
    }
    // pngs.back() is the last size in the list, the 256-pixel image.
    writeFile(folder + "/icon.png", pngs.back());

    // ICO header: reserved 0, type 1 for icons, then the image count as a little-endian 16-bit
    // value.
    std::vector<std::uint8_t> ico = {0, 0, 1, 0, static_cast<std::uint8_t>(pngs.size()), 0};
    // Image data starts after the 6-byte header and one 16-byte directory entry per image: 6 + 16
    // × 6 = 102 for six images.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
    auto le16 = [&](std::uint32_t v) { ico.push_back(v & 0xFF); ico.push_back((v >> 8) & 0xFF); };
    auto le32 = [&](std::uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); };
    for (std::size_t i = 0; i < pngs.size(); ++i) {
      // A one-byte dimension cannot hold 256, so the format writes 0 for that size.
      std::uint8_t dim = sizes[i] >= 256 ? 0 : static_cast<std::uint8_t>(sizes[i]);
      ico.insert(ico.end(), {dim, dim, 0, 0});
      // One colour plane and 32 bits per pixel, then each PNG's byte size and offset. Offsets
      // advance by each size, so the images follow one another in directory order.
      le16(1);
      le16(32);
      le32(static_cast<std::uint32_t>(pngs[i].size()));
      le32(offset);
      offset += static_cast<std::uint32_t>(pngs[i].size());
    }
    // Appended in the same order as the directory entries, which is what the offsets assume.
    for (const auto& p : pngs) ico.insert(ico.end(), p.begin(), p.end());
    writeFile(folder + "/icon.ico", ico);

    std::ostringstream os;
    os << "// Generated by make_icons at build time.\n#include \"config/app_config.h\"\n\nnamespace qv {\nnamespace {\n";
    for (std::size_t i = 0; i < pngs.size(); ++i) writeArray(os, "kPng" + std::to_string(sizes[i]), pngs[i]);
    writeArray(os, "kRgba32", rgba32);
    os << "const IconImage kImages[] = {\n";
    // Each entry refers to an array written above by size, so the names here must match the ones
    // used by writeArray.
    for (unsigned s : sizes) os << "  {" << s << ", kPng" << s << ", sizeof kPng" << s << "},\n";
    os << "};\n}  // namespace\n\n"
       << "std::span<const IconImage> embeddedIconImages() { return kImages; }\n"
       << "Icon embeddedDefaultIcon() { return Icon{32, 32, std::vector<std::uint8_t>(kRgba32, kRgba32 + sizeof kRgba32)}; }\n"
       << "}  // namespace qv\n";
    std::ofstream out(argv[2]);
    out << os.str();
    if (!out) throw std::runtime_error("cannot write the icon source");
  } catch (const std::exception& e) {
    std::cerr << "make_icons: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
