// Build tool: writes the three example workbooks into the folder given.
//   make_templates OUT_DIR SITE SECOND
// SITE and SECOND are the maker's two addresses (scheme and host).
#include <filesystem>
#include <fstream>
#include <iostream>

#include "templates/example_workbooks.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_templates OUT_DIR SITE SECOND\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const qv::MakerAddresses maker{argv[2], argv[3]};
    for (qv::Language lang : {qv::Language::ZhCN, qv::Language::ZhTW, qv::Language::En}) {
      const auto bytes = qv::exampleWorkbook(lang, maker);
      const auto path = dir / qv::exampleWorkbookName(lang);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) throw std::runtime_error("cannot write " + path.string());
    }
  } catch (const std::exception& e) {
    std::cerr << "make_templates: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
