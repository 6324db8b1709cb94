// Hints on the answers: each check with a value that raises it and one that does not, the
// texts where they carry the user's own value, and what the window gets for a field and
// for the review page.
#include "app/hints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/form.h"
#include "host/codepage.h"
#include "settings/settings.h"
#include "tests/wizard_support.h"

namespace ps::app {
namespace {

using host::A;
using settings::SettingId;
using ::testing::HasSubstr;
using S = SettingId;
using K = HintKind;

// A point set up with care: nothing here deserves a hint. Texts in UTF-8.
const std::vector<std::pair<SettingId, const char*>> kCarefulAnswers = {
    {S::MainInstallDir, "/srv/point"},
    {S::PointName, "Иван Петров"},
    {S::PointAddr, "2:5020/1234.56"},
    {S::PointNetName, "fidonet"},
    {S::PointPhone, "-Unpublished-"},
    {S::PointStationName, "Берлога №1"},
    {S::PointPlace, "Москва"},
    {S::PointOrigin, "Всё в порядке: 100%"},
    {S::PointSaverText, "Ушёл"},
    {S::PointSaverTime, "5"},
    {S::PointStartText, "Привет, @TFName!"},
    {S::PointFinishText, "Пока, @TFName!"},
    {S::BossName, "Сергей Сидоров"},
    {S::BossAddr, "2:5020/1234"},
    {S::BossNetName, "fidonet"},
    {S::BossPhone, "7-495-123-45-67"},
    {S::BossWorkTime, "23:00-07:00"},
    {S::BossFreqTime, "01:00-05:00"},
    {S::BossSessionPas, "SESS1"},
    {S::BossPacketPas, "PKT12345"},
    {S::BossEchoPas, "ECHO1"},
    {S::BossFEchoPas, ""},
    {S::PointUTC, "+3"},
    {S::ModemCountry, "7"},
    {S::ModemCity, "495"},
    {S::ModemOutLine, ""},
    {S::ModemInit, "ATZ"},
    {S::ModemFlags, "V34,V42B"},
    {S::ModemPort, "2"},
    {S::ModemSpeed, "38400"},
    {S::ModemPortSpeed, "115200"},
    {S::ModemPrefix, "T"},
    {S::AkaPointAddr, "2:450/100.7"},
    {S::AkaPointNetName, "othernet"},
    {S::AkaBossName, "Пётр Иванов"},
    {S::AkaBossAddr, "2:450/100"},
    {S::AkaBossNetName, "othernet"},
    {S::AkaBossPhone, "7-8332-11-22-33"},
    {S::AkaBossWorkTime, "00:00-24:00"},
    {S::AkaBossFreqTime, ""},
    {S::AkaPointSessionPas, "AKAPW"},
    {S::AkaPointEchoPas, "E"},
    {S::AkaPointFEchoPas, ""},
    {S::AkaPointPacketPas, ""},
};

// One answer for every setting, none of which raises a hint; each test changes only what it needs.
settings::TSettings CarefulAnswers() {
  settings::TSettings answers;
  for (const auto& [id, text] : kCarefulAnswers) answers[id] = A(text);
  return answers;
}

// Keeps only the kind of each hint, in order, so lists of hints compare as plain vectors.
std::vector<HintKind> KindsOf(const std::vector<Hint>& hints) {
  std::vector<HintKind> kinds;
  for (const Hint& h : hints) kinds.push_back(h.kind);
  return kinds;
}

// The second argument includes the additional address's settings, so the careful answers must be
// clean for those too.
TEST(Hints, CarefulAnswersRaiseNone) {
  EXPECT_TRUE(CheckAnswers(CarefulAnswers(), true).empty());
  // The sizes match, so with no id listed twice every setting has a careful value, and a new
  // setting has to be added to the list.
  EXPECT_EQ(kCarefulAnswers.size(), settings::kSettingCount);
}

// One setting changed from the careful answers (and, for the checks that compare two
// answers, a second one); `fires` tells whether `kind` is then among its hints. Where
// `alone` is set, it is the only hint of that setting.
struct Case {
  // The setting changed and the only one whose hints are checked.
  SettingId id;
  const char* value;  // UTF-8
  HintKind kind;
  // Whether kind is among the setting's hints; false cases are values close to a firing one that
  // must not raise it.
  bool fires;
  // When true, the hints must be exactly {kind}, with no other check firing on the value.
  bool alone = false;
  // Further answers set after id, for checks that compare two settings, e.g. boss address "0:0/0"
  // with the point address also "0:0/0.0".
  std::vector<std::pair<SettingId, const char*>> also = {};
};

// Pairs bracket each limit: "65536:1/1.1" wraps but "65535:1/1.1" does not; "2:40000/1.1" is too
// big but "2:32767/1.32767" is not; UTC "+14" and "-12" pass where "+15" and "-13" fire. Names
// fire or not across the 35-byte boundary.
const Case kCases[] = {
    // Addresses.
    {S::PointAddr, "", K::AddressEmpty, true, true},
    {S::BossAddr, "", K::AddressEmpty, true, true},
    {S::PointAddr, "2:5020/1234.56@fidonet", K::AddressDomain, true, true},
    {S::BossAddr, "2:5020/1234@fidonet", K::AddressDomain, true, true},
    {S::PointAddr, "2:5020/1234.56", K::AddressDomain, false},
    {S::PointAddr, "2:5020/1234.56 ", K::AddressStrayChar, true, true},  // the reader ignores it, T-Mail not
    {S::PointAddr, "2:5020/l234.56", K::AddressStrayChar, true},
    {S::BossAddr, "2:5020/1234,", K::AddressStrayChar, true},
    {S::AkaPointAddr, "2:450/100.7", K::AddressStrayChar, false},
    {S::PointAddr, "5020/1234.56", K::AddressForm, true, true},  // zone 0
    {S::PointAddr, "2:5020/1234.56.7", K::AddressForm, true},
    {S::BossAddr, "2:5020:1234", K::AddressForm, true},
    {S::BossAddr, "2:5020/1234", K::AddressForm, false},
    {S::PointAddr, "65536:1/1.1", K::AddressPartWraps, true},
    {S::AkaBossAddr, "2:450/100000", K::AddressPartWraps, true},
    {S::PointAddr, "65535:1/1.1", K::AddressPartWraps, false},
    {S::PointAddr, "2:40000/1.1", K::AddressPartTooBig, true},
    {S::PointAddr, "2:32767/1.32767", K::AddressPartTooBig, false},
    {S::PointAddr, "0:0/0.0", K::AddressZeroZoneNet, true},  // the template
    {S::BossAddr, "2:0/1", K::AddressZeroZoneNet, true},
    {S::BossAddr, "0:0/0", K::AddressZeroZoneNet, true, false, {{S::PointAddr, "0:0/0.0"}}},
    {S::PointAddr, "1:1/0.1", K::AddressZeroZoneNet, false},  // node 0 is the net's host
    {S::PointAddr, "2:5020/1234", K::PointNumberMissing, true, true},
    {S::AkaPointAddr, "2:450/100.", K::PointNumberMissing, true},
    {S::BossAddr, "2:5020/1234", K::PointNumberMissing, false},  // a boss is a node
    {S::PointAddr, "2:5020/1234.0", K::PointNumberZero, true, true},
    {S::AkaPointAddr, "2:450/100.7", K::PointNumberZero, false},
    {S::BossAddr, "2:5020/999", K::BossNotNodeOfPoint, true, true},
    {S::BossAddr, "2:5020/1234.56", K::BossNotNodeOfPoint, true},  // the point itself
    {S::AkaBossAddr, "2:5020/1234", K::BossNotNodeOfPoint, true},  // the main boss
    {S::BossAddr, "2:5020/1234", K::BossNotNodeOfPoint, false},
    {S::BossAddr, "2:5020/999", K::BossNotNodeOfPoint, false, false, {{S::PointAddr, "2:5020/1234"}}},
    {S::AkaPointAddr, "2:5020/1234.56", K::AkaSameAsMain, true, true},
    {S::AkaPointAddr, "2:5020/1234.57", K::AkaSameAsMain, false},
    // Network names.
    {S::PointNetName, "", K::NetNameEmpty, true, true},
    {S::AkaBossNetName, "", K::NetNameEmpty, true, true},
    {S::PointNetName, "fidonet", K::NetNameEmpty, false},
    {S::PointNetName, "fidonetwork", K::NetNameTooLong, true, true},
    {S::BossNetName, "12345678", K::NetNameTooLong, false},
    {S::PointNetName, "fidonet.org", K::NetNameDot, true},
    {S::AkaPointNetName, "fido-net", K::NetNameDot, false},
    {S::PointNetName, "fido net", K::NetNameStrayChar, true, true},
    {S::BossNetName, "фидо", K::NetNameStrayChar, true, true},
    {S::AkaPointNetName, "Fido_2", K::NetNameStrayChar, false},
    // Passwords.
    {S::BossSessionPas, "CHANGEME", K::PasswordShipped, true, true},
    {S::AkaPointPacketPas, "changeme", K::PasswordShipped, true, true},
    {S::BossEchoPas, "CHANGEM", K::PasswordShipped, false},
    {S::BossSessionPas, "", K::SessionPasswordEmpty, true, true},
    {S::AkaPointSessionPas, "", K::SessionPasswordEmpty, true, true},
    {S::BossPacketPas, "", K::SessionPasswordEmpty, false},  // no packet password: none checked
    {S::BossSessionPas, "ABCDEFGHI", K::SessionPasswordLong, true, true},
    {S::BossSessionPas, "ABCDEFGH", K::SessionPasswordLong, false},
    {S::BossPacketPas, "ABCDEFGHI", K::PacketPasswordLong, true, true},
    {S::AkaPointPacketPas, "ABCDEFGHIJKL", K::PacketPasswordLong, true, true},
    {S::BossPacketPas, "ABCDEFGH", K::PacketPasswordLong, false},
    {S::BossEchoPas, "ABCDEFGHIJ", K::PacketPasswordLong, false},  // an AreaFix password is no packet's
    {S::BossEchoPas, "PASS WD", K::PasswordBlank, true, true},
    {S::AkaPointSessionPas, " PASS", K::PasswordBlank, true},
    {S::BossEchoPas, "PASSWD", K::PasswordBlank, false},
    {S::BossFEchoPas, "пароль«", K::NotInDosCodePage, true, true},
    {S::BossFEchoPas, "пароль", K::NotInDosCodePage, false},
    // The installation folder: an empty one installs nowhere.
    {S::MainInstallDir, "", K::InstallDirEmpty, true, true},
    {S::MainInstallDir, "C:\\KIT", K::InstallDirEmpty, false},
    {S::MainInstallDir, "C:\\fido-point", K::InstallDirInHome, true, true},
    {S::MainInstallDir, "C:fido-point", K::InstallDirInHome, false},
    // Hours.
    {S::BossWorkTime, "", K::TimeForm, true, true},
    {S::BossFreqTime, "", K::TimeForm, false},  // no file-request hours at all
    {S::BossWorkTime, "0:00-24:00", K::TimeForm, true, true},
    {S::AkaBossWorkTime, "24:30-01:00", K::TimeForm, true},
    {S::AkaBossFreqTime, "23:60-07:00", K::TimeForm, true},
    {S::BossFreqTime, "10:00 - 12:00", K::TimeForm, true},
    {S::BossWorkTime, "CM", K::TimeForm, true},
    {S::BossWorkTime, "00:00-24:00", K::TimeForm, false},
    {S::AkaBossFreqTime, "22:30-06:45", K::TimeForm, false},
    // UTC offset.
    {S::PointUTC, "", K::UtcForm, true, true},
    {S::PointUTC, "GMT+3", K::UtcForm, true},
    {S::PointUTC, "+3:00", K::UtcForm, true},
    {S::PointUTC, "+15", K::UtcForm, true},
    {S::PointUTC, "-13", K::UtcForm, true},
    {S::PointUTC, "+14", K::UtcForm, false},
    {S::PointUTC, "-12", K::UtcForm, false},
    {S::PointUTC, "3", K::UtcForm, false},
    // Screen-saver delay.
    {S::PointSaverTime, "abc", K::SaverTimeNotDigits, true, true},
    {S::PointSaverTime, "", K::SaverTimeNotDigits, true},
    {S::PointSaverTime, " 5", K::SaverTimeNotDigits, true},
    {S::PointSaverTime, "15", K::SaverTimeNotDigits, false},
    // Dialling codes.
    {S::ModemCountry, "+7", K::DialCodeNotDigits, true, true},
    {S::ModemCity, "(8332)", K::DialCodeNotDigits, true, true},
    {S::ModemCity, "", K::DialCodeNotDigits, true},
    {S::ModemCity, "8332", K::DialCodeNotDigits, false},
    // Phones.
    {S::PointPhone, "", K::PhoneForm, true, true},
    {S::PointPhone, "+7 (495) 111-22-33", K::PhoneForm, true, true},
    {S::BossPhone, "7--495-1234567", K::PhoneForm, true, true},
    {S::AkaBossPhone, "7-8332-", K::PhoneForm, true},
    {S::PointPhone, "7-495-111-22-33", K::PhoneForm, false},
    {S::BossPhone, "-unpublished-", K::PhoneForm, false},
    {S::BossPhone, "99-99-99", K::PhoneOutsideCountry, true, true},  // the template
    {S::AkaBossPhone, "77-1234", K::PhoneOutsideCountry, true},
    {S::BossPhone, "380-44-1234567", K::PhoneOutsideCountry, false, false, {{S::ModemCountry, "380"}}},
    {S::PointPhone, "99-99-99", K::PhoneOutsideCountry, false},  // the point's own is not dialled
    // A node reached over TCP through DOSBox's soft modem: host:port.
    {S::BossPhone, "bbs.example.org:2323", K::PhoneForm, false},
    {S::BossPhone, "bbs.example.org:2323", K::PhoneOutsideCountry, false},
    {S::AkaBossPhone, "10.0.0.1:23", K::PhoneForm, false},
    {S::BossPhone, "bbs.example.org", K::PhoneForm, true, true},
    {S::BossPhone, "bbs.example.org:99999", K::PhoneForm, true, true},
    {S::BossPhone, "bbs.example.org:", K::PhoneForm, true, true},
    {S::BossPhone, "bbs example.org:23", K::PhoneForm, true, true},
    {S::BossPhone, ":23", K::PhoneForm, true, true},
    // The modem's port: DOSBox has COM1 to COM4.
    {S::ModemPort, "5", K::PortBeyondDosBox, true, true},
    {S::ModemPort, "4", K::PortBeyondDosBox, false},
    // Names and texts for the DOS programs.
    {S::PointName, "Ivan Petrovich Sidorov-Dobrovolskiy Jr", K::NameTooLong, true, true},
    {S::BossName, "Константин Константинович Константино", K::NameTooLong, true, true},
    {S::AkaBossName, "Константин Константинович Константи", K::NameTooLong, false},  // 35 bytes
    {S::PointOrigin, "Всё «хорошо»", K::NotInDosCodePage, true, true},
    {S::ModemInit, "AT…", K::NotInDosCodePage, true, true},
    {S::PointStationName, "Берлога №1 — лучшая", K::NotInDosCodePage, true},
    {S::PointPlace, "Киров, ул. Ленина, д. 1", K::NotInDosCodePage, false},
};

// Every case starts from the careful answers, so any extra hint on the changed setting comes from
// its new value.
TEST(Hints, EachCheckFiresOnItsValueAndNotOnAGoodOne) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(settings::Info(c.id).section) + "/" + std::string(settings::Info(c.id).key) +
                 " = \"" + c.value + "\"");
    settings::TSettings answers = CarefulAnswers();
    answers[c.id] = A(c.value);
    // Applied after id, so a setting in also could override the changed one.
    for (const auto& [id, text] : c.also) answers[id] = A(text);
    // Hints only for the changed setting, not for the whole set of answers.
    const auto hints = CheckSetting(answers, c.id);
    const auto kinds = KindsOf(hints);
    // Fired means the kind appears anywhere in the list; the exact list is checked only where
    // alone is set.
    const bool fired = std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end();
    EXPECT_EQ(fired, c.fires) << "kind " << static_cast<int>(c.kind);
    if (c.alone) {
      EXPECT_EQ(kinds, std::vector<HintKind>{c.kind});
    }
    // A hint must belong to the setting it was asked for, have some text, and fit on one line.
    for (const Hint& h : hints) {
      EXPECT_EQ(h.setting, c.id);
      EXPECT_FALSE(h.text.empty());
      EXPECT_EQ(h.text.find('\n'), std::string::npos) << "one line";
    }
  }
}

