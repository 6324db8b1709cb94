#include "fido/fidomsg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <regex>
#include <string>

#include "host/codepage.h"
#include "tests/config/support.h"
#include "tests/fido/fido_test_support.h"
#include "tests/test_support.h"

namespace ps::fido {
namespace {

namespace fs = std::filesystem;
using host::A;
using test::Bytes;
using test::Padded;
using test::ReadFile;
using test::Word;
using test::WriteFile;

// A writer with a fixed clock and a serial record of its own, working in a temporary current
// directory with a message directory "msg" in it; its body file lies in a private folder
// under a temporary folder of the test's own ($TMPDIR).
class FidoMsg : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cwd_.Ok());
    fs::create_directory(dir);
  }
  std::string Text(const std::string& file) const { return ReadFile(file).substr(kMsgHeaderSize); }

  test::TempDir tmp;
  test::TempDir tmpRoot;
  test::ScopedEnv tmpdir_{"TMPDIR", tmpRoot.Str()};
  test::CurrentDirGuard cwd_{tmp.Str()};
  const std::string dir = tmp / "msg";
  // 5 x 3 x 2002 + 14 + 7 + 9 + 42 = 30102 = 0x7596
  TLocalTime now{2002, 3, 5, 14, 7, 9, 42};
  TMsgIdSerials serials;
  TFidoMSG writer{[this] { return now; }, serials};
};

TEST_F(FidoMsg, HeaderFieldsSitAtTheirOffsetsAndTheTextFollowsByteForByte) {
  ASSERT_TRUE(writer.WriteMsg("Pointsmith Author", A("Иван Петров"), "9999:1/1", "2:450/100.5@fidonet",
                              A("Привет"), kMsgPrivate | kMsgLocal, "Pointsmith 3.0/beta 1", A("Москва"),
                              dir));
  const std::string m = ReadFile(dir + "/1.msg");
  ASSERT_GT(m.size(), kMsgHeaderSize);

  EXPECT_EQ(Bytes(m, 0, 36), Padded("Pointsmith Author", 36));
  EXPECT_EQ(Bytes(m, 36, 36), Padded("\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2", 36));  // CP866
  EXPECT_EQ(Bytes(m, 72, 72), Padded("\x8F\xE0\xA8\xA2\xA5\xE2", 72));
  EXPECT_EQ(Bytes(m, 144, 20), Padded("05 Mar 02  14:07:09", 20));
  const struct {
    std::size_t offset;
    unsigned value;
  } words[] = {
      {164, 0},                                     // timesRead
      {166, 100},                                   // destNode
      {168, 1},                                     // origNode
      {170, 0},                                     // cost
      {172, 1},                                     // origNet
      {174, 450},                                   // destNet
      {176, 0},      {178, 0}, {180, 0}, {182, 0},  // zones and points live in the control lines
      {184, 0},                                     // replyTo
      {186, 0x0101},                                // attribute
      {188, 0},                                     // nextReply
      {190, 0x4901},                                // the text begins right after: "\x01I" of the INTL line
  };
  for (const auto& w : words) EXPECT_EQ(Word(m, w.offset), w.value) << "offset " << w.offset;

  EXPECT_EQ(Text(dir + "/1.msg"),
            "\x01INTL 2:450/100 9999:1/1\r"
            "\x01TOPT 5\r"
            "\x01MSGID: 9999:1/1.0 00007596\r"
            "\r--- Pointsmith 3.0/beta 1\r"
            " * Origin: \x8C\xAE\xE1\xAA\xA2\xA0 (9999:1/1.0)");
}

TEST_F(FidoMsg, BodyLinesEndInOneCrAndTheirValuesStayLiteral) {
  EXPECT_TRUE(writer.WriteLine("ends in LF\n"));
  EXPECT_TRUE(writer.WriteLine("ends in CR\r"));
  EXPECT_TRUE(writer.WriteLine("ends in neither"));
  EXPECT_TRUE(writer.WriteLine("Load: %s", {"100% sure %s %d %n"}));
  EXPECT_TRUE(writer.WriteLine("Name: %s", {"X\r"}));  // the pattern decides: a CR follows
  EXPECT_TRUE(writer.WriteLine("50%% of %s and %d\r", {"it"}));
  EXPECT_TRUE(writer.WriteLine("a\nb\r"));
  EXPECT_TRUE(writer.WriteLine("v: %s\r", {"x\ny"}));
  EXPECT_TRUE(writer.WriteLine(A("Имя: %s, %s\r"), {A("Иван"), A("Ёлка")}));
  EXPECT_TRUE(writer.WriteLine(""));
  const std::string body =
      "ends in LF\r"
      "ends in CR\r"
      "ends in neither\r"
      "Load: 100% sure %s %d %n\r"
      "Name: X\r\r"
      "50% of it and %d\r"
      "a\r\nb\r"
      "v: x\r\ny\r"
      "\x88\xAC\xEF: \x88\xA2\xA0\xAD, \xF0\xAB\xAA\xA0\r"  // values in CP866 as well
      "\r";
  EXPECT_EQ(ReadFile(writer.BodyFile()), body);

  ASSERT_TRUE(writer.WriteMsg("A", "B", "2:450/100", "2:450/101", "S", 0, "T", "O", dir));
  EXPECT_EQ(Text(dir + "/1.msg"), "\x01INTL 2:450/101 2:450/100\r\x01MSGID: 2:450/100.0 00007596\r" + body +
                                      "\r--- T\r * Origin: O (2:450/100.0)");
  EXPECT_FALSE(fs::exists(writer.BodyFile())) << "the body file is deleted once copied";
}

