// The package: from the ZIP container through the relationships to the
// workbook part, its sheet list, shared strings, styles and worksheets.
#include <algorithm>

#include "foundation/separate_call.h"
#include "xlsx/reader_parts.h"

namespace qv {

namespace {

struct Relationship {
  std::string id, type, target;
  bool external = false;
};

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Relationship types end in the same word in the transitional and the strict namespaces.
bool hasType(const Relationship& r, std::string_view word) {
  return endsWith(r.type, word) && r.type.size() > word.size() && r.type[r.type.size() - word.size() - 1] == '/';
}

std::string folderOf(std::string_view part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A relationship target as a part name: relative to the source's folder
// unless absolute, percent-escapes decoded, "." and ".." resolved.
std::string resolveTarget(std::string_view sourceFolder, std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2])));
      i += 2;
    } else {
      decoded.push_back(target[i] == '\\' ? '/' : target[i]);
    }
  }
  std::string path = (!decoded.empty() && decoded[0] == '/') ? decoded.substr(1) : std::string(sourceFolder) + decoded;
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

std::string relsPathOf(std::string_view part) {
  std::size_t slash = part.rfind('/');
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
  std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
  return folder + "_rels/" + file + ".rels";
}

ReadFailure readRelationships(ZipArchive& zip, const ZipEntry& entry, const XmlLimits& limits,
                              std::vector<Relationship>& out) {
  XmlPartReader part(zip, entry, limits);
  for (;;) {
    switch (part.next()) {
      case XmlEvent::StartElement:
        if (part.depth() == 2 && localName(part.name()) == "Relationship") {
          Relationship r;
          if (auto v = part.attribute("Id")) r.id = *v;
          if (auto v = part.attribute("Type")) r.type = *v;
          if (auto v = part.attribute("Target")) r.target = *v;
          if (auto v = part.attribute("TargetMode")) r.external = *v == "External";
          out.push_back(std::move(r));
        }
        break;
      case XmlEvent::EndDocument:
        return {};
      case XmlEvent::Failed:
        return part.failure();
      default:
        break;
    }
  }
}

struct SheetEntry {
  Text name;
  Worksheet::State state = Worksheet::State::Visible;
  std::string relId;
};

// The root element's local name and the sheet list (workbook order).
ReadFailure readWorkbookPart(ZipArchive& zip, const ZipEntry& entry, const XmlLimits& limits, bool& isWorkbook,
                             std::vector<SheetEntry>& sheets) {
  XmlPartReader part(zip, entry, limits);
  RelationshipPrefixes rel;
  bool inSheets = false;
  for (;;) {
    switch (part.next()) {
      case XmlEvent::StartElement: {
        const std::size_t depth = part.depth();
        const std::string_view name = localName(part.name());
        if (depth <= 3) rel.learn(part.attributes());
        if (depth == 1) {
          isWorkbook = name == "workbook";
          // Another program's main part (a Word document, say): no workbook parts.
          if (!isWorkbook) return {};
        } else if (depth == 2) {
          inSheets = name == "sheets";
        } else if (depth == 3 && inSheets && name == "sheet") {
          SheetEntry s;
          if (auto v = part.attribute("name")) s.name = fromUtf8(*v);
          if (auto v = part.attribute("state")) {
            if (*v == "hidden") s.state = Worksheet::State::Hidden;
            else if (*v == "veryHidden") s.state = Worksheet::State::VeryHidden;
          }
          if (auto v = rel.id(part.attributes())) s.relId = *v;
          sheets.push_back(std::move(s));
        }
        break;
      }
      case XmlEvent::EndElement:
        if (part.depth() == 1) inSheets = false;
        break;
      case XmlEvent::EndDocument:
        return {};
      case XmlEvent::Failed:
        return part.failure();
      default:
        break;
    }
  }
}

const Relationship* findRelationship(const std::vector<Relationship>& rels, std::string_view id) {
  for (const auto& r : rels)
    if (r.id == id) return &r;
  return nullptr;
}

const Relationship* findRelationshipOfType(const std::vector<Relationship>& rels, std::string_view word) {
  for (const auto& r : rels)
    if (!r.external && hasType(r, word)) return &r;
  return nullptr;
}

}  // namespace

