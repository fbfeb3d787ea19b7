// A fresh folder for one test of the program, named after the running test: the HOME and XDG
// folders of the programs it starts live there. The test removes it in TearDown.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace brivel::testing {

inline std::filesystem::path fresh_test_home(const std::string& prefix) {
  const auto home = std::filesystem::temp_directory_path() /
                    (prefix + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  return home;
}

}  // namespace brivel::testing
