// Arbitrary bytes through the reader as a workbook would go: ZIP open, then
// every entry streamed through the XML reader. Bytes that are no ZIP are
// read as an XML document directly, whole and in pieces, and compared with
// expat. Besides the sanitizers' own findings, the target traps when
//  - an entry read through the part reader gives other events than the same
//    bytes read at once,
//  - an XML document gives other events when cut into pieces,
//  - the reader and expat disagree on a document both are meant to judge
//    alike (ASCII, no DTD, within the limits).
#include <expat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ooxml/part_reader.h"

namespace {

using namespace qv;

// Small limits keep every input fast; the code paths are the same.
const ZipLimits kZipLimits{.maxEntries = 1000, .maxPartBytes = 4u << 20, .maxTotalBytes = 16u << 20,
                           .maxRatio = 200, .ratioSlack = 64u << 10};

void logEvent(std::string& log, XmlEvent ev, std::string_view name, std::span<const XmlAttribute> attrs,
              std::string_view text) {
  switch (ev) {
    case XmlEvent::StartElement:
      log += '<';
      log += name;
      for (const XmlAttribute& a : attrs) {
        log += ' ';
        log += a.name;
        log += "=\"";
        log += a.value;
        log += '"';
      }
      log += '>';
      break;
    case XmlEvent::EndElement:
      log += "</";
      log += name;
      log += '>';
      break;
    case XmlEvent::Text:
      if (text.empty()) __builtin_trap();
      log += '[';
      log += text;
      log += ']';
      break;
    case XmlEvent::EndDocument:
      log += '.';
      break;
    default:
      break;
  }
}

struct Outcome {
  std::string log;
  ReadFault fault = ReadFault::None;
};

Outcome readXml(std::string_view doc, std::size_t chunk) {
  Outcome out;
  XmlReader r;
  std::size_t fed = 0;
  for (;;) {
    const XmlEvent ev = r.next();
    if (ev == XmlEvent::NeedInput) {
      if (fed == doc.size()) {
        r.finishInput();
      } else {
        const std::size_t n = std::min(chunk, doc.size() - fed);
        r.feed(doc.substr(fed, n));
        fed += n;
      }
      continue;
    }
    if (ev == XmlEvent::Failed) {
      out.fault = r.failure().fault;
      return out;
    }
    logEvent(out.log, ev, r.name(), r.attributes(), r.text());
    if (ev == XmlEvent::EndDocument) return out;
  }
}

// expat's view of a document in the same notation: character data between
// two tags joined, comments and processing instructions dropped.
struct Expat {
  std::string log, text;
  void flush() {
    if (!text.empty()) log += '[' + text + ']';
    text.clear();
  }
};

bool readWithExpat(std::string_view doc, std::string& log) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  Expat state;
  XML_SetUserData(p, &state);
  XML_SetElementHandler(
      p,
      [](void* u, const XML_Char* name, const XML_Char** attrs) {
        auto& s = *static_cast<Expat*>(u);
        s.flush();
        s.log += '<';
        s.log += name;
        for (; *attrs; attrs += 2) {
          s.log += ' ';
          s.log += attrs[0];
          s.log += "=\"";
          s.log += attrs[1];
          s.log += '"';
        }
        s.log += '>';
      },
      [](void* u, const XML_Char* name) {
        auto& s = *static_cast<Expat*>(u);
        s.flush();
        s.log += "</";
        s.log += name;
        s.log += '>';
      });
  XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* data, int len) {
    static_cast<Expat*>(u)->text.append(data, std::size_t(len));
  });
  const bool ok = XML_Parse(p, doc.data(), int(doc.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  log = state.log + ".";
  return ok;
}

bool judgedAlike(std::string_view doc) {
  for (unsigned char c : doc)
    if (c >= 0x80) return false;  // expat's name rules predate XML 1.0's fifth edition
  // A DTD is refused here by design; expat would read it. So are encodings
  // other than UTF-8, which expat converts.
  return doc.find("<!DOCTYPE") == std::string_view::npos && doc.find("encoding") == std::string_view::npos;
}

void fuzzXml(std::string_view doc) {
  const Outcome whole = readXml(doc, doc.size() + 1);
  const std::size_t chunk = doc.empty() ? 1 : 1 + std::uint8_t(doc[0]) % 13;
  const Outcome pieces = readXml(doc, chunk);
  if (whole.log != pieces.log || whole.fault != pieces.fault) __builtin_trap();
  if (whole.fault == ReadFault::Limit || !judgedAlike(doc)) return;
  std::string expatLog;
  const bool expatOk = readWithExpat(doc, expatLog);
  const bool ours = whole.fault == ReadFault::None;
  if (ours != expatOk) __builtin_trap();
  if (ours && whole.log != expatLog) __builtin_trap();
}

void fuzzZip(ZipArchive& archive) {
  for (const ZipEntry& entry : archive.entries()) {
    Outcome streamed;
    {
      XmlPartReader part(archive, entry);
      for (;;) {
        const XmlEvent ev = part.next();
        if (ev == XmlEvent::Failed) {
          streamed.fault = part.failure().fault;
          break;
        }
        logEvent(streamed.log, ev, part.name(), part.attributes(), part.text());
        if (ev == XmlEvent::EndDocument) break;
      }
    }
    std::string bytes;
    if (readWholeEntry(archive, entry, bytes, 1u << 20)) continue;
    // The entry itself is sound, so the streamed events must be those of its
    // bytes read at once.
    const Outcome whole = readXml(bytes, bytes.size() + 1);
    if (whole.log != streamed.log || whole.fault != streamed.fault) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZipArchive archive;
  if (archive.open({data, size}, kZipLimits)) {
    fuzzXml(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
  }
  fuzzZip(archive);
  return 0;
}
