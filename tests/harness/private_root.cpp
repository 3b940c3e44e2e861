// SPDX-License-Identifier: MIT
#include "private_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launch_refusal.h"

namespace velmarot::harness {
namespace {

std::string Failed(const char* step, const std::string& what) {
  return Failure(std::string(step) + " " + what);
}

// The text must go in one write: the kernel takes a uid_map or gid_map whole or not at all, so a
// short write counts as a failure.
std::string WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const bool written =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Built before the close below, which could change errno.
  const std::string failure = written ? "" : Failed("writing", path);
  if (fd >= 0) close(fd);
  return failure;
}

std::string EnterNamespaces() {
  if (geteuid() == 0) {
    return unshare(CLONE_NEWNS) == 0 ? "" : Failed("unshare", "mount namespace");
  }
  // Read before unshare: inside the new user namespace, until the maps are written, both calls
  // would give the overflow id.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return Failed("unshare", "user and mount namespace");
  // Must come before gid_map: without privilege in the parent namespace, the kernel refuses that
  // map until setgroups is denied.
  std::string failure = WriteProcFile("/proc/self/setgroups", "deny");
  // For uid 1000 this writes "0 1000 1": id 0 inside is 1000 outside, for a range of one id.
  if (failure.empty())
    failure = WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  if (failure.empty())
    failure = WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  return failure;
}

std::string BindTopLevel(const std::string& root, RootTmp tmp) {
  DIR* top = opendir("/");
  if (top == nullptr) return Failed("reading", "/");
  std::string failure;
  while (const dirent* entry = readdir(top)) {
    const std::string name = entry->d_name;
    // A kept "." or ".." would bind the real root itself, or fail on a name that already exists.
    if (name == "." || name == ".." || (name == "tmp" && tmp == RootTmp::kLeftOut)) continue;
    const std::string from = "/" + name;
    const std::string to = root + "/" + name;
    struct stat info {};
    // An entry that cannot be looked at, for instance one gone since readdir, is skipped and is no
    // failure.
    if (lstat(from.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      // readlink writes no terminator; the byte held back is for the one added below.
      const ssize_t length = readlink(from.c_str(), target, sizeof target - 1);
      if (length < 0) {
        failure = Failed("readlink", from);
        break;
      }
      target[length] = '\0';
      if (symlink(target, to.c_str()) != 0) {
        failure = Failed("symlink", to);
        break;
      }
    } else if (S_ISDIR(info.st_mode)) {
      // A name already present in `root` ends the loop with EEXIST, here as for symlink above, so
      // `root` may exist beforehand but must not hold these names.
      if (mkdir(to.c_str(), 0755) != 0) {
        failure = Failed("mkdir", to);
        break;
      }
      // MS_REC brings along what is mounted below the folder, such as /dev/pts under /dev. In a
      // new user namespace the kernel also refuses a plain bind that would uncover what such
      // mounts hide.
      if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        failure = Failed("binding", from);
        break;
      }
    }
  }
  closedir(top);
  return failure;
}

}  // namespace

// The steps build on each other: the folder, the namespaces, private propagation, the bindings,
// the change of root. The first failure returns at once and nothing done before it is undone.
std::string EnterPrivateRoot(const std::string& root, RootTmp tmp) {
  if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) return Failed("mkdir", root);
  std::string failure = EnterNamespaces();
  if (!failure.empty()) return failure;
  // First of all: no binding made here may show in the namespace we came from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Failed("making private", "/");
  }
  failure = BindTopLevel(root, tmp);
  if (!failure.empty()) return failure;
  // chroot leaves the working folder alone, so the process moves into `root` first and then to the
  // new "/"; otherwise it could keep a working folder outside its root.
  if (chdir(root.c_str()) != 0 || chroot(".") != 0 || chdir("/") != 0)
    return Failed("chroot", root);
  return "";
}

}  // namespace velmarot::harness
