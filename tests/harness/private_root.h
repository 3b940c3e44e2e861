// SPDX-License-Identifier: MIT
// A root of the calling process's own, so that what a program it then
// executes writes to "/" lands in a scratch folder: the one builder of the
// private_root command and of the session fuzzer's launcher.
#pragma once

#include <string>

namespace velmarot::harness {

// Whether the real /tmp shows in the new root too (a program or files that
// live there), or stays out of it (what is written to /tmp lands in the root).
enum class RootTmp { kShown, kLeftOut };

// In a mount namespace of its own (and a user namespace as well where the
// caller is not root), every folder at the top of the real root is bound into
// `root` (made when missing) under its own name, each top-level symbolic link
// copied, the top-level files left out; then `root` becomes the root and the
// working folder. The bindings exist only in that namespace, which goes with
// the process. Empty on success; else the step that failed and why, and the
// process is left in whatever namespace it reached: it must not go on to run
// the program.
std::string EnterPrivateRoot(const std::string& root, RootTmp tmp);

}  // namespace velmarot::harness
