// SPDX-License-Identifier: MIT
// Runs a command with a root of its own, so that what it writes to "/" lands
// in a test's scratch folder:
//
//   private_root ROOT COMMAND [ARGUMENT...]
//
// In a mount namespace of its own (and a user namespace as well where it is
// not run as root), every folder at the top of the real root is bound into
// ROOT under its own name, each top-level symbolic link copied, the top-level
// files and /tmp left out; then ROOT becomes the root and COMMAND is executed
// in the same process, so that its process id, terminal and signals stay as
// the caller set them. The bindings exist only in that namespace: nothing is
// mounted where anyone else looks, and the namespace goes with the process.
//
// Exit code 125 with one line on the standard error when the namespace or a
// binding cannot be had (a test skips then).
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kRefused = 125;

[[noreturn]] void Refuse(const char* step, const std::string& what) {
  std::fprintf(stderr, "private_root: %s %s: %s\n", step, what.c_str(), std::strerror(errno));
  std::_Exit(kRefused);
}

void WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    Refuse("writing", path);
  }
  close(fd);
}

void EnterNamespaces() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) Refuse("unshare", "mount namespace");
    return;
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) Refuse("unshare", "user and mount namespace");
  WriteProcFile("/proc/self/setgroups", "deny");
  WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

void BindTopLevel(const std::string& root) {
  DIR* top = opendir("/");
  if (top == nullptr) Refuse("reading", "/");
  while (const dirent* entry = readdir(top)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "tmp") continue;
    const std::string from = "/" + name;
    const std::string to = root + "/" + name;
    struct stat info {};
    if (lstat(from.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t length = readlink(from.c_str(), target, sizeof target - 1);
      if (length < 0) Refuse("readlink", from);
      target[length] = '\0';
      if (symlink(target, to.c_str()) != 0) Refuse("symlink", to);
    } else if (S_ISDIR(info.st_mode)) {
      if (mkdir(to.c_str(), 0755) != 0) Refuse("mkdir", to);
      if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        Refuse("binding", from);
      }
    }
  }
  closedir(top);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: private_root ROOT COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const std::string root = argv[1];
  // The command is opened here, before the root changes: it may live where
  // the new root does not show (under /tmp, say, in a build made there).
  const int command = open(argv[2], O_PATH | O_CLOEXEC);
  if (command < 0) Refuse("opening", argv[2]);
  if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) Refuse("mkdir", root);
  EnterNamespaces();
  // First of all: no binding made here may show in the namespace we came from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Refuse("making private", "/");
  }
  BindTopLevel(root);
  if (chdir(root.c_str()) != 0 || chroot(".") != 0 || chdir("/") != 0) Refuse("chroot", root);
  fexecve(command, argv + 2, environ);
  Refuse("exec", argv[2]);
}
