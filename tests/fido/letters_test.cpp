/*
 * Exercises CreateLetters, which writes the setup's letters as numbered .msg files in the
 * installation's netmail folder after asking OK/Cancel questions through the form's message boxes.
 * Each test fills a form and runs CreateLetters over the unpacker's steps. It then reads the files
 * back: header fields at fixed byte offsets through Bytes and Word, and the text after
 * kMsgHeaderSize as control lines, body, tearline and origin. One test hands the files to
 * test::CrashmailReader to see that it reads them as meant. Others check that the body files live
 * only in a private folder under $TMPDIR and that nothing touches the current directory.
 */
#include "fido/letters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/form.h"
#include "fido/fidomsg.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "install/unarc.h"
#include "tests/config/support.h"
#include "tests/fido/crashmail_reader.h"
#include "tests/fido/fido_test_support.h"
#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::fido {
namespace {

namespace fs = std::filesystem;
using host::A;
using host::MbResult;
using host::Utf8ToOem;
using test::Bytes;
using test::CString;
using test::Padded;
using test::ReadFile;
using test::Word;

// The thank-you letter's body after its first line, as it reaches the message (CP866).
const std::string kThanksRest = Utf8ToOem(
    "                      Вы сделали пpавильный выбоp!\r"
    "       Данный  пакет пpогpамм  постоянно обновляется  и становится\r"
    " более удобным в установке и использовании.\r\r"
    "       Hо, как вы понимаете, под каждого не возможно подстpоиться.\r"
    " Eсли у  Вас  есть какое-либо  пpедложение по  оpганизации пакета,\r"
    " то пишите мне. Я постаpаюсь pеализовать их в последующих веpсиях.\r\r"
    "  Мои адpеса в fidonet:\r  9999:1/1@fidonet\r"
    " \r\r Всего хоpошего!\r");
// The point's name goes in front of this line, after 11 spaces, so it starts with ", "; with an
// empty name the line is just the spaces followed by this text.
const std::string kThanksFirst = Utf8ToOem(", я блaгодаpю вас за использование пакета!\r\r");

// A form with the answers the letters use, an installation folder whose netmail folder is
// spelled in other letter case than "\ECHO\MSG", a temporary current directory, and a
// temporary folder of the test's own ($TMPDIR) for the writer's private body folder.
class Letters : public ::testing::Test {
 protected:
  // Runs after the members are built, so the current directory is already the temporary "work"
  // folder when the guard is checked.
  void SetUp() override {
    ASSERT_TRUE(cwd_.Ok());
    // Every letter goes into this folder; only the test that removes the installation runs without
    // it.
    fs::create_directories(netmail);
    Fill(form);
  }
  // Const and taking the form as a parameter, so a test that builds its own form can fill it with
  // the same answers.
  void Fill(app::TForm1& f) const {
    f.InstallDirEdit.SetText(install);
    f.PointNameEdit.SetText(A("Иван Петров"));
    f.PointAddrEdit.SetText("2:450/100.5");
    f.PointNetNameEdit.SetText("fidonet");
    f.PointOriginEdit.SetText(A("Москва, 100% точка"));
    f.BossNameEdit.SetText(A("Пётр Сидоров"));
    f.BossAddrEdit.SetText("2:450/100");
  }
  // The new messages in the netmail folder, by name.
  std::vector<std::string> Messages() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(netmail)) names.push_back(e.path().filename().string());
    // directory_iterator gives no order, so the names are sorted; plain string order is right only
    // while there are fewer than ten messages.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Used in a member initializer so the folder exists before the CurrentDirGuard that follows
  // switches into it.
  static std::string MadeDir(std::string dir) {
    fs::create_directories(dir);
    return dir;
  }
  // The message identifier serial of a message text (8 hex digits), or "".
  static std::string Serial(const std::string& text) {
    std::smatch m;
    // Only a MSGID line with exactly 8 lowercase hex digits before its CR matches, so a malformed
    // serial gives "" and fails the caller's ASSERT.
    return std::regex_search(text, m, std::regex("\x01MSGID: [0-9:/.]+ ([0-9a-f]{8})\r")) ? m[1].str() : "";
  }

