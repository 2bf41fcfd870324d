// Compares numberToText and textToNumber with the vectors that
// gen_number_vectors.mjs wrote from a JavaScript engine's String() and
// Number(). Prints the first mismatches and the time taken; exits non-zero
// on any mismatch or on a short file.
//
//   number_vectors_check <vectors-file>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/number_text.h"

namespace {

struct DoubleCase {
  std::uint64_t bits;
  std::string text;
};
struct TextCase {
  std::uint64_t bits;
  qv::Text text;
};

double fromBits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}
std::uint64_t toBits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

bool parseHex(const std::string& s, std::size_t at, std::size_t count, std::uint64_t& out) {
  if (at + count > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    out = out << 4 | static_cast<unsigned>(d);
  }
  return true;
}

bool unescape(const std::string& s, std::size_t at, qv::Text& out) {
  for (std::size_t i = at; i < s.size();) {
    if (s[i] != '\\') {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(s[i++])));
      continue;
    }
    std::uint64_t unit;
    if (i + 1 >= s.size() || s[i + 1] != 'u' || !parseHex(s, i + 2, 4, unit)) return false;
    out.push_back(static_cast<char16_t>(unit));
    i += 6;
  }
  return true;
}

std::string describe(const qv::Text& t) {
  std::string s;
  for (char16_t u : t) {
    if (u > 0x20 && u < 0x7f) {
      s.push_back(static_cast<char>(u));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
      s += buf;
    }
  }
  return s.size() > 120 ? s.substr(0, 120) + "..." : s;
}

bool sameNumber(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || toBits(a) == toBits(b);
}

double millisSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

constexpr int kShown = 10;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: number_vectors_check <vectors-file>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<DoubleCase> doubles;
  std::vector<TextCase> texts;
  bool ended = false;
  long long endDoubles = -1, endTexts = -1;
  std::string line;
  std::size_t lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::uint64_t bits = 0;
    bool ok = false;
    if (line.rfind("D ", 0) == 0 && line.size() > 19 && line[18] == ' ') {
      ok = parseHex(line, 2, 16, bits);
      if (ok) doubles.push_back({bits, line.substr(19)});
    } else if (line.rfind("S ", 0) == 0 && line.size() >= 20 && line[18] == ' ' &&
               line[19] == '=') {
      qv::Text t;
      ok = parseHex(line, 2, 16, bits) && unescape(line, 20, t);
      if (ok) texts.push_back({bits, std::move(t)});
    } else if (line.rfind("END ", 0) == 0) {
      ok = std::sscanf(line.c_str() + 4, "%lld %lld", &endDoubles, &endTexts) == 2;
      ended = ok;
    }
    if (!ok) {
      std::fprintf(stderr, "%s:%zu: unreadable line\n", argv[1], lineNo);
      return 2;
    }
  }
  if (!ended || endDoubles != static_cast<long long>(doubles.size()) ||
      endTexts != static_cast<long long>(texts.size()) || doubles.empty()) {
    std::fprintf(stderr, "%s: incomplete (%zu doubles, %zu texts read)\n", argv[1],
                 doubles.size(), texts.size());
    return 2;
  }

  int failures = 0;

  // String(v)
  std::vector<std::string> written(doubles.size());
  auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    written[i] = qv::numberToAscii(fromBits(doubles[i].bits));
  }
  double writeMs = millisSince(t0);
  std::size_t writeMismatches = 0;
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    if (written[i] == doubles[i].text) continue;
    if (++writeMismatches <= kShown) {
      std::printf("numberToText(%016llx) = %s, expected %s\n",
                  static_cast<unsigned long long>(doubles[i].bits), written[i].c_str(),
                  doubles[i].text.c_str());
    }
  }
  std::printf("numberToText: %zu values, %zu mismatches, %.1f ms (%.0f ns each)\n",
              doubles.size(), writeMismatches, writeMs, writeMs * 1e6 / doubles.size());

  // Number(String(v)) == v
  std::vector<qv::Text> wide(doubles.size());
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    wide[i] = qv::Text(doubles[i].text.begin(), doubles[i].text.end());
  }
  std::vector<double> readBack(doubles.size());
  t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < doubles.size(); ++i) readBack[i] = qv::textToNumber(wide[i]);
  double readBackMs = millisSince(t0);
  std::size_t readBackMismatches = 0;
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    double v = fromBits(doubles[i].bits);
    // String(-0) is "0", which reads back as +0.
    double expected = v == 0 ? 0.0 : v;
    if (sameNumber(readBack[i], expected)) continue;
    if (++readBackMismatches <= kShown) {
      std::printf("textToNumber(%s) = %016llx, expected %016llx\n", doubles[i].text.c_str(),
                  static_cast<unsigned long long>(toBits(readBack[i])),
                  static_cast<unsigned long long>(toBits(expected)));
    }
  }
  std::printf("textToNumber of those texts: %zu mismatches, %.1f ms (%.0f ns each)\n",
              readBackMismatches, readBackMs, readBackMs * 1e6 / doubles.size());

  // Number(s)
  std::vector<double> read(texts.size());
  t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < texts.size(); ++i) read[i] = qv::textToNumber(texts[i].text);
  double readMs = millisSince(t0);
  std::size_t readMismatches = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (sameNumber(read[i], fromBits(texts[i].bits))) continue;
    if (++readMismatches <= kShown) {
      std::printf("textToNumber(\"%s\") = %016llx, expected %016llx\n",
                  describe(texts[i].text).c_str(),
                  static_cast<unsigned long long>(toBits(read[i])),
                  static_cast<unsigned long long>(texts[i].bits));
    }
  }
  std::printf("textToNumber: %zu texts, %zu mismatches, %.1f ms\n", texts.size(), readMismatches,
              readMs);

  failures = static_cast<int>(writeMismatches + readBackMismatches + readMismatches > 0);
  return failures;
}
