// SPDX-License-Identifier: MIT
#include "services/files/wait_seam.h"

namespace velmarot {
namespace {

// Before the console is there (and in the tests of the files alone), a call
// that waits is a plain system call.
class NoSeam final : public WaitSeam {
 public:
  void ShowOutput() override {}
  void ActOnEvents() override {}
  bool ReadTerminal(int /*fd*/, unsigned char* /*bytes*/, std::size_t /*count*/,
                    ssize_t* /*got*/) override {
    return false;
  }
};

NoSeam g_no_seam;
WaitSeam* g_seam = &g_no_seam;

}  // namespace

void InstallWaitSeam(WaitSeam& seam) { g_seam = &seam; }

WaitSeam& InstalledWaitSeam() { return *g_seam; }

}  // namespace velmarot
