#include "fido/letters.h"

#include <fstream>
#include <sstream>
#include <string>

#include "app/version.h"
#include "fido/fidoaddr.h"
#include "fido/fidomsg.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "host/profile.h"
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

Author PackageAuthor(const std::string& installDir) {
  Author author;
  std::ifstream in(host::PackagePath(installDir, "\\AUTHOR.INI"), std::ios::binary);
  if (!in) return author;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  host::ProfileText profile(bytes.str());
  const std::string name = profile.ReadString("Author", "Name", "");
  const std::string address = profile.ReadString("Author", "Addr", "");
  // Only a complete address names someone a letter can reach.
  const TFidoAddr parsed = StrToAddr(address);
  if (name.empty() || address.empty() || parsed.zone == 0 || parsed.net == 0 ||
      address.find_first_not_of("0123456789:/.") != std::string::npos) {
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
  const Author author = PackageAuthor(installation.InstallDir());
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