// A text too long for a configuration line it goes into (the editor takes 511 bytes with
// the keyword and the line end) would fail that program's step; a ';' in a line of
// T-Mail's control file would cut the value there. Both are warnings, before anything is
// written.
TEST(Hints, ValuesThatCannotStandInTheirConfigurationLinesAreWarnings) {
  // Far past the limit, for the settings where only firing matters.
  const std::string x600(600, 'x');
  const struct {
    SettingId id;
    std::string value;  // UTF-8
    HintKind kind;
    bool fires;
  } cases[] = {
      {S::PointOrigin, x600, K::LineTooLong, true},
      {S::PointOrigin, std::string(489, 'x'), K::LineTooLong,
       true},  // "#define (MacroOrigin) " + 489 + CR LF
      {S::PointOrigin, std::string(488, 'x'), K::LineTooLong, false},  // 511 bytes exactly
      {S::PointStationName, x600, K::LineTooLong, true},
      {S::PointPlace, x600, K::LineTooLong, true},
      {S::PointPlace, std::string(502, 'x'), K::LineTooLong, false},  // "Place   " + 502 + line end
      {S::PointSaverText, x600, K::LineTooLong, true},
      {S::PointStartText, x600, K::LineTooLong, true},
      {S::PointName, x600, K::LineTooLong, true},
      {S::ModemInit, x600, K::LineTooLong, true},
      {S::ModemFlags, x600, K::LineTooLong, true},
      {S::BossName, std::string(470, 'x'), K::LineTooLong, true},  // the link lines hold more
      {S::PointName, "x;y", K::SemicolonComment, true},
      {S::PointPlace, "Москва; центр", K::SemicolonComment, true},
      {S::ModemInit, "ATZ;", K::SemicolonComment, true},
      {S::ModemFlags, "V34;V42B", K::SemicolonComment, true},
      {S::PointOrigin, "a;b", K::SemicolonComment, false},  // in no T-Mail line
      {S::PointName, "x,y", K::SemicolonComment, false},
  };
  // The trace shows only the first 20 bytes, so long values do not flood the output.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(settings::Info(c.id).key) + " of " + std::to_string(c.value.size()) +
                 " bytes: " + c.value.substr(0, 20));
    settings::TSettings answers = CarefulAnswers();
    answers[c.id] = A(c.value);
    const auto hints = CheckSetting(answers, c.id);
    const auto found =
        std::find_if(hints.begin(), hints.end(), [&](const Hint& h) { return h.kind == c.kind; });
    // ASSERT rather than EXPECT, since found is dereferenced just below when the hint fires.
    ASSERT_EQ(found != hints.end(), c.fires);
    if (c.fires) {
      // Both hints kinds are warnings whatever the setting.
      EXPECT_EQ(found->severity, HintSeverity::Warning);
      EXPECT_EQ(found->text.find('\n'), std::string::npos);
    }
  }
  // The semicolon hint names the part the line keeps: "x;y" shows «x»; back() assumes it is the
  // last hint of that setting.
  settings::TSettings semicolon = CarefulAnswers();
  semicolon[S::PointName] = "x;y";
  EXPECT_THAT(host::AnsiToUtf8(CheckSetting(semicolon, S::PointName).back().text), HasSubstr("«x»"));
}

