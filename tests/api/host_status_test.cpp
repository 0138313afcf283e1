// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The status family: every code that host.h declares has its own name (the
// constant's spelling) and its own text, the numbers run without a gap, and
// values beyond them are named as unknown.  The message of the latest
// failure is each thread's own.  How the library was built, and decision
// distances as people read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

TEST(LastError, IsEachThreadsOwnAndOnlyFailuresSetIt) {
  std::uint8_t t[FV_TEMPLATE_SIZE] = {};
  EXPECT_EQ(fv_extract(nullptr, 100, 40, t), FV_INVALID_ARGUMENT);
  EXPECT_STREQ(fv_last_error(), "image: null pointer");
  std::string other;
  std::thread([&] {
    other = fv_last_error();  // nothing failed on this thread yet
    fv_check_template(nullptr, 0, nullptr);
  }).join();
  EXPECT_EQ(other, "");
  EXPECT_STREQ(fv_last_error(), "image: null pointer");
  // Calls that succeed, and the functions that cannot fail, leave it.
  fv_build b;
  EXPECT_EQ(fv_build_info(&b), FV_OK);
  fv_status_text(FV_NO_MATCH);
  fv_distance_value(1);
  EXPECT_STREQ(fv_last_error(), "image: null pointer");
  EXPECT_EQ(fv_build_info(nullptr), FV_INVALID_ARGUMENT);
  EXPECT_STREQ(fv_last_error(), "info: null pointer");
}

TEST(BuildInfo, NamesTheVersionTargetKernelsAndKeys) {
  fv_build b;
  std::memset(&b, 0x5A, sizeof b);
  ASSERT_EQ(fv_build_info(&b), FV_OK);
  EXPECT_STREQ(b.version, fv_version());
#if defined(__x86_64__)
  EXPECT_EQ(std::string(b.target).rfind("x86_64", 0), 0u) << b.target;
#elif defined(__arm__)
  EXPECT_EQ(std::string(b.target).rfind("arm", 0), 0u) << b.target;
#endif
  // The kernels in use are among those compiled, and the plain loops are
  // always there.
  const std::string compiled = std::string(" ") + b.compiled_kernels + " ";
  EXPECT_NE(compiled.find(std::string(" ") + b.kernels + " "), std::string::npos) << compiled;
  EXPECT_EQ(compiled.substr(compiled.size() - 8), " scalar ");
  EXPECT_TRUE(b.default_keys == 0 || b.default_keys == 1);
  for (const std::uint32_t word : b.reserved) EXPECT_EQ(word, 0u);
}

TEST(Distances, ThePrintedValueAndBack) {
  EXPECT_EQ(fv_distance_value(FV_MATCH_LIMIT), 1.49);
  EXPECT_EQ(fv_distance_value(FV_REJECT_FIRST_LIMIT), 1.57);
  EXPECT_EQ(fv_distance_value(0), 0.0);
  const std::uint64_t distances[] = {0,
                                     1,
                                     2295935958u,
                                     FV_MATCH_LIMIT - 1,
                                     FV_MATCH_LIMIT,
                                     FV_FUSION_SECOND_LIMIT,
                                     427ull << 24,
                                     (1ull << 44) - 1};
  for (const std::uint64_t d : distances)
    EXPECT_EQ(fv_distance_from_value(fv_distance_value(d)), d) << d;
  EXPECT_EQ(fv_distance_from_value(1.49), FV_MATCH_LIMIT);
  EXPECT_EQ(fv_distance_from_value(1.368), 2295123149u);  // 1.368 x 100 x 2^24, rounded
  EXPECT_EQ(fv_distance_from_value(-1.368), 0u);
  EXPECT_EQ(fv_distance_from_value(std::nan("")), 0u);
  EXPECT_EQ(fv_distance_from_value(std::numeric_limits<double>::infinity()), UINT64_MAX);
  EXPECT_EQ(fv_distance_from_value(1e300), UINT64_MAX);
}

}  // namespace
