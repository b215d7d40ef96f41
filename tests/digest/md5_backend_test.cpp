// The dispatcher: which compression path runs, and the ways to force one.
#include "md5_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace engine = morvane::digest;

const engine::BackendInfo &Preferred() {
  const auto all = engine::AllBackends();
  for (std::size_t i = all.size(); i-- > 0;) {
    if (all[i].preferred()) {
      return all[i];
    }
  }
  throw std::logic_error("no path runs here, not even the portable one");
}

// Leaves MORVANE_MD5_BACKEND as the run was started with, for the tests after.
class Dispatcher : public testing::Test {
protected:
  void TearDown() override {
    if (saved_) {
      ::setenv("MORVANE_MD5_BACKEND", saved_->c_str(), 1);
    } else {
      ::unsetenv("MORVANE_MD5_BACKEND");
    }
    engine::ForceBackend(std::nullopt);
  }

private:
  std::optional<std::string> saved_ = [] {
    const char *value = std::getenv("MORVANE_MD5_BACKEND");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }();
};

TEST_F(Dispatcher, PortableIsAlwaysThereAndRuns) {
  const auto *portable = engine::FindBackend("portable");
  ASSERT_NE(portable, nullptr);
  EXPECT_TRUE(portable->supported());
  EXPECT_EQ(&engine::AllBackends().front(), portable);
}

// A path this build lacks, or this CPU cannot run, is refused and the path in
// use stays as it was; one it can run is taken.
TEST_F(Dispatcher, ForcingTakesOnlyAPathTheCpuRuns) {
  for (const auto id :
       {engine::Backend::Portable, engine::Backend::X86Avx512, engine::Backend::X86Bmi1}) {
    ASSERT_TRUE(engine::ForceBackend(engine::Backend::Portable));
    const engine::BackendInfo *info = nullptr;
    for (const auto &candidate : engine::AllBackends()) {
      if (candidate.id == id) {
        info = &candidate;
      }
    }
    const bool runnable = info != nullptr && info->supported();
    EXPECT_EQ(engine::ForceBackend(id), runnable) << static_cast<int>(id);
    EXPECT_EQ(engine::ActiveBackend().id, runnable ? id : engine::Backend::Portable)
        << static_cast<int>(id);
  }
}

TEST_F(Dispatcher, EnvironmentNamesThePathOnlyWhenItRuns) {
  const struct {
    const char *value;
    const engine::BackendInfo *expected;
  } rows[] = {
      {"portable", engine::FindBackend("portable")},
      {"no-such-path", &Preferred()},
      {"", &Preferred()},
  };
  for (const auto &row : rows) {
    ::setenv("MORVANE_MD5_BACKEND", row.value, 1);
    engine::ForceBackend(std::nullopt); // chooses afresh
    EXPECT_EQ(&engine::ActiveBackend(), row.expected) << '"' << row.value << '"';
  }
  for (const auto &info : engine::AllBackends()) {
    ::setenv("MORVANE_MD5_BACKEND", std::string(info.name).c_str(), 1);
    engine::ForceBackend(std::nullopt);
    EXPECT_EQ(&engine::ActiveBackend(), info.supported() ? &info : &Preferred()) << info.name;
  }
}

} // namespace
