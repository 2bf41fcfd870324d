// Writes a minimal WebAssembly module exporting add(i32, i32) -> i32, so the
// host's tests can load WebAssembly from the embedded table without the core.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const unsigned char module[] = {
      0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,        // "\0asm", version 1
      0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,  // type: (i32, i32) -> i32
      0x03, 0x02, 0x01, 0x00,                                // one function of that type
      0x07, 0x07, 0x01, 0x03, 'a', 'd', 'd', 0x00, 0x00,     // export "add"
      0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b,  // local.get 0, local.get 1, i32.add
  };
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  bool ok = std::fwrite(module, 1, sizeof module, f) == sizeof module;
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