// Each part is read in a call of its own. Inlined into one, they would make
// a function that the engine's baseline compiler, which needs memory out of
// proportion to a function's size, compiles slowly on a first import.
ReadFailure loadWorkbook(std::span<const std::uint8_t> bytes, Workbook& out, const WorkbookLimits& limits,
                         SheetChoice choose) {
  out = Workbook();
  ZipArchive zip;
  if (ReadFailure f = callSeparately<&ZipArchive::open>(zip, bytes, limits.zip)) return f;

  // The package's main part; packages that name none are looked at where
  // spreadsheet writers put it.
  std::string workbookPath;
  if (const ZipEntry* rootRels = zip.findIgnoringCase("_rels/.rels")) {
    std::vector<Relationship> rels;
    if (ReadFailure f = readRelationships(zip, *rootRels, limits.xml, rels)) return f;
    if (const Relationship* main = findRelationshipOfType(rels, "officeDocument"))
      workbookPath = resolveTarget("", main->target);
  }
  const ZipEntry* workbookEntry = workbookPath.empty() ? nullptr : zip.findIgnoringCase(workbookPath);
  if (workbookEntry == nullptr) {
    workbookPath = "xl/workbook.xml";
    workbookEntry = zip.findIgnoringCase(workbookPath);
  }
  if (workbookEntry == nullptr) return {};

  bool isWorkbook = false;
  std::vector<SheetEntry> sheetList;
  if (ReadFailure f = callSeparately<&readWorkbookPart>(zip, *workbookEntry, limits.xml, isWorkbook, sheetList)) return f;
  if (!isWorkbook) return {};

  std::vector<Relationship> rels;
  if (const ZipEntry* e = zip.findIgnoringCase(relsPathOf(workbookPath)))
    if (ReadFailure f = readRelationships(zip, *e, limits.xml, rels)) return f;
  const std::string folder = folderOf(workbookPath);
  auto partOf = [&](const Relationship* r) -> const ZipEntry* {
    if (r == nullptr || r->external) return nullptr;
    return zip.findIgnoringCase(resolveTarget(folder, r->target));
  };

  ReadBudget budget;
  budget.textUnitsLeft = limits.maxTextUnits ? limits.maxTextUnits : 4 * std::uint64_t(bytes.size()) + (8u << 20);
  budget.cellsLeft = limits.maxCells;
  budget.cellElementsLeft = limits.maxCellElements;
  budget.lastStoredRow = limits.lastStoredRow;
  budget.maxMerges = limits.maxMerges;
  budget.maxCellFormats = limits.maxCellFormats;

  CellStyles styles;
  if (const ZipEntry* e = partOf(findRelationshipOfType(rels, "styles"))) {
    XmlPartReader part(zip, *e, limits.xml);
    if (ReadFailure f = callSeparately<&readStyles>(part, styles, budget)) return f;
  }

  // The worksheets, and of them the ones to read, known before any is parsed.
  struct Found {
    const SheetEntry* entry;
    const ZipEntry* part;
  };
  std::vector<Found> worksheets;
  for (const SheetEntry& entry : sheetList) {
    const Relationship* r = findRelationship(rels, entry.relId);
    // Chart sheets, dialog sheets and entries without a part are no worksheets.
    if (r == nullptr || !hasType(*r, "worksheet")) continue;
    if (const ZipEntry* e = partOf(r)) worksheets.push_back({&entry, e});
  }
  if (choose) {
    std::vector<Text> names;
    names.reserve(worksheets.size());
    for (const Found& w : worksheets) names.push_back(w.entry->name);
    const std::size_t chosen = choose(names);
    if (chosen < worksheets.size()) worksheets = {worksheets[chosen]};
    else worksheets.clear();
  }

  // Only the shared strings that the sheets read use are kept, gathered as
  // their cells are read. An item takes at least "<si/>": a number beyond
  // what the part can hold names none.
  const ZipEntry* sharedPart = partOf(findRelationshipOfType(rels, "sharedStrings"));
  SharedItemSet used(sharedPart ? sharedPart->uncompressedSize / 5 : 0);

  std::vector<WorksheetBuilder> builders;
  builders.reserve(worksheets.size());
  for (const Found& w : worksheets) {
    WorksheetBuilder& builder = builders.emplace_back(w.entry->name);
    builder.collectSharedItems(&used);
    builder.setState(w.entry->state);
    builder.setCellLimit(budget.cellsLeft);
    // A cell takes at least 24 bytes of XML; an inventory sheet has some 16 columns.
    builder.reserveCells(static_cast<std::size_t>(std::min<std::uint64_t>(
        {w.part->uncompressedSize / 24, budget.cellsLeft, std::uint64_t(limits.lastStoredRow) * 16})));
    XmlPartReader part(zip, *w.part, limits.xml);
    SheetExcess excess = SheetExcess::None;
    if (ReadFailure f = callSeparately<&readWorksheet>(part, builder, WorksheetContext{&styles, &budget, &excess})) {
      out.setExcess(excess);
      return f;
    }
    budget.cellsLeft -= std::min<std::uint64_t>(budget.cellsLeft, builder.storedCells());
  }

  const std::vector<std::uint32_t> kept = used.finish();
  auto shared = std::make_shared<SharedStrings>();
  if (sharedPart) {
    XmlPartReader part(zip, *sharedPart, limits.xml);
    if (ReadFailure f = callSeparately<&readSharedStrings>(part, sharedPart->uncompressedSize, kept, *shared, budget))
      return f;
  }

  for (WorksheetBuilder& builder : builders) {
    builder.keepSharedItems(used, shared);
    Worksheet sheet;
    if (ReadFailure f = builder.build(sheet)) {
      // Cells that links add beyond the limit: too many for 64 columns.
      if (f.fault == ReadFault::Limit) out.setExcess(SheetExcess::Columns);
      return f;
    }
    out.worksheets().push_back(std::move(sheet));
  }
  return {};
}

}  // namespace qv
