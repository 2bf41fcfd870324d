// Makes again, with the native build, the exports that
// gen_module_archives.mjs had the WebAssembly module make, and compares them
// entry by entry (header and compressed data): the module's own build of
// zlib must deflate exactly as the system's does. Exits non-zero on a difference or a short file.
//
//   module_archives_check <archives-file>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "routines/routines.h"

namespace {

std::vector<std::uint8_t> fromBase64(const std::string& s) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  unsigned bits = 0;
  int count = 0;
  for (char c : s) {
    int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// The archive's entries by name, each its local header and compressed data
// (the writer puts sizes in the local headers). The document properties
// hold the time of writing, so they are left out.
std::map<std::string, std::vector<std::uint8_t>> entries(const std::vector<std::uint8_t>& zip) {
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(zip[at] | zip[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::map<std::string, std::vector<std::uint8_t>> out;
  std::size_t at = 0;
  while (at + 30 <= zip.size() && u32(at) == 0x04034b50) {
    std::size_t nameLength = u16(at + 26), end = at + 30 + nameLength + u16(at + 28) + u32(at + 18);
    if (end > zip.size()) break;
    std::string name(zip.begin() + at + 30, zip.begin() + at + 30 + nameLength);
    if (name != "docProps/core.xml") out[name].assign(zip.begin() + at, zip.begin() + end);
    at = end;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: module_archives_check <archives-file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string request, archive;
  int compared = 0, different = 0;
  while (std::getline(in, request)) {
    if (request.rfind("END ", 0) == 0) {
      if (std::stoi(request.substr(4)) != compared || compared == 0) {
        std::fprintf(stderr, "module_archives_check: %d archives compared, the file lists %s\n", compared, request.c_str() + 4);
        return 1;
      }
      std::printf("module_archives_check: %d archives, %d different\n", compared, different);
      return different ? 1 : 0;
    }
    if (!std::getline(in, archive)) break;
    std::optional<qv::routines::Request> r = qv::routines::parseRequest(qv::fromUtf8(request));
    if (!r) {
      std::fprintf(stderr, "module_archives_check: case %d is no request\n", compared + 1);
      return 1;
    }
    auto native = entries(qv::routines::call(*r).bytes), module = entries(fromBase64(archive));
    if (native.size() < 5 || native != module) {
      std::fprintf(stderr, "module_archives_check: case %d differs (%zu entries natively, %zu in the module's)\n",
                   compared + 1, native.size(), module.size());
      ++different;
    }
    ++compared;
  }
  std::fprintf(stderr, "module_archives_check: the file ends early\n");
  return 1;
}
