// xl/sharedStrings.xml: the workbook's table of texts, plain and rich.
#include <algorithm>
#include <cstring>
#include <optional>

#include "foundation/separate_call.h"
#include "xlsx/reader_parts.h"
#include "xlsx/text_store.h"

namespace qv {

namespace {

int upperHexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// In place: the decoded text is never longer than the escaped one.
void decodeEscapesInPlace(Text& text, std::size_t from) {
  std::size_t i = text.find(u"_x", from);
  if (i == Text::npos) return;
  std::size_t w = i;
  while (i < text.size()) {
    if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
      int v = 0;
      bool ok = true;
      for (std::size_t k = 2; k < 6 && ok; ++k) {
        int d = upperHexDigit(text[i + k]);
        ok = d >= 0;
        v = v * 16 + d;
      }
      if (ok) {
        text[w++] = static_cast<char16_t>(v);
        i += 7;
        continue;
      }
    }
    text[w++] = text[i++];
  }
  text.resize(w);
}

Text decodeEscapes(TextView text) {
  Text out(text);
  decodeEscapesInPlace(out, 0);
  return out;
}

namespace {

void addItem(SharedStrings& out, const RichText& item, bool rich) {
  if (rich) out.addRich(item);
  else out.add(item.joined);
}

enum class In : std::uint8_t { Other, PlainText, RunText };

constexpr std::size_t kUndecodedUnits = std::size_t{1} << 22;

// Where the reader is in the table, kept between calls.
struct ItemsState {
  std::uint64_t partBytes = 0;
  std::span<const std::uint32_t> kept;
  std::size_t nextKept = 0;  // into kept
  std::uint64_t item = 0;    // the number of the item being read
  In in = In::Other;
  std::size_t skipDepth = 0;  // inside a phonetic run or another element we ignore
  bool inItem = false, inRun = false, rich = false;
  bool escapes = false;  // the piece may hold an escape: it holds an underscore
  std::size_t pieceStart = 0;
};

// The event loop holds nothing that needs destroying: in the WebAssembly
// build every call made while a destructor is pending goes through a
// JavaScript trampoline, which would cost one per XML event. It reads a
// bounded number of events per call, so that a first import soon runs it
// in optimised code (a call, unlike a running loop, can switch to code
// optimised meanwhile); nothing is returned until the table is read.
[[gnu::noinline]] std::optional<ReadFailure> readItems(XmlPartReader& part, SharedStrings& out, RichText& item,
                                                       ReadBudget& budget, ItemsState& state) {
  In& in = state.in;
  std::size_t& skipDepth = state.skipDepth;
  bool &inItem = state.inItem, &inRun = state.inRun, &rich = state.rich;
  std::size_t& pieceStart = state.pieceStart;
  bool& escapes = state.escapes;

  for (int events = 0; events < 4096; ++events) {
    switch (part.next()) {
      case XmlEvent::StartElement: {
        const std::size_t depth = part.depth();
        if (skipDepth) break;
        std::string_view name = localName(part.name());
        if (depth == 1 && name == "sst") {
          // The table says how many items follow: room for the kept ones at
          // once, as many as the part can hold (an item takes at least "<si/>").
          std::uint32_t items = 0;
          if (auto v = part.attribute("uniqueCount"); v && readUnsigned(*v, UINT32_MAX, items))
            out.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>({items, state.partBytes / 5, state.kept.size()})));
        } else if (depth == 2 && name == "si") {
          rich = false;
          item.joined.clear();
          item.ends.clear();
          // An item no read sheet uses is read past, its texts unseen: the
          // table of a large sheet that is not read costs no memory.
          if (state.nextKept < state.kept.size() && state.kept[state.nextKept] == state.item) inItem = true;
          else skipDepth = depth;
          ++state.item;
        } else if (inItem && depth == 3 && name == "t") {
          in = In::PlainText;
          pieceStart = item.joined.size();
          escapes = false;
        } else if (inItem && depth == 3 && name == "r") {
          inRun = true;
        } else if (inRun && depth == 4 && name == "t") {
          in = In::RunText;
          pieceStart = item.joined.size();
          escapes = false;
        } else if (inItem && depth >= 3) {
          // Phonetic runs (rPh), run properties and extensions hold no text of the item.
          skipDepth = depth;
        }
        break;
      }
      case XmlEvent::Text:
        if (!skipDepth && in != In::Other) {
          const std::string_view text = part.text();
          appendUtf8(item.joined, text);
          escapes = escapes || std::memchr(text.data(), '_', text.size()) != nullptr;
          // A text that child elements split comes in many pieces (each one
          // of the XML reader's bounded texts): decoded as it grows, it is
          // held to the budget before it is whole.
          if (item.joined.size() - pieceStart > kUndecodedUnits) {
            if (escapes) decodeEscapesInPlace(item.joined, pieceStart);
            pieceStart = item.joined.size();
            if (!budget.roomFor(item.joined.size())) return limitFailure("texts larger than the total limit");
          }
        }
        break;
      case XmlEvent::EndElement: {
        const std::size_t depth = part.depth() + 1;  // the closed element's depth
        if (skipDepth) {
          if (depth == skipDepth) skipDepth = 0;
          break;
        }
        std::string_view name = localName(part.name());
        if (in != In::Other && name == "t") {
          if (escapes) decodeEscapesInPlace(item.joined, pieceStart);
          if (!budget.roomFor(item.joined.size())) return limitFailure("texts larger than the total limit");
          // Text outside runs keeps its place among them.
          item.ends.push_back(static_cast<std::uint32_t>(item.joined.size()));
          rich = rich || in == In::RunText;
          in = In::Other;
        } else if (inRun && depth == 3 && name == "r") {
          inRun = false;
        } else if (inItem && depth == 2 && name == "si") {
          inItem = false;
          if (!budget.takeText(item.joined.size())) return limitFailure("texts larger than the total limit");
          addItem(out, item, rich);
          ++state.nextKept;
        }
        break;
      }
      case XmlEvent::EndDocument:
        return ReadFailure{};
      case XmlEvent::Failed:
        return part.failure();
      case XmlEvent::NeedInput:
        return ReadFailure{ReadFault::Damaged, "part reader asked for input", 0};
    }
  }
  return std::nullopt;
}

}  // namespace

// <sst><si><t>plain</t></si><si><r><rPr/><t>rich</t></r>…<rPh>…</rPh></si></sst>
ReadFailure readSharedStrings(XmlPartReader& part, std::uint64_t partBytes, std::span<const std::uint32_t> kept,
                              SharedStrings& out, ReadBudget& budget) {
  // The item's pieces, decoded straight into one buffer reused from item to
  // item; `ends` marks where each piece ends (the runs of a rich item).
  RichText item;
  ItemsState state;
  state.partBytes = partBytes;
  state.kept = kept;
  for (;;)
    if (std::optional<ReadFailure> done = callSeparately<&readItems>(part, out, item, budget, state)) return *done;
}

}  // namespace qv
