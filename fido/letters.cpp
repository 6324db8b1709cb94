#include "fido/letters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "app/version.h"
#include "fido/fidoaddr.h"
#include "fido/fidomsg.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "host/profile.h"
#include "host/rar/posix_file.h"
#include "install/installation.h"
#include "install/report.h"
#include "install/step_context.h"
#include "settings/settings.h"

namespace ps::fido {

namespace {

using host::A;
using settings::SettingId;

bool Ask(const install::StepContext& installation, std::string text) {
  host::MessageBoxRequest box;
  box.text = std::move(text);
  box.caption = A("Вопрос");
  box.icon = host::MbIcon::Question;
  box.buttons = host::MbButtons::OkCancel;
  box.ownedByWindow = false;
  return installation.Ask(box) == host::MbResult::Ok;
}

// Tells the installation's log whether the letter just written made it to the disk, and
// passes that on.
bool Record(install::InstallationLog& log, const TFidoMSG& msg, bool written, std::string description) {
  if (written) {
    log.LetterWritten(std::move(description), msg.MsgFileName());
  } else {
    log.LetterNotWritten(std::move(description),
                         install::FileProblem{msg.MsgFileName(), msg.LastError(), {}});
  }
  return written;
}

// The package's author as the package names him in its author file, else the placeholder.
struct Author {
  std::string name{kAuthorName};
  std::string address{kAuthorAddr};
  std::string addressee{"Author of KIT"};  // whom the user's letter is to
};

// The longest author file read: a name and an address need a few dozen bytes.
constexpr std::size_t kAuthorFileMax = 4096;

// The author file at the top of the installation folder, when this installation's package
// put it there (one that an earlier package left must not name this package's author):
// a regular file of at most kAuthorFileMax bytes, opened below the folder without following
// a link or waiting on a special file. Nothing otherwise.
std::optional<std::string> AuthorFile(const install::StepContext& context) {
  const std::string folder = context.InstallDir();
  const std::string path = host::PackagePath(folder, "\\AUTHOR.INI");
  if (!context.Files().WrittenByPackage(path)) return std::nullopt;
  const host::rar::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string name = path.substr(path.rfind('/') + 1);
  host::rar::UniqueFd fd(
      dir.valid() ? ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kAuthorFileMax) {
    return std::nullopt;
  }
  std::string bytes(kAuthorFileMax + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kAuthorFileMax) return std::nullopt;  // grew meanwhile
  bytes.resize(got);
  return bytes;
}

// Every number of a FidoNet address fits its 16-bit field.
bool PartsFit(const std::string& address) {
  unsigned long part = 0;
  for (const char c : address) {
    if (c >= '0' && c <= '9') {
      part = part * 10 + static_cast<unsigned long>(c - '0');
      if (part > 65535) return false;
    } else {
      part = 0;
    }
  }
  return true;
}

Author PackageAuthor(const install::StepContext& context) {
  Author author;
  const auto bytes = AuthorFile(context);
  if (!bytes) return author;
  host::ProfileText profile(*bytes);
  const std::string name = profile.ReadString("Author", "Name", "");
  const std::string address = profile.ReadString("Author", "Addr", "");
  // Only a complete address names someone a letter can reach.
  const TFidoAddr parsed = StrToAddr(address);
  if (name.empty() || address.empty() || parsed.zone == 0 || parsed.net == 0 ||
      address.find_first_not_of("0123456789:/.") != std::string::npos || !PartsFit(address)) {
    return author;
  }
  author.name = name;
  author.address = address;
  author.addressee = name;
  return author;
}

}  // namespace

bool CreateLetters(const install::StepContext& installation) {
  auto setting = [&installation](SettingId id) { return installation.Answer(id); };
  const std::string pointName = setting(SettingId::PointName);
  const std::string pointAddr = setting(SettingId::PointAddr);
  const std::string netName = setting(SettingId::PointNetName);
  const std::string origin = setting(SettingId::PointOrigin);
  const std::string bossName = setting(SettingId::BossName);
  const std::string bossAddr = setting(SettingId::BossAddr);

  TFidoMSG msg;
  const std::string netmailDir = host::PackagePath(installation.InstallDir(), "\\ECHO\\MSG");
  const std::string label(app::kPreReleaseLabel);
  const std::string tearline = "Pointsmith " + std::string(app::kVersion) + "/" + label;
  const Author author = PackageAuthor(installation);
  const std::string& authorName = author.name;
  const std::string& authorAddr = author.address;

  // The thank-you letter. Its text is kept as the package has always sent it, the Latin
  // letters that stand in for some Cyrillic ones included. A letter that cannot be
  // written is skipped and the step fails; the installation's summary tells which.
  msg.WriteLine(A("           %s, я блaгодаpю вас за использование пакета!\r\r"), {pointName});
  msg.WriteLine(A("                      Вы сделали пpавильный выбоp!\r"));
  msg.WriteLine(A("       Данный  пакет пpогpамм  постоянно обновляется  и становится\r"));
  msg.WriteLine(A(" более удобным в установке и использовании.\r\r"));
  msg.WriteLine(A("       Hо, как вы понимаете, под каждого не возможно подстpоиться.\r"));
  msg.WriteLine(A(" Eсли у  Вас  есть какое-либо  пpедложение по  оpганизации пакета,\r"));
  msg.WriteLine(A(" то пишите мне. Я постаpаюсь pеализовать их в последующих веpсиях.\r\r"));
  msg.WriteLine(A("  Мои адpеса в fidonet:\r  %s@fidonet"), {authorAddr});
  msg.WriteLine(A(" \r\r Всего хоpошего!\r"));
  install::InstallationLog& log = installation.Log();
  bool allWritten = Record(log, msg,
                           msg.WriteMsg(authorName, pointName, authorAddr, pointAddr, "!!!",
                                        kMsgPrivate | kMsgLocal, tearline, origin, netmailDir),
                           A("благодарность от автора пакета"));

  if (Ask(installation, A("Отправить Ваши данные автору?"))) {
    msg.WriteLine(A("Версия ") + std::string(app::kVersion) + "/%s" +
                      A("\rСборка от Mar 31 2002\rДанные о пользователе пакета:\r\r"),
                  {label});
    msg.WriteLine(A(" Имя  : %s\r"), {pointName});
    msg.WriteLine(A(" Адрес: %s@%s\r\r"), {pointAddr, netName});
    // Written on this station like the other two letters, so marked Local as they are.
    allWritten &= Record(
        log, msg,
        msg.WriteMsg(pointName, author.addressee, pointAddr, authorAddr, A("Новый пользователь пакета"),
                     kMsgPrivate | kMsgKillSent | kMsgLocal, tearline, origin, netmailDir),
        A("ваши данные автору пакета"));
  }

  if (Ask(installation, A("Создать письмо вашему боссу?"))) {
    allWritten &= Record(
        log, msg,
        msg.WriteMsg(pointName, bossName, pointAddr, bossAddr, "NODELIST PNTLIST SUBST",
                     kMsgPrivate | kMsgKillSent | kMsgLocal | kMsgFileRequest, tearline, origin, netmailDir),
        A("запрос нодлиста у босса"));
  }
  return allWritten;
}

}  // namespace ps::fido