  // Members are built in declaration order: tmpRoot exists before TMPDIR is pointed at it, and
  // install and netmail are derived from tmp. They are destroyed in reverse order, so the
  // directory guard and TMPDIR are restored before the temporary folders are destroyed.
  test::TempDir tmp;
  test::TempDir tmpRoot;
  test::ScopedEnv tmpdir_{"TMPDIR", tmpRoot.Str()};
  const std::string install = tmp / "Point";
  const std::string netmail = install + "/echo/Msg";
  // Every test runs with this empty folder as its current directory, so any file written relative
  // to it shows up there.
  test::CurrentDirGuard cwd_{MadeDir(tmp / "work")};
  host::ScriptedMessageBoxes boxes;
  app::TForm1 form{boxes, app::FormOptions{tmp.Str() + "/"}};
  // Built after form, which it takes as an argument; the tests pass worker.Steps() to
  // CreateLetters.
  install::TUnarc worker{form, tmp / "DATA.KIT"};
};

TEST_F(Letters, CancelTwiceLeavesTheThankYouLetterAlone) {
  // An empty name leaves the recipient field blank; the thank-you letter is still written, as the
  // checks below show.
  form.PointNameEdit.SetText("");
  // Two Cancels decline both questions, so only the letter that is not asked about is written.
  boxes.Push(MbResult::Cancel);
  boxes.Push(MbResult::Cancel);
  EXPECT_TRUE(CreateLetters(worker.Steps()));

  const auto asked = boxes.Asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, A("Отправить Ваши данные автору?"));
  EXPECT_EQ(asked[1].text, A("Создать письмо вашему боссу?"));
  for (const auto& box : asked) {
    EXPECT_EQ(box.caption, A("Вопрос"));
    EXPECT_EQ(box.icon, host::MbIcon::Question);
    EXPECT_EQ(box.buttons, host::MbButtons::OkCancel);
    EXPECT_FALSE(box.ownedByWindow);
  }

  // One file: only the thank-you letter is written, whatever the answers.
  ASSERT_EQ(Messages(), std::vector<std::string>{"1.msg"});
  const std::string m = ReadFile(netmail + "/1.msg");
  EXPECT_EQ(Bytes(m, 0, 36), Padded("Pointsmith Author", 36));
  EXPECT_EQ(Bytes(m, 36, 36), Padded("", 36)) << "an empty name gives an empty recipient";
  EXPECT_EQ(Bytes(m, 72, 72), Padded("!!!", 72));
  // Offsets as the expected table in the next test names them: 166 destination node, 168 origin
  // node, 172 origin net, 174 destination net, 186 attribute word.
  EXPECT_EQ(Word(m, 166), 100u);
  EXPECT_EQ(Word(m, 168), 1u);
  EXPECT_EQ(Word(m, 172), 1u);
  EXPECT_EQ(Word(m, 174), 450u);
  EXPECT_EQ(Word(m, 186), 0x0101u);
  // Past the fixed header comes the text, checked in full with the serial cut out, since its value
  // cannot be known in advance.
  const std::string text = m.substr(kMsgHeaderSize);
  const std::string serial = Serial(text);
  ASSERT_FALSE(serial.empty()) << text;
  // The empty name leaves the 11 spaces followed directly by kThanksFirst.
  EXPECT_EQ(text, "\x01INTL 2:450/100 9999:1/1\r\x01TOPT 5\r\x01MSGID: 9999:1/1.0 " + serial + "\r" +
                      std::string(11, ' ') + kThanksFirst + kThanksRest +
                      "\r--- Pointsmith 3.0/beta 1\r * Origin: " + Utf8ToOem("Москва, 100% точка") +
                      " (9999:1/1.0)");
  // The temporary body file of that name must not appear in the current directory.
  EXPECT_FALSE(fs::exists(tmp / "work/MESSAGE.TMP"));
}

