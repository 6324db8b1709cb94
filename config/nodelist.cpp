// The nodelist: the package's batch file in the mailer's directory compiles it. The step
// runs the batch file there, waits for it, and then makes the program's own directory the
// current one.
#include "config/configurators.h"
#include "config/step_support.h"
#include "host/paths.h"
#include "host/process.h"

namespace ps::config {

bool CompileNodelist(install::TUnarc& worker) {
  const std::string mailerDir = PackageFile(worker, "\\t-mail");
  if (!host::SetCurrentDir(mailerDir)) return false;

  // The batch file is named without a directory; its spelling on disk may differ in case.
  const std::string batchPath = host::PackagePath(mailerDir, "\\compile.bat");
  const std::string batchFile = batchPath.substr(batchPath.rfind('/') + 1);
  if (!host::IsRegularFile(batchFile)) return false;
  if (host::RunBatchFile(batchFile) < 0) return false;  // its exit status is not examined

  return host::SetCurrentDir(host::ProgramDir());
}

}  // namespace ps::config