TEST_F(FidoMsg, PointLinesAppearOnlyForAPoint) {
  const struct {
    std::string from, to;
    unsigned origNode, origNet, destNode, destNet;
    std::string text;
  } cases[] = {
      {"2:450/100", "2:451/200", 100, 450, 200, 451,
       "\x01INTL 2:451/200 2:450/100\r\x01MSGID: 2:450/100.0 00007596\r"
       "\r--- T\r * Origin: O (2:450/100.0)"},
      {"2:450/100.7", "2:451/200", 100, 450, 200, 451,
       "\x01INTL 2:451/200 2:450/100\r\x01"
       "FMPT 7\r\x01MSGID: 2:450/100.7 00007597\r"
       "\r--- T\r * Origin: O (2:450/100.7)"},
      {"2:450/100", "2:451/200.3", 100, 450, 200, 451,
       "\x01INTL 2:451/200 2:450/100\r\x01TOPT 3\r\x01MSGID: 2:450/100.0 00007598\r"
       "\r--- T\r * Origin: O (2:450/100.0)"},
      {"2:450/100.7@fidonet", "2:451/200.3", 100, 450, 200, 451,
       "\x01INTL 2:451/200 2:450/100\r\x01TOPT 3\r\x01"
       "FMPT 7\r\x01MSGID: 2:450/100.7 00007599\r"
       "\r--- T\r * Origin: O (2:450/100.7)"},
      {"65535:65535/65535.65535", "1:2/3.40000", 65535, 65535, 3, 2,
       "\x01INTL 1:2/3 65535:65535/65535\r\x01TOPT 40000\r\x01"
       "FMPT 65535\r"
       "\x01MSGID: 65535:65535/65535.65535 0000759a\r"
       "\r--- T\r * Origin: O (65535:65535/65535.65535)"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    ASSERT_TRUE(writer.WriteMsg("A", "B", c.from, c.to, "S", 0, "T", "O", dir));
    const std::string file = dir + "/" + std::to_string(++number) + ".msg";
    // No body: the MSGID line is followed directly by a CR and the tearline.
    EXPECT_EQ(Text(file), c.text);
    const std::string m = ReadFile(file);
    EXPECT_EQ(Word(m, 168), c.origNode);
    EXPECT_EQ(Word(m, 172), c.origNet);
    EXPECT_EQ(Word(m, 166), c.destNode);
    EXPECT_EQ(Word(m, 174), c.destNet);
  }
}

TEST_F(FidoMsg, NextMessageNumberFollowsTheHighestInTheDirectory) {
  const struct {
    std::vector<std::string> files;  // a trailing '/' makes a directory
    std::string next;
  } cases[] = {
      {{}, "1.msg"},
      {{"1.msg", "7.msg", "300.msg", "readme.msg", "x12.msg", "notes.txt", "999.txt", "900.msg/", "12.msgx"},
       "301.msg"},
      {{"2.msg", "400.MSG", "0010.Msg"}, "401.msg"},  // letter case does not matter
      {{"5abc.msg", ".msg"}, "6.msg"},
      {{"70000.msg", "3.msg"}, "4465.msg"},  // numbers keep 16 bits
      {{"65535.msg"}, "65536.msg"},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    for (const auto& f : c.files) {
      if (f.back() == '/') {
        fs::create_directory(d / f);
      } else {
        WriteFile(d / f, "");
      }
    }
    SCOPED_TRACE(c.next);
    EXPECT_EQ(writer.NextMsgName(d.Str()), d.Str() + "/" + c.next);
    EXPECT_EQ(writer.MsgFileName(), d.Str() + "/" + c.next);
    EXPECT_EQ(writer.NextMsgName(d.Str() + "/"), d.Str() + "/" + c.next) << "one trailing '/' is removed";
  }

  WriteFile(dir + "/41.msg", "");
  EXPECT_EQ(writer.NextMsgName(dir + "//"), dir + "/42.msg");
  WriteFile(tmp / "9.msg", "");
  EXPECT_EQ(writer.NextMsgName(), "10.msg") << "no directory: the current one";
  EXPECT_TRUE(std::regex_match(writer.NextMsgName("/"), std::regex("/[0-9]+\\.msg")))
      << "the root stays \"/\"";
}

TEST_F(FidoMsg, DateTextAndSerialsComeFromTheClock) {
  const struct {
    TLocalTime time;
    std::string date;
    std::uint32_t serial;
  } cases[] = {
      {{2002, 3, 5, 14, 7, 9, 42}, "05 Mar 02  14:07:09", 30102},
      {{1999, 12, 31, 23, 59, 59, 99}, "31 Dec 99  23:59:59", 31 * 12 * 1999 + 23 + 59 + 59 + 99},
      {{2000, 1, 1, 0, 0, 0, 0}, "01 Jan 00  00:00:00", 2000 + 4},  // each 0 counts as 1
      {{2010, 10, 9, 8, 0, 1, 0}, "09 Oct 10  08:00:01", 9 * 10 * 2010 + 8 + 1 + 1 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    TMsgIdSerials fresh;
    TFidoMSG w([&] { return c.time; }, fresh);
    EXPECT_EQ(w.DateText(), c.date);
    EXPECT_EQ(w.DateText().size(), 19u);
    EXPECT_EQ(w.MsgIdSerial(), c.serial);
    EXPECT_EQ(w.MsgIdSerial(), c.serial + 1) << "the same hundredth still gives a greater serial";
  }
}

TEST(FidoMsgSerials, StrictlyIncreasingWhateverTheClockDoes) {
  TMsgIdSerials s;
  EXPECT_EQ(s.Issue(10), 10u);
  EXPECT_EQ(s.Issue(10), 11u);
  EXPECT_EQ(s.Issue(5), 12u);  // the clock went back
  EXPECT_EQ(s.Issue(100), 100u);
  // Past the greatest serial nothing is greater: it starts again from the clock, without
  // searching forever.
  const auto max = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(s.Issue(max), max);
  EXPECT_EQ(s.Issue(7), 7u);
  EXPECT_EQ(s.Issue(7), 8u);

  // Two writers of the program share its serial record.
  const TLocalTime fixed{2002, 3, 5, 14, 7, 9, 42};
  TFidoMSG a([&] { return fixed; });
  TFidoMSG b([&] { return fixed; });
  const std::uint32_t first = a.MsgIdSerial();
  EXPECT_GT(b.MsgIdSerial(), first);
  EXPECT_GT(a.MsgIdSerial(), first + 1);
}

TEST_F(FidoMsg, LongTextsAreCutToTheirFieldsAndLongPathsWork) {
  const std::string name50(50, 'N'), to40 = std::string(40, 'T'), subject100(100, 'S');
  // A directory and a body file name of several hundred bytes.
  std::string deep = dir;
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  writer.SetBodyFile(deep + "/body.tmp");
  ASSERT_TRUE(writer.WriteLine("line"));
  ASSERT_TRUE(writer.WriteMsg(name50, to40, "1:2/3", "1:2/4", subject100, 0, "T", "O", deep));

  const std::string m = ReadFile(deep + "/1.msg");
  EXPECT_EQ(Bytes(m, 0, 36), std::string(35, 'N') + '\0');
  EXPECT_EQ(Bytes(m, 36, 36), std::string(35, 'T') + '\0');
  EXPECT_EQ(Bytes(m, 72, 72), std::string(71, 'S') + '\0');
  EXPECT_EQ(Bytes(m, 144, 20), Padded("05 Mar 02  14:07:09", 20));
  EXPECT_EQ(Text(deep + "/1.msg"),
            "\x01INTL 1:2/4 1:2/3\r\x01MSGID: 1:2/3.0 00007596\rline\r\r--- T\r * Origin: O (1:2/3.0)");
  EXPECT_FALSE(fs::exists(deep + "/body.tmp"));
}

TEST_F(FidoMsg, AMessageThatCannotBeWrittenKeepsItsBodyAndOverwritesNothing) {
  // No such directory: false, and the lines stay for the next message.
  ASSERT_TRUE(writer.WriteLine("first"));
  EXPECT_FALSE(writer.WriteMsg("A", "B", "1:2/3", "1:2/4", "S", 0, "T", "O", dir + "/missing"));
  EXPECT_EQ(ReadFile(writer.BodyFile()), "first\r");
  ASSERT_TRUE(writer.WriteLine("second"));

  // 65536.msg exists and 65535.msg is the highest 16-bit number: the next name is taken.
  WriteFile(dir + "/65535.msg", "old");
  WriteFile(dir + "/65536.msg", "older");
  EXPECT_FALSE(writer.WriteMsg("A", "B", "1:2/3", "1:2/4", "S", 0, "T", "O", dir));
  EXPECT_EQ(ReadFile(dir + "/65536.msg"), "older");
  EXPECT_EQ(ReadFile(writer.BodyFile()), "first\rsecond\r");

  fs::remove(dir + "/65535.msg");
  fs::remove(dir + "/65536.msg");
  ASSERT_TRUE(writer.WriteMsg("A", "B", "1:2/3", "1:2/4", "S", 0, "T", "O", dir));
  EXPECT_EQ(
      Text(dir + "/1.msg"),
      "\x01INTL 1:2/4 1:2/3\r\x01MSGID: 1:2/3.0 00007596\rfirst\rsecond\r\r--- T\r * Origin: O (1:2/3.0)");

  // The body file cannot be created: the line is refused.
  writer.SetBodyFile(dir + "/missing/body.tmp");
  EXPECT_FALSE(writer.WriteLine("lost"));
}

// The body file is the writer's own: never the current directory's MESSAGE.TMP (an earlier
// run's, or a link someone put there), in a private folder that goes with the writer.
TEST_F(FidoMsg, BodyFileIsTheWritersOwnInAPrivateFolder) {
  WriteFile(tmp / "victim", "keep");
  WriteFile(tmp / "MESSAGE.TMP", "left by an earlier run\r");
  std::string folder;
  {
    TFidoMSG own{[this] { return now; }, serials};
    EXPECT_EQ(own.BodyFile(), "") << "nothing is made before the first line";
    EXPECT_TRUE(fs::is_empty(tmpRoot.Path()));
    ASSERT_TRUE(own.WriteLine("line"));
    const fs::path body = own.BodyFile();
    folder = body.parent_path().string();
    EXPECT_EQ(body.filename(), TFidoMSG::kBodyName);
    EXPECT_EQ(body.parent_path().parent_path(), tmpRoot.Path());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(body.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);

    ASSERT_TRUE(own.WriteMsg("A", "B", "1:2/3", "1:2/4", "S", 0, "T", "O", dir));
    EXPECT_EQ(Text(dir + "/1.msg"),
              "\x01INTL 1:2/4 1:2/3\r\x01MSGID: 1:2/3.0 00007596\rline\r\r--- T\r * Origin: O (1:2/3.0)");
    EXPECT_EQ(ReadFile(tmp / "MESSAGE.TMP"), "left by an earlier run\r");

    // A link in the current directory leads nowhere either.
    fs::remove(tmp / "MESSAGE.TMP");
    fs::create_symlink(tmp / "victim", tmp / "MESSAGE.TMP");
    ASSERT_TRUE(own.WriteLine("next"));
    EXPECT_EQ(own.BodyFile(), body.string()) << "one folder for all the letters";
    ASSERT_TRUE(own.WriteMsg("A", "B", "1:2/3", "1:2/4", "S", 0, "T", "O", dir));
    EXPECT_NE(Text(dir + "/2.msg").find("\rnext\r\r---"), std::string::npos);
    EXPECT_EQ(ReadFile(tmp / "victim"), "keep");

    // A body that found no message stays for the next one while the writer lives.
    ASSERT_TRUE(own.WriteLine("kept"));
    EXPECT_FALSE(own.WriteMsg("A", "B", "1:2/3", "1:2/4", "S", 0, "T", "O", dir + "/missing"));
    EXPECT_EQ(ReadFile(own.BodyFile()), "kept\r");
  }
  EXPECT_FALSE(fs::exists(folder)) << "the folder goes with the writer, whatever it holds";
  EXPECT_TRUE(fs::is_empty(tmpRoot.Path()));
  EXPECT_EQ(ReadFile(tmp / "victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(tmp / "MESSAGE.TMP"));
}

// No private folder can be made: the line is refused, and the current directory does not
// stand in for it; the message goes without a body.
TEST_F(FidoMsg, WithoutAPrivateFolderTheLineIsRefused) {
  const test::ReadOnlyFolder sealed(tmpRoot.Str());
  if (!sealed.Ok()) GTEST_SKIP() << "no folder can be made read-only for this user here";
  TFidoMSG own{[this] { return now; }, serials};
  EXPECT_FALSE(own.WriteLine("line"));
  EXPECT_EQ(own.BodyFile(), "");
  ASSERT_TRUE(own.WriteMsg("A", "B", "1:2/3", "1:2/4", "S", 0, "T", "O", dir));
  EXPECT_EQ(Text(dir + "/1.msg"),
            "\x01INTL 1:2/4 1:2/3\r\x01MSGID: 1:2/3.0 00007596\r\r--- T\r * Origin: O (1:2/3.0)");
  EXPECT_FALSE(fs::exists(tmp / "MESSAGE.TMP"));
}

}  // namespace
}  // namespace ps::fido