TEST_F(Letters, OkTwiceLeavesThreeLettersThatCrashmailReadsAsMeant) {
  // Both OKs add the letter to the author and the letter to the boss, for three files in all.
  boxes.Push(MbResult::Ok);
  boxes.Push(MbResult::Ok);
  EXPECT_TRUE(CreateLetters(worker.Steps()));
  ASSERT_EQ(Messages(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));

  const std::string name = Utf8ToOem("Иван Петров"), boss = Utf8ToOem("Пётр Сидоров");
  const std::string tail = "\r--- Pointsmith 3.0/beta 1\r * Origin: " + Utf8ToOem("Москва, 100% точка");
  const struct {
    std::string from, to, subject;
    unsigned attribute;
    unsigned origZone, origNet, origNode, origPoint, destZone, destNet, destNode, destPoint;
    std::string fromLine, toLine;  // as crashmail renders them
    std::string controlLines, body, origin;
  } expected[] = {
      {"Pointsmith Author", name, "!!!", 0x0101,  //
       9999, 1, 1, 0, 2, 450, 100, 5, "From: 9999:1/1.0@FidoNet (Pointsmith Author)",
       "To: 2:450/100.5@FidoNet (" + name + ")",
       "\x01INTL 2:450/100 9999:1/1\r\x01TOPT 5\r\x01MSGID: 9999:1/1.0 ",
       std::string(11, ' ') + name + kThanksFirst + kThanksRest, " (9999:1/1.0)"},
      // Written here like the others, so Local as they are.
      {name, "Author of KIT", Utf8ToOem("Новый пользователь пакета"), 0x0181,  //
       2, 450, 100, 5, 9999, 1, 1, 0, "From: 2:450/100.5@FidoNet (" + name + ")",
       "To: 9999:1/1.0@FidoNet (Author of KIT)",
       "\x01INTL 9999:1/1 2:450/100\r\x01"
       "FMPT 5\r\x01MSGID: 2:450/100.5 ",
       Utf8ToOem("Версия 3.0/beta 1\rСборка от Mar 31 2002\rДанные о пользователе пакета:\r\r Имя  : ") +
           name + Utf8ToOem("\r Адрес: 2:450/100.5@fidonet\r\r"),
       " (2:450/100.5)"},
      {name, boss, "NODELIST PNTLIST SUBST", 0x0981,  //
       2, 450, 100, 5, 2, 450, 100, 0, "From: 2:450/100.5@FidoNet (" + name + ")",
       "To: 2:450/100.0@FidoNet (" + boss + ")",
       "\x01INTL 2:450/100 2:450/100\r\x01"
       "FMPT 5\r\x01MSGID: 2:450/100.5 ",
       "", " (2:450/100.5)"},
  };

  // Our files, field by field and byte for byte.
  std::vector<std::string> files;
  std::vector<std::string> texts;
  std::string lastSerial;
  // Letters are numbered in the order they are written: thank-you letter, letter to the author,
  // letter to the boss.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE("letter " + std::to_string(i + 1));
    files.push_back(netmail + "/" + std::to_string(i + 1) + ".msg");
    const std::string m = ReadFile(files.back());
    EXPECT_EQ(Bytes(m, 0, 36), Padded(e.from, 36));
    EXPECT_EQ(Bytes(m, 36, 36), Padded(e.to, 36));
    EXPECT_EQ(Bytes(m, 72, 72), Padded(e.subject, 72));
    EXPECT_EQ(Word(m, 186), e.attribute);
    EXPECT_EQ(Word(m, 168), e.origNode);
    EXPECT_EQ(Word(m, 172), e.origNet);
    EXPECT_EQ(Word(m, 166), e.destNode);
    EXPECT_EQ(Word(m, 174), e.destNet);
    texts.push_back(m.substr(kMsgHeaderSize));
    const std::string serial = Serial(texts.back());
    ASSERT_FALSE(serial.empty());
    // Each serial must be greater than the one before; the first is compared with 0, so it also
    // must not be zero.
    EXPECT_GT(std::stoul(serial, nullptr, 16), lastSerial.empty() ? 0 : std::stoul(lastSerial, nullptr, 16));
    lastSerial = serial;
    // A letter matches its table row only if the control lines, serial, body, tearline and origin
    // follow each other with no other bytes between them.
    EXPECT_EQ(texts.back(), e.controlLines + serial + "\r" + e.body + tail + e.origin);
  }

  // What crashmail makes of them.
  test::CrashmailReader crashmail;
  std::vector<test::CrashmailRead> read;
  // The files are read in the order listed, so read[i] belongs to expected[i].
  ASSERT_TRUE(crashmail.Read(files, read)) << crashmail.Log();
  ASSERT_EQ(read.size(), 3u) << crashmail.Log();
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& e = expected[i];
    const auto& r = read[i];
    SCOPED_TRACE("letter " + std::to_string(i + 1) + " as crashmail read it");
    EXPECT_EQ(test::LineStartingWith(r.text, "From: "), e.fromLine);
    EXPECT_EQ(test::LineStartingWith(r.text, "To: "), e.toLine);
    EXPECT_EQ(test::LineStartingWith(r.text, "Subject: "), "Subject: " + e.subject);
    const std::string& m = r.storedMsg;
    EXPECT_EQ(CString(m, 0, 36), e.from);
    EXPECT_EQ(CString(m, 36, 36), e.to);
    EXPECT_EQ(CString(m, 72, 72), e.subject);
    // The 20-byte field at offset 144 must come through as our file has it.
    EXPECT_EQ(CString(m, 144, 20), CString(ReadFile(files[i]), 144, 20));
    const unsigned addresses[][2] = {{178, e.origZone},  {172, e.origNet},  {168, e.origNode},
                                     {182, e.origPoint}, {176, e.destZone}, {174, e.destNet},
                                     {166, e.destNode},  {180, e.destPoint}};
    // Each pair is an offset and the word expected there; the offset is printed so a failing field
    // can be told apart.
    for (const auto& a : addresses) EXPECT_EQ(Word(m, a[0]), a[1]) << "offset " << a[0];
    // crashmail keeps the flags that travel with a letter (Private, FileRequest) and deletes
    // a letter marked KillSent once read.
    EXPECT_EQ(Word(m, 186) & (kMsgPrivate | kMsgFileRequest), e.attribute & (kMsgPrivate | kMsgFileRequest));
    // The letter counts as deleted exactly when its attribute has kMsgKillSent, and only then.
    EXPECT_EQ(r.deletedAfter, (e.attribute & kMsgKillSent) != 0);
    // The whole text, control lines, body, tearline and origin, came through unchanged;
    // crashmail ends the last line and the text its own way.
    std::string text = m.substr(std::min(m.size(), kMsgHeaderSize));
    while (!text.empty() && (text.back() == '\0' || text.back() == '\r')) text.pop_back();
    // The trimmed stored text must equal our text exactly; min() keeps substr from throwing on a
    // stored message shorter than the header.
    EXPECT_EQ(text, texts[i]);
  }
}

