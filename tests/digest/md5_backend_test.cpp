// The dispatcher: which compression path and which multi-lane kernel each
// CPU gets, and the ways to force one.
#include "md5_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace engine = morvane::digest;
using engine::CpuFeatures;

// Leaves the forcing variables as the run was started with, for the tests
// after.
class Dispatcher : public testing::Test {
protected:
  void TearDown() override {
    Restore("MORVANE_MD5_BACKEND", saved_backend_);
    Restore("MORVANE_MD5_LANES", saved_lanes_);
    engine::ForceBackend(std::nullopt);
    engine::ForceLanesKernel(std::nullopt);
  }

private:
  static std::optional<std::string> Saved(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char *name, const std::optional<std::string> &value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> saved_backend_ = Saved("MORVANE_MD5_BACKEND");
  std::optional<std::string> saved_lanes_ = Saved("MORVANE_MD5_LANES");
};

#if defined(__x86_64__)

// CPUs as CPUID describes them.
constexpr CpuFeatures kNothing{};
constexpr CpuFeatures kBmi1Only{.bmi1 = true};
constexpr CpuFeatures kHaswell{.bmi1 = true, .avx2 = true, .family = 6};
// valgrind's CPU: AVX2 yes, AVX-512 never, whatever the host has.
constexpr CpuFeatures kUnderValgrind = kHaswell;
constexpr CpuFeatures kIceLake{
    .bmi1 = true, .avx2 = true, .avx512f = true, .avx512vl = true, .family = 6};
constexpr CpuFeatures kAvx512FOnly{.bmi1 = true, .avx2 = true, .avx512f = true, .family = 6};
constexpr CpuFeatures kZen3{.bmi1 = true, .avx2 = true, .amd = true, .family = 0x19};
constexpr CpuFeatures kZen4{
    .bmi1 = true, .avx2 = true, .avx512f = true, .avx512vl = true, .amd = true, .family = 0x19};
constexpr CpuFeatures kZen5{
    .bmi1 = true, .avx2 = true, .avx512f = true, .avx512vl = true, .amd = true, .family = 0x1A};

TEST_F(Dispatcher, EachCpuGetsItsPathAndKernel) {
  const struct {
    const char *cpu;
    CpuFeatures features;
    std::string_view forced_path;
    std::string_view forced_kernel;
    std::string_view path;
    std::string_view kernel;
    std::size_t groups;
  } rows[] = {
      {"no extensions", kNothing, "", "", "portable", "portable", 3},
      {"BMI1 only", kBmi1Only, "", "", "bmi1", "portable", 3},
      {"Haswell", kHaswell, "", "", "bmi1", "avx2", 3},
      {"valgrind", kUnderValgrind, "", "", "bmi1", "avx2", 3},
      // One stream stays scalar wherever it was measured; the one-lane AVX-512
      // path only when forced.
      {"Ice Lake", kIceLake, "", "", "bmi1", "avx512", 4},
      {"Ice Lake, forced", kIceLake, "avx512vl", "", "avx512vl", "avx512", 4},
      {"AVX-512F without VL", kAvx512FOnly, "", "", "bmi1", "avx512", 4},
      {"Zen 3", kZen3, "", "", "bmi1", "avx2", 3},
      {"Zen 4", kZen4, "", "", "bmi1", "avx512", 4},
      // Family 1Ah: two cycles a vector operation; AVX2 wants a group more
      // to cover the longer chain, AVX-512 has as many as it can use.
      {"Zen 5", kZen5, "", "", "bmi1", "avx512", 4},
      {"Zen 5, forced", kZen5, "avx512vl", "avx2", "avx512vl", "avx2", 4},
      {"Zen 5, portable forced", kZen5, "portable", "portable", "portable", "portable", 3},
      // Forcing what the CPU lacks, or what does not exist, changes nothing.
      {"Haswell, forced beyond it", kHaswell, "avx512vl", "avx512", "bmi1", "avx2", 3},
      {"no extensions, forced", kNothing, "bmi1", "avx2", "portable", "portable", 3},
      {"Ice Lake, unknown names", kIceLake, "fast", "AVX512", "bmi1", "avx512", 4},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.cpu);
    EXPECT_EQ(engine::ChooseBackend(row.features, row.forced_path).name, row.path);
    const engine::LanesChoice choice = engine::ChooseLanesKernel(row.features, row.forced_kernel);
    EXPECT_EQ(choice.kernel->name, row.kernel);
    EXPECT_EQ(choice.groups, row.groups);
    EXPECT_LE(choice.groups, choice.kernel->max_groups);
  }
}

