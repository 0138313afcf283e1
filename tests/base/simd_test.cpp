// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The lists of kernel forms and the run-time choice among them: every stage
// lists its forms widest first with the plain one last, runs the first, and
// follows a forced choice to the widest form it has at or below it.  The
// stages are the library's own list (method/kernel_stages.hpp), and every
// <stage>_forms() of the sources must be in it.
#include "base/simd.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "method/compare/direction_kernels.hpp"
#include "method/kernel_stages.hpp"
#include "support/test_support.hpp"

namespace {

using fv::simd::Isa;

std::vector<fv::KernelStage> stages() {
  const auto list = fv::kernel_stages();
  return std::vector<fv::KernelStage>(list.begin(), list.end());
}

const fv::KernelStage &stage_named(const std::string &name) {
  static const std::vector<fv::KernelStage> all = stages();
  for (const fv::KernelStage &s : all)
    if (name == s.name) return s;
  ADD_FAILURE() << "no stage " << name;
  return all.front();
}

// A stage's list, as its sets.
std::vector<Isa> sets_of(const fv::KernelStage &stage) {
  std::vector<Isa> sets;
  for (std::size_t k = 0; k < stage.count(); ++k) sets.push_back(stage.isa(k));
  return sets;
}

TEST(KernelForms, EveryStageOfTheSourcesIsInTheList) {
  // Every definition of a stage's forms in the library's sources.
  std::set<std::string> defined;
  const std::regex definition(R"(simd::Forms<\w+>\s+(\w+)_forms\(\)\s*\{)");
  for (const auto &entry :
       std::filesystem::recursive_directory_iterator(std::string(FV_SOURCE_DIR) + "/src")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator m(source.begin(), source.end(), definition), end; m != end; ++m)
      defined.insert((*m)[1]);
  }
  std::set<std::string> listed;
  for (const fv::KernelStage &s : stages()) listed.insert(s.name);
  EXPECT_FALSE(defined.empty());
  EXPECT_EQ(defined, listed) << "every <stage>_forms() belongs in method/kernel_stages.cpp";
  EXPECT_EQ(listed.size(), stages().size()) << "a stage is listed twice";
}

TEST(KernelForms, WidestFirstPlainLastAndTheFirstInUse) {
  for (const fv::KernelStage &stage : stages()) {
    SCOPED_TRACE(stage.name);
    const std::vector<Isa> sets = sets_of(stage);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back(), Isa::Scalar);
    for (std::size_t k = 0; k + 1 < sets.size(); ++k) {
      // Widest first: Neon and the x86 sets never meet in one build.
      EXPECT_GT(static_cast<int>(sets[k]), static_cast<int>(sets[k + 1]));
      EXPECT_NE(fv::simd::usable_sets() & fv::simd::bit(sets[k]), 0u);
    }
    // Past the end of a list: the plain form.
    EXPECT_EQ(stage.isa(99), Isa::Scalar);
  }
  // The list's view is the stage's own.
  EXPECT_EQ(stage_named("direction").isa(0), fv::direction_kernels().isa);
  EXPECT_EQ(stage_named("direction").count(), fv::direction_forms().count());
}

TEST(KernelForms, SetNames) {
  const std::pair<Isa, const char *> names[] = {{Isa::Scalar, "scalar"},
                                                {Isa::Sse2, "sse2"},
                                                {Isa::Sse41, "sse41"},
                                                {Isa::Avx2, "avx2"},
                                                {Isa::Neon, "neon"}};
  for (const auto &[isa, name] : names) EXPECT_STREQ(fv::simd::isa_name(isa), name);
}

#if FV_RUNTIME_CHOICE
// The form each stage runs, by stage name.
std::map<std::string, Isa> in_use() {
  std::map<std::string, Isa> used;
  for (const fv::KernelStage &s : stages()) used[s.name] = s.isa(0);
  return used;
}

// Leaves the choice to the processor again however a test ends.
struct Unforce {
  ~Unforce() { fv::simd::unforce_kernels(); }
};

// A forced set runs in every stage that has it, and the widest narrower form
// in the others: SSE4.1 gives SSE2 box sums and guided rows and plain
// curvature lanes.  A stage added to the list needs its column here.
TEST(KernelChoice, ForcedSetsReachEveryStage) {
  const Unforce unforce;
  struct Row {
    Isa forced;
    std::map<std::string, Isa> expected;
  };
  const auto row = [](Isa forced, Isa direction, Isa coarse, Isa box_sums, Isa guided,
                      Isa curvature) {
    return Row{forced,
               {{"direction", direction},
                {"coarse", coarse},
                {"box_sums", box_sums},
                {"guided_filter", guided},
                {"curvature", curvature}}};
  };
  const Row rows[] = {
      row(Isa::Avx2, Isa::Avx2, Isa::Avx2, Isa::Avx2, Isa::Avx2, Isa::Avx2),
      row(Isa::Sse41, Isa::Sse41, Isa::Sse41, Isa::Sse2, Isa::Sse2, Isa::Scalar),
      row(Isa::Sse2, Isa::Sse2, Isa::Sse2, Isa::Sse2, Isa::Sse2, Isa::Scalar),
      row(Isa::Scalar, Isa::Scalar, Isa::Scalar, Isa::Scalar, Isa::Scalar, Isa::Scalar),
  };
  const std::uint32_t runs = fv::simd::usable_sets();
  for (const Row &r : rows) {
    SCOPED_TRACE(fv::simd::isa_name(r.forced));
    if ((runs & fv::simd::bit(r.forced)) == 0) {
      EXPECT_FALSE(fv::simd::force_kernels(r.forced));
      continue;
    }
    ASSERT_TRUE(fv::simd::force_kernels(r.forced));
    EXPECT_EQ(in_use(), r.expected);
    EXPECT_EQ(stage_named("direction").isa(0), r.forced);
  }
  fv::simd::unforce_kernels();
  EXPECT_EQ(fv::simd::usable_sets(), runs);
}

// A set the build does not compile cannot be forced, and nothing changes.
TEST(KernelChoice, SetsTheBuildLacksAreRefused) {
  const Unforce unforce;
  const std::map<std::string, Isa> before = in_use();
  EXPECT_FALSE(fv::simd::force_kernels(Isa::Neon));
  EXPECT_EQ(in_use(), before);
  // SSE2 is the x86-64 baseline: every processor runs it.
  EXPECT_NE(fv::simd::usable_sets() & fv::simd::bit(Isa::Sse2), 0u);
}
#endif

}  // namespace
