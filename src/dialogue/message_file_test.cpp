// SPDX-License-Identifier: MIT
#include "dialogue/message_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"

namespace velmarot {
namespace {

TEST(MessagePath, AppendsSlashReqMsgUnchanged) {
  struct Case {
    const char* dir;
    const char* path;
  };
  // The directory is never normalised: a slash or backslash already at its end stays, and the
  // empty directory leads to the root.
  const Case cases[] = {
      {"", "/Req.MSG"},
      {"out", "out/Req.MSG"},
      {"out/", "out//Req.MSG"},
      {"C:\\MAIL\\", "C:\\MAIL\\/Req.MSG"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessagePath(LineText(c.dir)).view(), c.path) << c.dir;
}

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion here keeps the test body from running on a file that never opened.
    ASSERT_EQ(file_.TryOpenWrite(MessagePath(LineText(dir_.path())).view()), 0);
  }
  std::string Close() {
    // Closing comes before reading, so that lines still held in the buffer are in the file when it
    // is compared.
    EXPECT_EQ(file_.TryClose(), 0);
    return dir_.Read("Req.MSG");
  }
  testing::ScratchDir dir_;
  LineFile file_;
};

TEST_F(MessageFileTest, HeaderAndRequestsAreExactBytes) {
  WriteMessageHeader(file_, LineText("Sysop"), LineText("FILESERVER"));
  // Blanks at both ends, an empty request and a repeated one must all reach the file: nothing is
  // trimmed, skipped or merged.
  AppendRequest(file_, LineText("  BIGFILE.ZIP  "));
  AppendRequest(file_, LineText());
  AppendRequest(file_, LineText("  BIGFILE.ZIP  "));
  EXPECT_EQ(Close(),
            "Empfaenger: Sysop\r\nBetreff: REQUEST\r\nServer: FILESERVER\r\n\r\n"
            "  BIGFILE.ZIP  \r\n\r\n  BIGFILE.ZIP  \r\n");
}

TEST_F(MessageFileTest, EmptyNamesKeepTheirBlankAndLongOnesAreCutAt255) {
  const std::string recipient(300, 'r');
  WriteMessageHeader(file_, LineText(recipient), LineText());
  // 243 is 255 less the 12 characters of "Empfaenger: ". The empty server still leaves the blank
  // after its colon.
  const std::string expected =
      "Empfaenger: " + std::string(243, 'r') + "\r\nBetreff: REQUEST\r\nServer: \r\n\r\n";
  EXPECT_EQ(Close(), expected);
}

}  // namespace
}  // namespace velmarot