// Few running lanes go through scalar streams where a register's group
// costs more than they gain; never with the portable kernel itself.
TEST_F(Dispatcher, FewLanesRunAsScalarStreams) {
  EXPECT_EQ(engine::ChooseLanesKernel(kZen5, "").scalar_below, 4u);
  EXPECT_EQ(engine::ChooseLanesKernel(kZen5, "avx2").scalar_below, 5u);
  EXPECT_EQ(engine::ChooseLanesKernel(kIceLake, "").scalar_below, 3u);
  EXPECT_EQ(engine::ChooseLanesKernel(kHaswell, "").scalar_below, 4u);
  EXPECT_EQ(engine::ChooseLanesKernel(kNothing, "").scalar_below, 0u);
}

#endif

// CPUID's answers as the detection reads them: the family with its
// extension, and AVX only where the OS saves the registers.
TEST(CpuDetection, DecodesCpuid) {
  constexpr std::uint32_t kOsxsave = 1U << 27;
  constexpr std::uint32_t kAvx512 = 1U << 3 | 1U << 5 | 1U << 16 | 1U << 31; // BMI1, AVX2, F, VL
  // The vendor as leaf 0 spells it across EBX, EDX, ECX.
  constexpr std::uint32_t kAmd[3] = {0x68747541, 0x69746E65, 0x444D4163};   // "AuthenticAMD"
  constexpr std::uint32_t kIntel[3] = {0x756E6547, 0x49656E69, 0x6C65746E}; // "GenuineIntel"
  const auto cpu = [](const std::uint32_t(&vendor)[3], std::uint32_t eax, std::uint32_t ecx,
                      std::uint32_t ebx7, std::uint64_t xcr0) {
    return engine::CpuidWords{13, vendor[0], vendor[1], vendor[2], eax, ecx, ebx7, xcr0};
  };
  const struct {
    const char *cpu;
    engine::CpuidWords words;
    CpuFeatures expected;
  } rows[] = {
      {"Zen 5 (family 0Fh + 0Bh)",
       cpu(kAmd, 0x00B40F00, kOsxsave, kAvx512, 0xE7),
       {true, true, true, true, true, 0x1A}},
      {"Zen 4 (family 0Fh + 0Ah)",
       cpu(kAmd, 0x00A60F12, kOsxsave, kAvx512, 0xE7),
       {true, true, true, true, true, 0x19}},
      {"Ice Lake (family 6)",
       cpu(kIntel, 0x000706E5, kOsxsave, kAvx512, 0xE7),
       {true, true, true, true, false, 6}},
      {"an OS that saves YMM but not ZMM",
       cpu(kIntel, 0x000706E5, kOsxsave, kAvx512, 0x07),
       {true, true, false, false, false, 6}},
      {"an OS without XSAVE",
       cpu(kIntel, 0x000706E5, 0, kAvx512, 0xE7),
       {true, false, false, false, false, 6}},
      {"no leaf 7",
       {1, kIntel[0], kIntel[1], kIntel[2], 0x000006F6, kOsxsave, kAvx512, 0xE7},
       {false, false, false, false, false, 6}},
  };
  for (const auto &row : rows) {
    const CpuFeatures found = engine::DecodeCpuid(row.words);
    EXPECT_EQ(found, row.expected) << row.cpu << ": bmi1 " << found.bmi1 << " avx2 " << found.avx2
                                   << " avx512f " << found.avx512f << " avx512vl " << found.avx512vl
                                   << " amd " << found.amd << " family " << found.family;
  }
}

TEST_F(Dispatcher, PortableIsAlwaysThereAndRuns) {
  const auto *portable = engine::FindBackend("portable");
  ASSERT_NE(portable, nullptr);
  EXPECT_TRUE(portable->supported());
  EXPECT_EQ(&engine::AllBackends().front(), portable);
  const auto *kernel = engine::FindLanesKernel("portable");
  ASSERT_NE(kernel, nullptr);
  EXPECT_TRUE(kernel->supported());
  EXPECT_EQ(&engine::AllLanesKernels().front(), kernel);
}

// Forcing what this build lacks, or this CPU cannot run, is refused and the
// choice stays as it was; what it can run is taken.
template <class Id, class Info, class Force, class Active>
void ExpectForcingTakesOnlyWhatRuns(std::span<const Info> all, std::initializer_list<Id> ids,
                                    Force force, Active active) {
  const Id portable = all.front().id;
  for (const Id id : ids) {
    ASSERT_TRUE(force(portable));
    const auto found =
        std::find_if(all.begin(), all.end(), [id](const Info &info) { return info.id == id; });
    const bool runnable = found != all.end() && found->supported();
    EXPECT_EQ(force(id), runnable) << static_cast<int>(id);
    EXPECT_EQ(active(), runnable ? id : portable) << static_cast<int>(id);
  }
}

