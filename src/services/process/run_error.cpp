// SPDX-License-Identifier: MIT
#include "services/process/run_error.h"

#include <cerrno>

namespace velmarot {

int FailureNumber(int error, FileStep step) {
  using namespace run_error;
  switch (error) {
    case ENOENT:
      // Creating makes the file itself, so ENOENT there means a missing directory on the way: 3,
      // where opening to read gives 2.
      return step == FileStep::kOpenRead ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    // A used-up quota or size limit counts as a full disk; EFBIG comes back as an errno because
    // StartProcess ignores SIGXFSZ.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    case EPIPE:
      return step == FileStep::kWrite ? kWriteFault : kGeneralFailure;
    case EIO:
      if (step == FileStep::kWrite) return kWriteFault;
      if (step == FileStep::kRead) return kReadFault;
      return kGeneralFailure;
    default:
      return kGeneralFailure;
  }
}

int SyncFailureNumber(int error) {
  // These values, and EAGAIN below, must be taken out first: FailureNumber has no case for them
  // and would return 162.
  if (error == 0 || error == EINVAL) return 0;
  if (error == EAGAIN) return run_error::kWriteFault;
  return FailureNumber(error, FileStep::kWrite);
}

}  // namespace velmarot
