// Placeholder until the archive reader lands: every open fails.
#include "host/unrar.h"

namespace ps::host::unrar {
HANDLE RAROpenArchive(RAROpenArchiveData* data) {
  data->OpenResult = ERAR_EOPEN;
  return nullptr;
}
int RARCloseArchive(HANDLE) { return ERAR_SUCCESS; }
int RARReadHeader(HANDLE, RARHeaderData*) { return ERAR_END_ARCHIVE; }
int RARProcessFile(HANDLE, int, const char*, const char*) { return ERAR_UNKNOWN; }
void RARSetPassword(HANDLE, const char*) {}
}  // namespace ps::host::unrar
