// Runs the shared case tables of tests/cases/ through the core's routine
// table; tests/node runs the same files through dist/core.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/json.h"
#include "inventory/model.h"
#include "routines/routines.h"

namespace {

qv::Json loadCases(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto parsed = qv::parseJson(qv::fromUtf8(ss.str()));
  if (!parsed) ADD_FAILURE() << "cannot parse " << file;
  return parsed ? *parsed : qv::Json::object();
}

TEST(SharedCases, EveryCaseGivesItsExpectedValue) {
  std::size_t ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QV_SOURCE_DIR) / "tests/cases")) {
    if (entry.path().extension() != ".json") continue;
    qv::Json file = loadCases(entry.path());
    const qv::Json* cases = file.find(u"cases");
    ASSERT_TRUE(cases && cases->isArray()) << entry.path();
    for (const auto& c : cases->asArray()) {
      const auto& fn = c.find(u"fn")->asString();
      const auto& args = c.find(u"args")->asArray();
      std::string label = qv::toUtf8(fn) + " " + qv::toUtf8(qv::writeJson(*c.find(u"args")));
      SCOPED_TRACE(label);
      if (const qv::Json* issues = c.find(u"issues")) {
        try {
          qv::routines::call(fn, args);
          ADD_FAILURE() << "expected an InputError";
        } catch (const qv::InputError& e) {
          qv::Json got = qv::Json::array();
          for (const auto& i : e.issues()) got.push(qv::Json(i));
          EXPECT_EQ(qv::toUtf8(qv::writeJson(got)), qv::toUtf8(qv::writeJson(*issues)));
        }
      } else {
        qv::routines::Result r = qv::routines::call(fn, args);
        EXPECT_EQ(qv::toUtf8(qv::writeJson(r.value)), qv::toUtf8(qv::writeJson(*c.find(u"expect"))));
      }
      ++ran;
    }
  }
  EXPECT_GT(ran, 100u);
}

TEST(SharedCases, UnknownRoutineIsRefused) {
  EXPECT_THROW(qv::routines::call(u"noSuchRoutine", {}), std::invalid_argument);
}

}  // namespace
