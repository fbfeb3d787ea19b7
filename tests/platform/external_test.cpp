/*
 * Pins two decisions about addresses: which ones may be handed to another program, and which ones
 * count as the program's own pages. Both are checked as plain string decisions, without opening a
 * window.
 */
#include "platform/external.hpp"

#include <gtest/gtest.h>

#include "platform/gtk/web_window.hpp"

namespace brivel::platform {
namespace {

TEST(ExternalAddress, OnlyWebAndMailAddressesLeaveTheProgram) {
  struct Case {
    const char* address;
    bool allowed;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://www.index-education.com/", true},
           {"HTTP://exemple.fr/page?x=1", true},
           {"mailto:prof@exemple.fr", true},
           {"https://", false},
           {"file:///etc/passwd", false},
           {"javascript:alert(1)", false},
           {"brivel://app/index.html", false},
           {"ftp://exemple.fr/f", false},
           {"https://exemple.fr/ --new-window", false},
           {"https://exemple.fr/\nx", false},
           {"", false},
       }) {
    EXPECT_EQ(is_external_address(c.address), c.allowed) << c.address;
  }
}

TEST(ExternalAddress, OpeningARefusedAddressFailsWithoutLaunchingAnything) {
  EXPECT_THROW(open_external("file:///etc/passwd"), std::runtime_error);
}

TEST(ProgramPage, OnlyTheProgramsOwnOriginStaysInTheMainWindow) {
  EXPECT_TRUE(gtk::is_program_page("brivel://app/"));
  EXPECT_TRUE(gtk::is_program_page("brivel://app/apercu"));
  EXPECT_FALSE(gtk::is_program_page("brivel://app"));
  EXPECT_FALSE(gtk::is_program_page("brivel://apps/x"));
  EXPECT_FALSE(gtk::is_program_page("brivel://app.evil/x"));
  EXPECT_FALSE(gtk::is_program_page("https://exemple.fr/"));
}

}  // namespace
}  // namespace brivel::platform