// Each value raises one hint only, so that hint's severity is the one checked.
TEST(Hints, SeverityIsANoteOnlyWhereTheAnswerMayWellBeRight) {
  const struct {
    SettingId id;
    const char* value;
    HintSeverity severity;
  } cases[] = {
      {S::BossSessionPas, "ABCDEFGHI", HintSeverity::Note},  // EMSI carries it whole
      {S::BossPhone, "99-99-99", HintSeverity::Note},        // a boss abroad
      {S::BossNetName, "", HintSeverity::Note},              // the boss's domain is written nowhere
      {S::MainInstallDir, "C:\\KIT", HintSeverity::Note},    // a folder in the home folder
      {S::PointNetName, "", HintSeverity::Warning},          // follows the address into T-MAIL.CTL
      {S::BossPacketPas, "ABCDEFGHI", HintSeverity::Warning},
      {S::PointAddr, "2:5020/1234.56@fidonet", HintSeverity::Warning},
      {S::BossSessionPas, "CHANGEME", HintSeverity::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    settings::TSettings answers = CarefulAnswers();
    answers[c.id] = A(c.value);
    const auto hints = CheckSetting(answers, c.id);
    // Exactly one hint, so hints[0] is the one the row's severity refers to.
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].severity, c.severity);
  }
}