// Without the netmail folder no letter is written and the step fails; the body lines of
// each letter stay for the next one while the step runs, and nothing is left behind when
// it ends.
TEST_F(Letters, WithoutTheNetmailFolderNoLetterIsWrittenAndNothingIsLeft) {
  // Removing the whole installation takes the netmail folder with it, so no letter has anywhere to
  // go.
  fs::remove_all(install);
  test::worker::RecordingBoxes answers;
  answers.okCancel = MbResult::Ok;
  std::string bodyAtTheLastQuestion;
  // Runs for every box shown; at the boss question it collects each private folder's body file
  // under $TMPDIR, the body as it stands while the step is still running.
  answers.hook = [&](const host::MessageBoxRequest& box) {
    if (box.text != A("Создать письмо вашему боссу?")) return;
    for (const auto& folder : fs::directory_iterator(tmpRoot.Path())) {
      bodyAtTheLastQuestion += ReadFile((folder.path() / TFidoMSG::kBodyName).string());
    }
  };
  // Its own form, built on the recording boxes so the hook sees each question; Fill gives it the
  // fixture's answers.
  app::TForm1 f{answers, app::FormOptions{tmp.Str() + "/"}};
  Fill(f);
  install::TUnarc w{f, tmp / "DATA.KIT"};
  // The step fails without the folder, yet both questions are still asked.
  EXPECT_FALSE(CreateLetters(w.Steps()));
  EXPECT_EQ(answers.Shown().size(), 2u);
  // The failed step does not create the installation or netmail folder.
  EXPECT_FALSE(fs::exists(install));
  // The thank-you letter's lines, then those of the letter to the author after them.
  const std::string& body = bodyAtTheLastQuestion;
  // rfind with position 0 returns 0 only when the body starts with that text, so this is a
  // starts-with check.
  EXPECT_EQ(body.rfind(std::string(11, ' ') + Utf8ToOem("Иван Петров") + kThanksFirst + kThanksRest, 0), 0u);
  // The search starts past the thank-you text, so the author letter's line is found only after it.
  EXPECT_NE(body.find(Utf8ToOem(" Имя  : Иван Петров\r"), kThanksRest.size()), std::string::npos);
  // Both the private folder and its body file are gone once the step ends, even though it failed.
  EXPECT_TRUE(fs::is_empty(tmpRoot.Path())) << "the private folder is gone";
  EXPECT_TRUE(fs::is_empty(tmp / "work")) << "the current directory got nothing";
}

