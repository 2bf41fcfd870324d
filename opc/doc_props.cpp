/*
 * Writes the two document-property parts through XmlWriter, and formats Unix times as W3CDTF text
 * for them. Time text comes from integer arithmetic alone: seconds are split into whole days and
 * the second of the day, the days become a civil date, and the millisecond form reuses the seconds
 * form. Core properties write title and revision only when set and take the time strings as given.
 * App properties write fixed flag values around the sheet count and titles.
 */
#include "opc/doc_props.h"

#include <chrono>
#include <cstdio>

namespace qv::opc {
namespace {

// Civil date from days since 1970-01-01 (proleptic Gregorian), so no time
// zone library or gmtime is involved.
void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  // Shifts the count so that day 0 is 0000-03-01. A year that starts in March puts the leap day at
  // its end, which is why January and February add one to the year below. An era is 400 years, or
  // 146097 days, and the floor division places negative days in the era before.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

void writeTime(XmlWriter& xml, std::string_view element, const std::string& value) {
  xml.open(element).attr("xsi:type", "dcterms:W3CDTF").text(value).close();
}

void writeHeadingPairs(XmlWriter& xml, const AppProperties& p) {
  // Two variants: the heading text, then the number of sheet titles, which matches the count that
  // TitlesOfParts lists.
  xml.open("HeadingPairs").open("vt:vector").attr("size", 2).attr("baseType", "variant");
  xml.open("vt:variant").element("vt:lpstr", p.partsHeading).close();
  xml.open("vt:variant").open("vt:i4").text(static_cast<std::int64_t>(p.sheetTitles.size())).close().close();
  xml.close().close();
}

void writeTitlesOfParts(XmlWriter& xml, const AppProperties& p) {
  xml.open("TitlesOfParts").open("vt:vector").attr("size", p.sheetTitles.size()).attr("baseType", "lpstr");
  for (const Text& title : p.sheetTitles) xml.element("vt:lpstr", title);
  xml.close().close();
}

}  // namespace

std::string w3cdtf(std::int64_t t) {
  // Floor division keeps the second of the day non-negative for times before 1970. For example, t
  // = -1 gives days -1 and secs 86399, which is 1969-12-31T23:59:59Z.
  std::int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  std::int64_t secs = t - days * 86400;
  int y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", y, m, d, static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return buf;
}

std::string w3cdtfMillis(std::int64_t unixMillis) {
  // The same floor split: -1 ms gives second -1 and millis 999, so the result ends in
  // 23:59:59.999Z. The trailing "Z" of the seconds text is dropped, then added back after the
  // fraction.
  std::int64_t seconds = unixMillis >= 0 ? unixMillis / 1000 : -((-unixMillis + 999) / 1000);
  int millis = static_cast<int>(unixMillis - seconds * 1000);
  std::string s = w3cdtf(seconds);  // ends in "Z"
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%03dZ", millis);
  s.pop_back();
  return s + buf;
}

std::int64_t currentUnixSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void writeCoreProperties(XmlWriter& xml, const CoreProperties& p) {
  xml.declaration();
  xml.open("cp:coreProperties");
  xml.attr("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
  xml.attr("xmlns:dc", "http://purl.org/dc/elements/1.1/");
  xml.attr("xmlns:dcterms", "http://purl.org/dc/terms/");
  xml.attr("xmlns:dcmitype", "http://purl.org/dc/dcmitype/");
  xml.attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  if (p.title) xml.element("dc:title", *p.title);
  xml.element("dc:creator", p.creator);
  xml.element("cp:lastModifiedBy", p.lastModifiedBy);
  if (p.revision) xml.element("cp:revision", *p.revision);
  writeTime(xml, "dcterms:created", p.created);
  writeTime(xml, "dcterms:modified", p.modified);
  xml.close();
}

void writeAppProperties(XmlWriter& xml, const AppProperties& p) {
  xml.declaration();
  xml.open("Properties").attr("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
  xml.attr("xmlns:vt", "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes");
  xml.element("Application", p.application);
  xml.element("DocSecurity", "0");
  xml.element("ScaleCrop", "false");
  writeHeadingPairs(xml, p);
  writeTitlesOfParts(xml, p);
  if (p.company) xml.element("Company", "");
  xml.element("LinksUpToDate", "false");
  xml.element("SharedDoc", "false");
  xml.element("HyperlinksChanged", "false");
  if (!p.appVersion.empty()) xml.element("AppVersion", p.appVersion);
  xml.close();
}

}  // namespace qv::opc