TEST_F(Dispatcher, ForcingTakesOnlyWhatTheCpuRuns) {
  using engine::Backend;
  using engine::LanesKernel;
  ExpectForcingTakesOnlyWhatRuns(
      engine::AllBackends(), {Backend::Portable, Backend::X86Avx512, Backend::X86Bmi1},
      [](Backend id) { return engine::ForceBackend(id); },
      [] { return engine::ActiveBackend().id; });
  ExpectForcingTakesOnlyWhatRuns(
      engine::AllLanesKernels(),
      {LanesKernel::Portable, LanesKernel::X86Avx2, LanesKernel::X86Avx512},
      [](LanesKernel id) { return engine::ForceLanesKernel(id); },
      [] { return engine::ActiveLanesKernel().kernel->id; });
}

TEST_F(Dispatcher, ForcedGroupsSetTheLanes) {
  for (const auto &info : engine::AllLanesKernels()) {
    if (!info.supported()) {
      continue;
    }
    EXPECT_FALSE(engine::ForceLanesKernel(info.id, info.max_groups + 1)) << info.name;
    for (std::size_t groups = 1; groups <= info.max_groups; ++groups) {
      ASSERT_TRUE(engine::ForceLanesKernel(info.id, groups)) << info.name;
      EXPECT_EQ(engine::ActiveLanesKernel().lanes(), info.width * groups) << info.name;
    }
  }
}

// A kernel takes any count of groups, more than it interleaves included (run
// in turns), and none; each lane's state comes out as the one-stream path
// leaves it.
TEST(LanesKernels, AnyCountOfGroupsDigestsEachLane) {
  constexpr std::size_t kBlocks = 3;
  for (const auto &info : engine::AllLanesKernels()) {
    if (!info.supported()) {
      continue;
    }
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, info.max_groups,
                                    info.max_groups + 1, 2 * info.max_groups + 1}) {
      const std::size_t lanes = count * info.width;
      std::vector<std::uint8_t> data(lanes * kBlocks * 64);
      for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
      }
      std::vector<std::uint32_t> states(lanes * 4);
      for (std::size_t i = 0; i < states.size(); ++i) {
        states[i] = static_cast<std::uint32_t>(0x9E3779B9U * (i + 1));
      }
      const std::vector<std::uint32_t> before = states;
      std::vector<const std::uint8_t *> pointers(lanes);
      std::vector<engine::LaneGroup> groups(count);
      for (std::size_t l = 0; l < lanes; ++l) {
        pointers[l] = &data[l * kBlocks * 64];
      }
      for (std::size_t g = 0; g < count; ++g) {
        groups[g] = {&states[g * 4 * info.width], &pointers[g * info.width]};
      }
      info.compress(groups.data(), count, kBlocks);
      for (std::size_t l = 0; l < lanes; ++l) {
        const std::size_t g = l / info.width;
        const std::size_t j = l % info.width;
        std::uint32_t expected[4];
        for (std::size_t w = 0; w < 4; ++w) {
          expected[w] = before[(g * 4 + w) * info.width + j];
        }
        engine::CompressPortable(expected, pointers[l], kBlocks);
        for (std::size_t w = 0; w < 4; ++w) {
          ASSERT_EQ(states[(g * 4 + w) * info.width + j], expected[w])
              << info.name << ", " << count << " groups, lane " << l << ", word " << w;
        }
      }
    }
  }
}

// The variables reach the choice for this CPU, read afresh when the forcing
// is undone.
TEST_F(Dispatcher, EnvironmentReachesTheChoice) {
  const engine::CpuFeatures &cpu = engine::ThisCpu();
  for (const char *value : {"portable", "bmi1", "avx512vl", "avx2", "avx512", "no-such-path", ""}) {
    ::setenv("MORVANE_MD5_BACKEND", value, 1);
    ::setenv("MORVANE_MD5_LANES", value, 1);
    engine::ForceBackend(std::nullopt);
    engine::ForceLanesKernel(std::nullopt);
    EXPECT_EQ(&engine::ActiveBackend(), &engine::ChooseBackend(cpu, value)) << '"' << value << '"';
    EXPECT_EQ(engine::ActiveLanesKernel().kernel, engine::ChooseLanesKernel(cpu, value).kernel)
        << '"' << value << '"';
  }
}

} // namespace
