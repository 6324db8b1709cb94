// The nodelist: the package's batch file in the mailer's directory compiles it. The step
// runs the batch file there, waits for it, and then makes the program's own directory the
// current one.
#include <sys/stat.h>

#include <cerrno>

#include "config/configurators.h"
#include "config/step_support.h"
#include "host/codepage.h"
#include "host/paths.h"
#include "host/process.h"

namespace ps::config {

bool CompileNodelist(install::TUnarc& worker) {
  install::InstallationLog& log = worker.Log();
  const std::string mailerDir = PackageFile(worker, "\\t-mail");
  if (!host::SetCurrentDir(mailerDir)) {
    log.FileFailed(mailerDir, errno);
    return false;
  }

  // The batch file is named without a directory; its spelling on disk may differ in case.
  const std::string batchPath = host::PackagePath(mailerDir, "\\compile.bat");
  const std::string batchFile = batchPath.substr(batchPath.rfind('/') + 1);
  if (!host::IsRegularFile(batchFile)) {
    struct stat st {};
    log.FileFailed(batchPath, ::stat(batchFile.c_str(), &st) != 0 ? errno : 0, host::A("не обычный файл"));
    return false;
  }
  if (host::RunBatchFile(batchFile) < 0) {  // its exit status is not examined
    log.FileFailed(batchPath, 0, host::A("не удалось запустить"));
    return false;
  }

  const std::string programDir = host::ProgramDir();
  if (!host::SetCurrentDir(programDir)) {
    log.FileFailed(programDir, errno);
    return false;
  }
  return true;
}

}  // namespace ps::config
