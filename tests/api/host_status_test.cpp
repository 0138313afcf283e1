// The status family: every code that host.h declares has its own name (the
// constant's spelling) and its own text, the numbers run without a gap, and
// values beyond them are named as unknown.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fingervein/host.h"

namespace {

// The enumerators of fv_status as host.h spells them, with their numbers.
std::vector<std::pair<std::string, int>> declared_statuses() {
  std::ifstream in(FV_SOURCE_DIR "/include/fingervein/host.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  const std::size_t begin = header.find("typedef enum fv_status {");
  const std::size_t end = header.find("} fv_status;", begin);
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  const std::string body = header.substr(begin, end - begin);
  std::vector<std::pair<std::string, int>> found;
  const std::regex enumerator(R"((FV_[A-Z_]+) = ([0-9]+))");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), enumerator);
       it != std::sregex_iterator(); ++it)
    found.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
  return found;
}

TEST(Status, EveryDeclaredCodeHasItsNameAndAText) {
  const auto statuses = declared_statuses();
  ASSERT_GE(statuses.size(), 20u);
  std::set<std::string> texts;
  for (std::size_t k = 0; k < statuses.size(); ++k) {
    const auto &[name, number] = statuses[k];
    EXPECT_EQ(number, static_cast<int>(k)) << name << ": codes are numbered without a gap";
    const auto status = static_cast<fv_status>(number);
    EXPECT_EQ(fv_status_name(status), name);
    const std::string text = fv_status_text(status);
    EXPECT_NE(text, "unknown status") << name;
    EXPECT_TRUE(texts.insert(text).second) << name << ": text shared with another code";
  }
  for (const int unknown : {-1, static_cast<int>(statuses.size()), 1000}) {
    EXPECT_STREQ(fv_status_name(static_cast<fv_status>(unknown)), "unknown status");
    EXPECT_STREQ(fv_status_text(static_cast<fv_status>(unknown)), "unknown status");
  }
}

}  // namespace