// The letters' bodies never come from, or go to, the current directory: not an earlier
// run's MESSAGE.TMP, not a link of that name, and a folder that cannot be written is no
// obstacle.
TEST_F(Letters, BodiesDoNotDependOnTheCurrentDirectory) {
  const std::string work = tmp / "work";
  // Its contents show whether writing through a link named MESSAGE.TMP reached this file.
  test::WriteFile(tmp / "victim", "keep");
  const struct {
    const char* what;
    std::function<bool()> prepare;  // false: cannot be set up here
  } cases[] = {
      {"an earlier run's body file",
       [&] {
         test::WriteFile(work + "/MESSAGE.TMP", "left by an earlier run\r");
         return true;
       }},
      {"a link to another file",
       [&] {
         fs::create_symlink(tmp / "victim", work + "/MESSAGE.TMP");
         return true;
       }},
      {"a folder nobody may write", [] { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty current directory and netmail folder, so earlier cases leave
    // no trace.
    for (const auto& e : fs::directory_iterator(work)) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(netmail)) fs::remove_all(e.path());
    // None of the prepare functions returns false here, so the assertion only fails if a setup
    // call throws.
    ASSERT_TRUE(c.prepare());
    std::vector<std::string> before;
    // Snapshot of the current directory's file contents, compared after the run.
    for (const auto& e : fs::directory_iterator(work)) before.push_back(ReadFile(e.path().string()));
    {
      // The folder stays read-only only inside this block, so the checks and the next case's
      // cleanup run with it writable again.
      const test::ReadOnlyFolder sealed(work);
      // GTEST_SKIP ends the whole test; this is the last case, so the earlier two have already
      // run.
      if (!sealed.Ok() && std::string(c.what) == "a folder nobody may write") {
        GTEST_SKIP() << "no folder can be made read-only for this user here";
      }
      boxes.Push(MbResult::Ok);
      boxes.Push(MbResult::Cancel);
      // OK then Cancel: the thank-you letter and the letter to the author, no letter to the boss.
      EXPECT_TRUE(CreateLetters(worker.Steps()));
    }
    ASSERT_EQ(Messages(), (std::vector<std::string>{"1.msg", "2.msg"}));
    const std::string thanks = ReadFile(netmail + "/1.msg").substr(kMsgHeaderSize);
    const std::string toAuthor = ReadFile(netmail + "/2.msg").substr(kMsgHeaderSize);
    const std::string thanksBody =
        std::string(11, ' ') + Utf8ToOem("Иван Петров") + kThanksFirst + kThanksRest;
    // The text after the MSGID line's CR, cut to the body's length, must be exactly the thank-you
    // body, not the stale or linked file's contents.
    EXPECT_EQ(thanks.substr(thanks.find('\r', thanks.find("MSGID")) + 1, thanksBody.size()), thanksBody);
    EXPECT_NE(toAuthor.find("\r" + Utf8ToOem("Версия 3.0/beta 1\r")), std::string::npos);
    // The author's letter does not carry the thank-you body.
    EXPECT_EQ(toAuthor.find(thanksBody), std::string::npos);
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(work)) after.push_back(ReadFile(e.path().string()));
    EXPECT_EQ(after, before) << "the current directory is as it was";
    // The link's target keeps its contents, so nothing was written through the link.
    EXPECT_EQ(ReadFile(tmp / "victim"), "keep");
    EXPECT_TRUE(fs::is_empty(tmpRoot.Path()));
  }
}

}  // namespace
}  // namespace ps::fido
