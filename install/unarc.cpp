#include "install/unarc.h"

#include <cstdlib>
#include <optional>

#include "app/form.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "host/unrar.h"
#include "install/events.h"
#include "install/package_writer.h"
#include "install/sequence.h"
#include "settings/settings.h"

namespace ps::install {

using namespace host::unrar;

namespace {

// Closes the archive when the pass leaves, whichever way it leaves.
class ArchiveCloser {
 public:
  explicit ArchiveCloser(HANDLE handle) : handle_(handle) {}
  ~ArchiveCloser() { RARCloseArchive(handle_); }
  ArchiveCloser(const ArchiveCloser&) = delete;
  ArchiveCloser& operator=(const ArchiveCloser&) = delete;

 private:
  HANDLE handle_;
};

// The entry name as the library filled it in, up to its terminating zero.
std::string EntryName(const RARHeaderData& header) {
  std::size_t n = 0;
  while (n < sizeof header.FileName && header.FileName[n] != '\0') ++n;
  return std::string(header.FileName, n);
}

// Why the entry just processed could not be written, as the archive library knows it.
std::optional<FileProblem> EntryProblem(HANDLE archive) {
  RARFailureData failure;
  if (RARGetFailure(archive, &failure) != ERAR_SUCCESS) return std::nullopt;
  if (failure.Reason == RAR_REASON_NO_NAME) {
    return FileProblem{{}, 0, host::A("у файла в архиве нет имени, под которым его можно записать")};
  }
  if (failure.SystemError == 0) return std::nullopt;
  return FileProblem{failure.Path, failure.SystemError, {}};
}

}  // namespace

std::string OpenFailureText(int code, const std::string& path) {
  switch (code) {
    case ERAR_NO_MEMORY:
      return host::A("Не хватает памяти");
    case ERAR_BAD_DATA:
      return path + host::A(": заголовок архива испорчен");
    case ERAR_BAD_ARCHIVE:
      return path + host::A("не файл архива");
    case ERAR_EOPEN:
      return host::A("Не возможно открыть ") + path;
    case ERAR_MISSING_PASSWORD:
      return path + host::A(": заголовки архива зашифрованы, прочитать их не удалось");
    default:
      return path + host::A(": ошибка открытия архива, код ") + std::to_string(code);
  }
}

std::string ProcessFailureText(int code) {
  switch (code) {
    case ERAR_BAD_DATA:
      return host::A("Ошибка CRC");
    case ERAR_BAD_ARCHIVE:
      return host::A("Плохой том");
    case ERAR_UNKNOWN_FORMAT:
      return host::A("Неизвестный формат архива");
    case ERAR_EOPEN:
      return host::A("Ошибка открытия тома");
    case ERAR_ECREATE:
      return host::A("Ошибка создания файла");
    case ERAR_ECLOSE:
      return host::A("Ошибка закрытия файла");
    case ERAR_EREAD:
      return host::A("Ошибка чтения");
    case ERAR_EWRITE:
      return host::A("Ошибка записи");
    case ERAR_MISSING_PASSWORD:
      return host::A("Не удалось распаковать зашифрованный файл: пароль не подходит или файл испорчен");
    case ERAR_BAD_PASSWORD:
      return host::A("Неверный пароль: зашифрованный файл не распакован");
    case ERAR_LARGE_DICT:
      return host::A(
          "Словарь сжатия больше, чем позволяет формат архива или память компьютера: файл не распакован");
    case ERAR_UNKNOWN_ENCRYPTION:
      return host::A("Файл зашифрован шифром RAR 1.3, которого эта программа не знает: файл не распакован");
    default:
      return host::A("Ошибка распаковки, код ") + std::to_string(code);
  }
}

std::string ReadHeaderFailureText(int code) {
  if (code == ERAR_BAD_DATA) return host::A("Не верный заголовок файла");
  if (code == ERAR_MISSING_PASSWORD) return host::A("Не удалось прочитать зашифрованный заголовок файла");
  if (code == ERAR_BAD_PASSWORD) return host::A("Неверный пароль: заголовки архива не расшифрованы");
  return host::A("Ошибка чтения заголовка файла, код ") + std::to_string(code);
}

TUnarc::TUnarc(app::TForm1& form, std::string archivePath, std::shared_ptr<TUnarc> previous,
               Installation::Kind kind)
    : form_(&form),
      archivePath_(std::move(archivePath)),
      previous_(std::move(previous)),
      installation_(kind),
      password_(PackagePasswordFromEnvironment()) {
  installation_.Connect({[this](settings::SettingId id) { return settings::ReadSetting(*form_, id); },
                         [this] { return InstallDir(); }, &form_->Boxes(), &log_});
  form_->ProgressBar.SetMax(0);
  form_->ProgressBar.SetPosition(0);
  form_->SummaryPanel.Clear();
}

TUnarc::~TUnarc() { WaitFor(); }

std::string TUnarc::InstallDir() const {
  if (installDir_) return *installDir_;
  // The answer is Windows-1251 text; the file system spells names in UTF-8.
  return host::InstallFolder(host::FsPath(form_->InstallDirEdit.Text()));
}

StepContext TUnarc::Steps() {
  const app::TForm1* form = form_;
  return StepContext(
      [form](settings::SettingId id) { return settings::ReadSetting(*form, id); }, form_->Boxes(),
      InstallDir(), log_, installation_,
      [this, form] { return Terminated() || form->Terminated.Get() || installation_.Interrupted(); });
}

void TUnarc::Execute() {
  if (previous_) {
    previous_->WaitFor();
    // The previous worker may have moved the bar and, ending its configuration, marked the
    // last step and opened the way out after this one was created: this installation starts
    // afresh, with back and cancel usable and finish disabled until it ends.
    form_->ProgressBar.SetMax(0);
    form_->ProgressBar.SetPosition(0);
    for (auto& label : form_->StepLabels) label.SetBold(false);
    form_->InstallBackButton.SetEnabled(true);
    form_->CancelButton.SetEnabled(true);
    form_->FinishButton.SetEnabled(false);
    form_->SummaryPanel.Clear();
  }
  host::TThread::SafePoint();
  // The folder is fixed now: the nodelist step changes the current directory later on, and
  // a relative name or a drive letter means nothing to the file system as it stands.
  installDir_ = InstallDir();
  installation_.SetFolder(*installDir_);
  form_->TargetLabel.SetCaption(host::TextFromFsPath(*installDir_));
  if (auto* events = form_->Events()) events->TargetShown(form_->TargetLabel.Caption());
  log_.SetInstallDir(*installDir_);
  // Whichever way the work ends, the folder is free for the next run afterwards.
  struct FolderRelease {
    Installation& installation;
    ~FolderRelease() { installation.End(); }
  } release{installation_};
  // Nothing is written before the folder is this installation's and safe to write into.
  if (const std::string refusal = installation_.Begin(); !refusal.empty()) {
    log_.UnpackFailed(refusal);
    form_->Boxes().Show(host::ErrorBox(refusal));
    if (!form_->Terminated.Get()) ShowSummary(*this);
    return;
  }
  // A package that cannot be opened ends the work at once; its summary says so, and so
  // does that of an interrupted installation. A stop request ends it without one.
  if (!ListPass() || !ExtractPass()) {
    if (!Terminated() && !form_->Terminated.Get()) ShowSummary(*this);
    return;
  }
  RunConfiguration(*this);
}

// Opens the package for one pass; a failure is reported and gives nullptr.
HANDLE TUnarc::OpenArchive(unsigned mode) {
  RAROpenArchiveData open{};
  open.ArcName = archivePath_.c_str();
  open.OpenMode = mode;
  open.CmtBuf = comment_.data();
  open.CmtBufSize = kCommentBufferSize;
  HANDLE archive = RAROpenArchive(&open);
  if (open.OpenResult == 0) {
    log_.ArchiveOpened();
    return archive;
  }
  if (archive != nullptr) RARCloseArchive(archive);
  const std::string text =
      OpenFailureText(static_cast<int>(open.OpenResult), host::TextFromFsPath(archivePath_));
  log_.UnpackFailed(text);
  form_->Boxes().Show(host::ErrorBox(text));
  return nullptr;
}

// Counts the entries so that the progress bar has its range before anything is written.
bool TUnarc::ListPass() {
  auto& boxes = form_->Boxes();
  HANDLE archive = OpenArchive(RAR_OM_LIST);
  if (archive == nullptr) return false;
  ArchiveCloser closer(archive);
  RARHeaderData header{};
  header.CmtBuf = comment_.data();
  header.CmtBufSize = kCommentBufferSize;
  int readResult = ERAR_SUCCESS;
  bool headerPasswordGiven = false;
  for (;;) {
    host::TThread::SafePoint();
    readResult = RARReadHeader(archive, &header);
    if (readResult == ERAR_MISSING_PASSWORD && !headerPasswordGiven) {
      // The headers themselves are encrypted: they open with the package password too.
      headerPasswordGiven = true;
      RARSetPasswordUtf8(archive, password_.c_str());
      continue;
    }
    if (readResult != ERAR_SUCCESS) break;
    if (Terminated() || installation_.Interrupted()) return false;
    form_->ProgressBar.SetMax(form_->ProgressBar.Max() + 1);
    lastProcessResult_ = RARProcessFile(archive, RAR_SKIP, nullptr, nullptr);
    if (lastProcessResult_ != ERAR_SUCCESS) {
      log_.UnpackFailed(ProcessFailureText(lastProcessResult_), EntryName(header));
      boxes.Show(host::ErrorBox(ProcessFailureText(lastProcessResult_)));
      break;
    }
  }
  // A pass that ended for any other reason than the end of the archive says so; the
  // extract pass follows all the same.
  if (readResult != ERAR_SUCCESS && readResult != ERAR_END_ARCHIVE) {
    log_.UnpackFailed(ReadHeaderFailureText(readResult));
    boxes.Show(host::ErrorBox(ReadHeaderFailureText(readResult)));
  }
  return true;
}

void TUnarc::FilePlaced(void* self, const char* relativePath, int kept) {
  static_cast<TUnarc*>(self)->installation_.NotePlaced(relativePath, kept == 1, kept == 2);
}

bool TUnarc::ExtractPass() {
  auto& boxes = form_->Boxes();
  HANDLE archive = OpenArchive(RAR_OM_EXTRACT);
  if (archive == nullptr) return false;
  ArchiveCloser closer(archive);
  // Over a folder that already holds files, what the package replaces is kept first (an
  // empty backup folder keeps nothing); what the package puts in place is noted either way.
  const std::string backup = installation_.PrepareBackup();
  RARSetBackupFolder(archive, backup.c_str(), &TUnarc::FilePlaced, this);
  RARHeaderData header{};
  header.CmtBuf = nullptr;
  header.CmtBufSize = 0;
  int readResult = ERAR_SUCCESS;
  bool headerPasswordGiven = false;
  for (;;) {
    host::TThread::SafePoint();
    readResult = RARReadHeader(archive, &header);
    if (readResult == ERAR_MISSING_PASSWORD && !headerPasswordGiven) {
      // The headers themselves are encrypted: they open with the package password too.
      headerPasswordGiven = true;
      RARSetPasswordUtf8(archive, password_.c_str());
      continue;
    }
    if (readResult != ERAR_SUCCESS) break;
    if (Terminated() || installation_.Interrupted()) return false;
    if ((header.Flags & RHDF_ENCRYPTED) != 0) RARSetPasswordUtf8(archive, password_.c_str());
    form_->StatusLabel.SetCaption(host::A("Файл: "));
    form_->StatusLabel.AppendCaption(EntryName(header));
    StatusShown();
    lastProcessResult_ = RARProcessFile(archive, RAR_EXTRACT, installDir_->c_str(), nullptr);
    if (lastProcessResult_ != ERAR_SUCCESS) {
      log_.Unpacked(form_->ProgressBar.Max(), form_->ProgressBar.Position());
      log_.UnpackFailed(ProcessFailureText(lastProcessResult_), EntryName(header), EntryProblem(archive));
      boxes.Show(host::ErrorBox(ProcessFailureText(lastProcessResult_)));
      break;
    }
    form_->ProgressBar.SetPosition(form_->ProgressBar.Position() + 1);
  }
  log_.Unpacked(form_->ProgressBar.Max(), form_->ProgressBar.Position());
  if (readResult != ERAR_SUCCESS && readResult != ERAR_END_ARCHIVE) {
    // Also a header that could not be read for another reason than a broken one: saying
    // that the copy is complete would hide the entries left behind.
    log_.UnpackFailed(ReadHeaderFailureText(readResult));
    boxes.Show(host::ErrorBox(ReadHeaderFailureText(readResult)));
  } else if (lastProcessResult_ == ERAR_SUCCESS) {
    form_->StatusLabel.SetCaption(host::A("Копирование закончено. Настройка программ..."));
    StatusShown();
  }
  return true;
}

void TUnarc::StatusShown() const {
  if (auto* events = form_->Events()) {
    events->StatusShown(form_->StatusLabel.Caption(), form_->ProgressBar.Position(),
                        form_->ProgressBar.Max());
  }
}

}  // namespace ps::install