// The texts name what the user typed and what the programs will make of it.
TEST(Hints, TextsShowTheTypedValueAndItsConsequence) {
  // Each value lists substrings the first hint's text must contain, in UTF-8, e.g. "65536:1/1.1"
  // must show the wrapped "0:1/1.1".
  const struct {
    SettingId id;
    const char* value;
    std::vector<const char*> shows;
  } cases[] = {
      {S::PointAddr, "2:5020/1234.56@fidonet", {"«@fidonet»"}},
      {S::PointAddr, "2:5020/1234.56 ", {"пробел", "2:5020/1234.56."}},
      {S::PointAddr, "65536:1/1.1", {"65536", "0:1/1.1"}},
      {S::PointAddr, "5020/1234.56", {"0:5020/1234.56"}},
      {S::BossAddr, "2:5020/999", {"2:5020/1234.56", "2:5020/1234,", "2:5020/999."}},
      {S::AkaPointAddr, "2:5020/1234.56", {"2:5020/1234.56"}},
      {S::BossPacketPas, "ABCDEFGHIJ", {"первые 8"}},
      {S::BossPhone, "99-99-99", {"кода страны 7"}},
      {S::PointName, "Ivan Petrovich Sidorov-Dobrovolskiy Jr", {"«Ivan Petrovich Sidorov-Dobrovolskiy»"}},
      {S::PointOrigin, "«Всё» — «хорошо»", {"Знаков «, », — нет"}},
      {S::ModemInit, "AT…", {"Знака … нет"}},
      {S::PointSaverTime, "abc", {"«abc»"}},
      {S::MainInstallDir, "D:\\FIDO\\POINT\\", {"домашнюю папку", "«~/FIDO/POINT»"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    settings::TSettings answers = CarefulAnswers();
    answers[c.id] = A(c.value);
    const auto hints = CheckSetting(answers, c.id);
    ASSERT_FALSE(hints.empty());
    // Only hints[0] is searched, so each value here must raise the hint with these texts first.
    for (const char* part : c.shows) EXPECT_THAT(host::AnsiToUtf8(hints[0].text), HasSubstr(part));
  }
  // A password never shows in a hint: the hint stands below a masked box.
  settings::TSettings answers = CarefulAnswers();
  // A password long enough to raise a hint, so the loop below has text to search.
  answers[S::BossPacketPas] = A("SECRETPASSWORD");
  for (const auto& h : CheckSetting(answers, S::BossPacketPas)) {
    EXPECT_EQ(h.text.find("SECRET"), std::string::npos) << host::AnsiToUtf8(h.text);
  }
}

// Defaults come from the settings table, as the installer ships them.
TEST(Hints, TheShippedDefaultsAreFlaggedAndTheAdditionalAddressOnlyWhenWanted) {
  settings::TSettings defaults;
  // Every setting gets its default, so CheckAnswers sees the same full set as for real answers.
  for (const auto& info : settings::SettingTable()) defaults[info.id] = settings::DefaultValue(info.id);
  std::vector<std::pair<SettingId, HintKind>> got;
  // false leaves out the additional address's settings.
  for (const Hint& h : CheckAnswers(defaults, false)) got.emplace_back(h.setting, h.kind);
  const std::vector<std::pair<SettingId, HintKind>> expected = {
      {S::PointAddr, K::AddressZeroZoneNet},   {S::PointAddr, K::PointNumberZero},
      {S::BossAddr, K::AddressZeroZoneNet},    {S::BossPhone, K::PhoneOutsideCountry},
      {S::BossSessionPas, K::PasswordShipped}, {S::BossPacketPas, K::PasswordShipped},
      {S::BossEchoPas, K::PasswordShipped},    {S::BossFEchoPas, K::PasswordShipped},
  };
  // Order matters: the pairs must come in exactly this order and number.
  EXPECT_EQ(got, expected);

  // With the additional address included there are more hints, among them its shipped packet
  // password and its address equal to the main one.
  const auto withAka = CheckAnswers(defaults, true);
  EXPECT_GT(withAka.size(), got.size());
  EXPECT_TRUE(std::any_of(withAka.begin(), withAka.end(), [](const Hint& h) {
    return h.setting == S::AkaPointPacketPas && h.kind == K::PasswordShipped;
  }));
  EXPECT_TRUE(std::any_of(withAka.begin(), withAka.end(), [](const Hint& h) {
    return h.setting == S::AkaPointAddr && h.kind == K::AkaSameAsMain;
  }));
}

// Russian forms: 1 and 21 singular; 2 to 4 and 22 the second form; 5, 11 to 14 and 111 the plural,
// whatever the last digit.
TEST(Hints, CountTextUsesTheRussianPluralForms) {
  const struct {
    HintCount count;
    const char* text;
  } cases[] = {
      {{0, 0}, ""},
      {{1, 0}, "1 предупреждение"},
      {{2, 0}, "2 предупреждения"},
      {{4, 0}, "4 предупреждения"},
      {{5, 0}, "5 предупреждений"},
      {{11, 0}, "11 предупреждений"},
      {{12, 0}, "12 предупреждений"},
      {{14, 0}, "14 предупреждений"},
      {{21, 0}, "21 предупреждение"},
      {{22, 0}, "22 предупреждения"},
      {{111, 0}, "111 предупреждений"},
      {{0, 1}, "1 замечание"},
      {{0, 3}, "3 замечания"},
      {{0, 25}, "25 замечаний"},
      {{2, 1}, "2 предупреждения, 1 замечание"},
  };
  // A zero count is left out, {0, 0} giving ""; both parts are joined with ", ".
  for (const auto& c : cases) EXPECT_EQ(HintCountText(c.count), A(c.text)) << c.text;
}

// A wizard form built on scripted boxes; the review and field hints read its controls.
class HintsInTheWindow : public ::testing::Test {
 protected:
  test::WizardEnv env;
  host::ScriptedMessageBoxes boxes;
  std::unique_ptr<TForm1> form = env.MakeForm(boxes);

  // Only settings with an edit box are typed here; the saver delay lives in a spin box and is set
  // after the loop.
  void TypeCarefulAnswers() {
    for (const auto& [id, text] : kCarefulAnswers) {
      if (TEdit* edit = form->EditFor(id)) edit->SetText(A(text));
    }
    // The careful saver delay is "5", so the spin box matches the list.
    form->SaverTimeSpin.SetText("5");
  }
};

// A text unique to each setting, so the review cell that shows it identifies that setting's row.
std::string Marker(const settings::SettingInfo& info) {
  return "<" + std::string(info.section) + "/" + std::string(info.key) + ">";
}

// The row of every setting is the row the review shows it in.
TEST_F(HintsInTheWindow, ReviewRowOfEachSettingIsWhereBuildReviewShowsIt) {
  for (const auto& info : settings::SettingTable()) {
    if (TEdit* edit = form->EditFor(info.id)) edit->SetText(Marker(info));
  }
  // With the additional address switched on, the review also has rows for its settings.
  form->AkaFlag.Set(true);
  form->BuildReview();
  // Settings held in no edit box, found by the caption in the review's first column.
  const std::pair<SettingId, const char*> held[] = {
      {S::PointSaverTime, "Время включения хранителя экрана"},
      {S::ModemPort, "Порт модема"},
      {S::ModemSpeed, "Скорость модема"},
      {S::ModemPortSpeed, "Скорость порта"},
      {S::ModemPrefix, "Тип набора номера"},
  };
  for (const auto& info : settings::SettingTable()) {
    SCOPED_TRACE(std::string(info.section) + "/" + std::string(info.key));
    const int row = ReviewRowOf(info.id);
    ASSERT_GE(row, 0);
    ASSERT_LT(row, form->ReviewGrid.RowCount());
    // A setting with an edit box shows its marker in the value column of its row.
    if (form->EditFor(info.id) != nullptr) {
      EXPECT_THAT(form->ReviewGrid.Cell(1, row), HasSubstr(Marker(info)));
    } else {
      // Every setting without an edit must be listed in held, or the test stops here.
      const auto it =
          std::find_if(std::begin(held), std::end(held), [&](const auto& h) { return h.first == info.id; });
      ASSERT_NE(it, std::end(held));
      EXPECT_EQ(form->ReviewGrid.Cell(0, row), A(it->second));
    }
  }
}

// The hint for one field reads the control's current text, as the user left it.
TEST_F(HintsInTheWindow, FieldHintsReadTheControlAsItHoldsIt) {
  TypeCarefulAnswers();
  form->PointAddrEdit.SetText("2:5020/1234.56@fidonet");
  EXPECT_EQ(KindsOf(FieldHints(*form, S::PointAddr)), std::vector<HintKind>{K::AddressDomain});
  // The spin box's text, not the number the review would show.
  form->SaverTimeSpin.SetText("abc");
  // "abc" in the spin box reaches the check as typed.
  EXPECT_EQ(KindsOf(FieldHints(*form, S::PointSaverTime)), std::vector<HintKind>{K::SaverTimeNotDigits});
  EXPECT_TRUE(FieldHints(*form, S::PointName).empty());
}

// Two hints on one row, one on another, and a value that counts only once the additional address
// is on.
TEST_F(HintsInTheWindow, ReviewMarksRowsAndCountsWarningsAndNotesApart) {
  TypeCarefulAnswers();
  form->PointAddrEdit.SetText("2:5020/1234.56@fidonet");
  form->PointNetNameEdit.SetText("fido.net");
  form->BossPhoneEdit.SetText("99-99-99");
  // Too long for a packet password, but ignored while AkaFlag is off.
  form->AkaPointPacketPasEdit.SetText("ABCDEFGHIJ");  // not used: no additional address

  ReviewHints review = ReviewHintsOf(*form);
  ASSERT_EQ(review.rows.size(), 2u);
  // The address and network name share row 2, so both warnings land on one row.
  EXPECT_EQ(review.rows[0].row, 2);  // the address with its network name
  EXPECT_EQ(review.rows[0].severity, HintSeverity::Warning);
  ASSERT_EQ(review.rows[0].hints.size(), 2u);
  // A row's tooltip is its hints' texts joined by newlines, in order.
  EXPECT_EQ(review.rows[0].tooltip, review.rows[0].hints[0].text + "\n" + review.rows[0].hints[1].text);
  EXPECT_EQ(review.rows[1].row, 13);
  EXPECT_EQ(review.rows[1].severity, HintSeverity::Note);
  EXPECT_EQ(review.count.warnings, 2);
  EXPECT_EQ(review.count.notes, 1);
  EXPECT_EQ(review.countText, A("2 предупреждения, 1 замечание"));

  // Turning the additional address on brings its packet password into the review.
  form->AkaFlag.Set(true);
  review = ReviewHintsOf(*form);
  ASSERT_EQ(review.rows.size(), 3u);
  // The additional packet password's row is 38, the third row marked; it adds one warning to the
  // count.
  EXPECT_EQ(review.rows[2].row, 38);
  EXPECT_EQ(review.rows[2].hints[0].kind, K::PacketPasswordLong);
  EXPECT_EQ(review.countText, A("3 предупреждения, 1 замечание"));
}

}  // namespace
}  // namespace ps::app
