/*
 * Checks a setup form's answers and turns each doubtful answer into a Hint that carries the
 * setting, a kind, a severity (Warning or Note) and a message for the user. CurrentAnswers copies
 * every setting from the form into a TSettings. CheckSetting runs the checks that fit one
 * setting's kind, then the checks that apply to every setting: name length, DOS code page,
 * configuration line length and semicolons. CheckAnswers and FieldHints build on CheckSetting, and
 * ReviewHintsOf groups the hints by review row, giving each row its strongest severity and a
 * tooltip. Every check only reads the answers and appends to the caller's vector.
 */
#include "app/hints.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "app/form.h"
#include "app/plural.h"
#include "fido/fidoaddr.h"
#include "host/codepage.h"
#include "host/paths.h"

namespace ps::app {

using host::A;
using settings::SettingId;
using settings::TSettings;

namespace {

// The longest name a FidoNet message header holds (36 bytes with the closing NUL).
constexpr std::size_t kMaxNameBytes = 35;
// A packet header's password field, and the password of a YooHoo hello packet.
constexpr std::size_t kMaxPasswordBytes = 8;
// An FTN domain name (the network name after '@').
constexpr std::size_t kMaxDomainBytes = 8;
// The largest address part FidoNet programs take (they keep the parts as signed 16 bits).
constexpr unsigned long kMaxAddressPart = 32767;
// An address part above this no longer fits where the program stores it, so the hint shows how the
// address will actually be read.
constexpr unsigned long kMaxStoredPart = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLatinLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// An empty text is not all digits, so every caller that uses this to accept a number rejects an
// empty answer.
bool AllDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit); }

// Compares only ASCII letters without regard to case; bytes outside A–Z, including Cyrillic
// letters, must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A user's text in the hint, between guillemets. Both are Windows-1251.
std::string Quoted(std::string_view ansi) { return A("«") + std::string(ansi) + A("»"); }

// One character as the hint names it: a blank or a control character by name, any other
// in guillemets.
std::string CharName(char c) {
  // The cast keeps bytes above 0x7f from turning negative in the control-character test.
  const auto u = static_cast<unsigned char>(c);
  if (c == ' ') return A("пробел");
  if (u < 0x20 || u == 0x7f) return A("символ с кодом ") + std::to_string(u);
  return Quoted(std::string(1, c));
}

// The value of a run of digits, saturated well above any limit checked here.
unsigned long NumberValue(std::string_view digits) {
  unsigned long value = 0;
  // The value stops growing at 10,000,000, so a long run of digits cannot overflow. For example,
  // "99999999" reaches 9,999,999 after seven digits, and the eighth gives 99,999,999, which is
  // clamped to 10,000,000.
  for (const char c : digits)
    value = std::min(value * 10 + static_cast<unsigned long>(c - '0'), 10'000'000ul);
  return value;
}

// --- addresses ---------------------------------------------------------------------------

// An address text taken apart: what precedes '@', the domain, and the parts when the text
// has the full form zone:net/node[.point].
struct AddressText {
  std::string_view body;                   // before '@' (all of it without one)
  std::optional<std::string_view> domain;  // from '@' on
  std::optional<char> stray;               // the first character of the body that is no digit, ':', '/', '.'
  bool fullForm = false;
  // These parts are set only while the full-form parse gets that far. A part that is never reached
  // stays 0.
  unsigned long zone = 0, net = 0, node = 0, point = 0;
  bool hasPointNumber = false;  // the body has '.' followed by a digit
  unsigned long largest = 0;    // the largest number in the body
};

// Example: "2:5020/1234.56@fidonet" gives body "2:5020/1234.56", domain "@fidonet", no stray
// character, hasPointNumber true, largest 5020, fullForm true and point 56.
AddressText ReadAddressText(std::string_view text) {
  AddressText a;
  const auto at = text.find('@');
  a.body = text.substr(0, at);
  if (at != std::string_view::npos) a.domain = text.substr(at);
  // Only the first character outside the address alphabet is kept, so the hint names one character
  // even when there are several.
  for (const char c : a.body) {
    if (!IsDigit(c) && c != ':' && c != '/' && c != '.') {
      a.stray = c;
      break;
    }
  }
  // This pass looks at every run of digits wherever it stands, so largest and hasPointNumber hold
  // even when the text is not in the full form.
  for (std::size_t i = 0; i < a.body.size();) {
    if (!IsDigit(a.body[i])) {
      if (a.body[i] == '.' && i + 1 < a.body.size() && IsDigit(a.body[i + 1])) a.hasPointNumber = true;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < a.body.size() && IsDigit(a.body[end])) ++end;
    a.largest = std::max(a.largest, NumberValue(a.body.substr(i, end - i)));
    i = end;
  }

  // zone ':' net '/' node ['.' point], every part at least one digit.
  std::size_t pos = 0;
  // Reads a run of digits starting at pos, leaves pos after it, and reports whether at least one
  // digit was read.
  auto number = [&](unsigned long& into) {
    const std::size_t start = pos;
    while (pos < a.body.size() && IsDigit(a.body[pos])) ++pos;
    into = NumberValue(a.body.substr(start, pos - start));
    return pos > start;
  };
  auto separator = [&](char c) {
    if (pos >= a.body.size() || a.body[pos] != c) return false;
    ++pos;
    return true;
  };
  // The && chain stops at the first part that fails, so "2:5020" fails at the missing '/' and node
  // stays 0.
  a.fullForm = number(a.zone) && separator(':') && number(a.net) && separator('/') && number(a.node);
  // Anything after the node has to be '.' followed by at least one digit. "2:5020/1234." fails
  // here because no digit follows the dot.
  if (a.fullForm && pos < a.body.size()) a.fullForm = separator('.') && number(a.point);
  // Trailing text makes the whole form invalid, even when all the required parts parsed.
  a.fullForm = a.fullForm && pos == a.body.size();
  return a;
}

// How the program reads the text, in the full form.
std::string ReadAs(std::string_view text) { return fido::AddrToStr(fido::StrToAddr(text)); }

bool IsPointAddress(SettingId id) { return id == SettingId::PointAddr || id == SettingId::AkaPointAddr; }

// An address that the other checks can compare: typed, in the full form, nothing stray.
bool Clean(const AddressText& a) { return !a.body.empty() && a.fullForm && !a.stray; }

// Every hint this check gives is a Warning. The stray-character hint and the form hint exclude
// each other, and so do the two number-size hints.
void CheckAddress(const std::string& text, SettingId id, std::vector<Hint>& out) {
  auto warn = [&](HintKind kind, std::string message) {
    out.push_back({id, kind, HintSeverity::Warning, std::move(message)});
  };
  // An empty address gets only this hint. None of the checks below run on it.
  if (text.empty()) {
    warn(HintKind::AddressEmpty, A("Адрес не указан: в настройки программ попадёт пустой адрес."));
    return;
  }
  const bool point = IsPointAddress(id);
  const AddressText a = ReadAddressText(text);
  // The example matches the field: point fields need a point number and node fields do not.
  const std::string example = point ? "2:5020/1234.56" : "2:5020/1234";

  // The domain is reported on its own, but the '@' also ends the body, so the other checks look
  // only at the part before it.
  if (a.domain) {
    warn(HintKind::AddressDomain,
         A("Уберите ") + Quoted(*a.domain) +
             A(" из адреса: имя сети вводится в своём поле, а в настройках программ домен окажется "
               "дважды."));
  }
  if (a.stray) {
    warn(HintKind::AddressStrayChar,
         A("В адресе лишний знак (") + CharName(*a.stray) +
             A("): адрес пишется только цифрами и знаками «:», «/», «.»; прочитан он будет как ") +
             ReadAs(text) + ".");
  } else if (!a.fullForm) {
    warn(HintKind::AddressForm,
         A("Адрес пишется полностью, как ") + (point ? A("зона:сеть/узел.поинт") : A("зона:сеть/узел")) +
             A(", например ") + example + A("; этот будет прочитан как ") + ReadAs(text) + ".");
  }
  // The test above 65535 comes first, so a number that is too big gets only the stronger of the
  // two hints.
  if (a.largest > kMaxStoredPart) {
    warn(HintKind::AddressPartWraps,
         A("Число ") + std::to_string(a.largest) +
             A(" больше 65535 и в адрес не поместится: адрес будет прочитан как ") + ReadAs(text) + ".");
  } else if (a.largest > kMaxAddressPart) {
    warn(HintKind::AddressPartTooBig, A("Число ") + std::to_string(a.largest) +
                                          A(" больше 32767: такой адрес T-Mail и другие программы "
                                            "FidoNet не примут."));
  }
  // Zone and net are known only in the full form; otherwise they are 0 without having been read,
  // and this check would fire falsely.
  if (a.fullForm && (a.zone == 0 || a.net == 0)) {
    warn(HintKind::AddressZeroZoneNet,
         A("Зоны и сети с номером 0 не бывает: впишите настоящий адрес, 0:0/0.0 — только заготовка."));
  }
  // Point checks are skipped when a stray character is present, because that hint already covers
  // the text.
  if (point && !a.stray) {
    if (!a.hasPointNumber) {
      warn(HintKind::PointNumberMissing,
           A("Это адрес узла, а не поинта: после номера узла нужен номер поинта, например ") + example + ".");
    } else if (fido::StrToAddr(text).point == 0) {
      warn(HintKind::PointNumberZero,
           A("Поинт с номером 0 — это сам узел: впишите номер поинта, который выдал ваш босс."));
    }
  }
}

// The boss of a point is the node whose point it is.
void CheckBossOfPoint(const TSettings& answers, SettingId bossId, SettingId pointId, std::vector<Hint>& out) {
  const std::string& pointText = answers[pointId];
  const std::string& bossText = answers[bossId];
  const AddressText point = ReadAddressText(pointText);
  const AddressText boss = ReadAddressText(bossText);
  // Compares only when the point address is clean with a nonzero point and the boss text is filled
  // in without stray characters. Otherwise the address hints already cover the problem.
  if (!Clean(point) || point.point == 0 || bossText.empty() || boss.stray) return;
  const fido::TFidoAddr node = fido::MaskAddr(fido::StrToAddr(pointText), fido::kAddrPoint);
  // Both sides are compared as the program reads them, so spellings that parse to the same address
  // raise no hint.
  if (fido::StrToAddr(bossText) == node) return;
  out.push_back({bossId, HintKind::BossNotNodeOfPoint, HintSeverity::Warning,
                 A("Босс поинта — узел, чей это поинт: для ") + fido::AddrToStr(fido::StrToAddr(pointText)) +
                     A(" это ") + fido::AddrToStr(node) + A(", а не ") + ReadAs(bossText) + "."});
}

void CheckAkaAgainstMain(const TSettings& answers, std::vector<Hint>& out) {
  const std::string& main = answers[SettingId::PointAddr];
  const std::string& aka = answers[SettingId::AkaPointAddr];
  // Only the AKA text is screened for stray characters. Both addresses are then compared as the
  // program reads them.
  if (main.empty() || aka.empty() || ReadAddressText(aka).stray) return;
  if (fido::StrToAddr(main) != fido::StrToAddr(aka)) return;
  out.push_back({SettingId::AkaPointAddr, HintKind::AkaSameAsMain, HintSeverity::Warning,
                 A("Дополнительный адрес совпадает с основным (") + ReadAs(main) +
                     A("): второй адрес должен быть другим.")});
}

void CheckNetName(const std::string& text, SettingId id, std::vector<Hint>& out) {
  auto hint = [&](HintKind kind, HintSeverity severity, std::string message) {
    out.push_back({id, kind, severity, std::move(message)});
  };
  if (text.empty()) {
    // The point's own network names follow its addresses into T-Mail's configuration.
    const bool own = id == SettingId::PointNetName || id == SettingId::AkaPointNetName;
    // An empty name on a point's own network is a Warning, while an empty boss network name is
    // only a Note.
    hint(HintKind::NetNameEmpty, own ? HintSeverity::Warning : HintSeverity::Note,
         A("Имя сети не указано: после адреса останется одинокий «@». Для ФидоНета это fidonet."));
    return;
  }
  if (text.find('.') != std::string::npos) {
    hint(HintKind::NetNameDot, HintSeverity::Warning,
         A("Имя сети с точкой — это имя в интернете, а домен FTN пишется без точек: fidonet, а не "
           "fidonet.org."));
  }
  // The dot counts as allowed here, so a name like "fidonet.org" gets the dot hint but not the
  // stray-character hint.
  const auto stray = std::find_if(text.begin(), text.end(), [](char c) {
    return !IsLatinLetter(c) && !IsDigit(c) && c != '-' && c != '_' && c != '.';
  });
  if (stray != text.end()) {
    hint(HintKind::NetNameStrayChar, HintSeverity::Warning,
         A("В имени сети лишний знак (") + CharName(*stray) +
             A("): домен FTN пишется латинскими буквами и цифрами, например fidonet."));
  }
  // The limit counts bytes. "fidonet.org" has 11 and so gets this hint as well as the dot hint.
  if (text.size() > kMaxDomainBytes) {
    hint(HintKind::NetNameTooLong, HintSeverity::Warning,
         A("Имя сети длиннее 8 знаков: домен FTN не бывает длиннее, например fidonet."));
  }
}

// --- passwords ---------------------------------------------------------------------------

bool IsSessionPassword(SettingId id) {
  return id == SettingId::BossSessionPas || id == SettingId::AkaPointSessionPas;
}
bool IsPacketPassword(SettingId id) {
  return id == SettingId::BossPacketPas || id == SettingId::AkaPointPacketPas;
}

// Link passwords get either the shipped-default hint alone or any mix of the blank and length
// hints. Empty passwords warn only for session passwords.
void CheckPassword(const std::string& text, SettingId id, std::vector<Hint>& out) {
  auto hint = [&](HintKind kind, HintSeverity severity, std::string message) {
    out.push_back({id, kind, severity, std::move(message)});
  };
  // This test runs before the empty test and ignores case, so a text equal to the shipped default
  // gets only this hint.
  if (EqualNoCase(text, settings::Info(id).defaultValue)) {
    hint(HintKind::PasswordShipped, HintSeverity::Warning,
         Quoted(text) + A(" — заготовка, а не пароль: впишите пароль, который выдал ваш босс."));
    return;
  }
  if (text.empty()) {
    if (IsSessionPassword(id)) {
      hint(HintKind::SessionPasswordEmpty, HintSeverity::Warning,
           A("Пароль на сессии не указан: если босс завёл для вас пароль, он откажет в сессии."));
    }
    return;
  }
  if (text.find(' ') != std::string::npos) {
    hint(HintKind::PasswordBlank, HintSeverity::Warning,
         A("В пароле пробел: в файлах настроек программ пароль на нём оборвётся."));
  }
  // Packet passwords longer than 8 bytes are a Warning, session passwords only a Note. Other link
  // passwords have no length check.
  if (text.size() > kMaxPasswordBytes && IsPacketPassword(id)) {
    hint(HintKind::PacketPasswordLong, HintSeverity::Warning,
         // The password itself is not quoted: the hint shows below a masked box.
         A("Пароль на пакеты длиннее 8 знаков: в заголовке пакета останутся только первые 8, "
           "и босс пакеты не примет."));
  } else if (text.size() > kMaxPasswordBytes && IsSessionPassword(id)) {
    hint(HintKind::SessionPasswordLong, HintSeverity::Note,
         A("Пароль на сессии длиннее 8 знаков: в сессии YooHoo передаются только первые 8, "
           "в EMSI — весь."));
  }
}

// --- other answers -----------------------------------------------------------------------

// HH:MM with hours 00 to 24 (24 only as 24:00) and minutes 00 to 59.
bool IsClockTime(std::string_view t) {
  // Example: "24:00" passes, "24:30" fails on the hours rule and "07:60" fails on the minutes
  // rule.
  if (t.size() != 5 || t[2] != ':' || !AllDigits(t.substr(0, 2)) || !AllDigits(t.substr(3))) return false;
  const unsigned long hours = NumberValue(t.substr(0, 2));
  const unsigned long minutes = NumberValue(t.substr(3));
  return minutes <= 59 && (hours < 24 || (hours == 24 && minutes == 0));
}

// An empty work-hours field warns, while empty file-request hours are silent. Both kinds share the
// TimeForm hint.
void CheckHours(const std::string& text, SettingId id, std::vector<Hint>& out) {
  const bool requests = id == SettingId::BossFreqTime || id == SettingId::AkaBossFreqTime;
  if (text.empty()) {
    if (!requests) {  // no file-request hours: none are written
      out.push_back({id, HintKind::TimeForm, HintSeverity::Warning,
                     A("Часы работы узла не указаны: впишите их как ЧЧ:ММ-ЧЧ:ММ, например 00:00-24:00.")});
    }
    return;
  }
  const std::string_view t = text;
  // Only the exact form "HH:MM-HH:MM" is accepted. The end may come before the start, so
  // "23:00-07:00" spans midnight.
  if (t.size() == 11 && t[5] == '-' && IsClockTime(t.substr(0, 5)) && IsClockTime(t.substr(6))) return;
  out.push_back({id, HintKind::TimeForm, HintSeverity::Warning,
                 A("Время пишется как ЧЧ:ММ-ЧЧ:ММ, например 00:00-24:00 или 23:00-07:00.")});
}

void CheckUtc(const std::string& text, std::vector<Hint>& out) {
  std::string_view t = text;
  bool negative = false;
  // At most one leading sign is removed. A lone "+" leaves an empty text, which fails the digit
  // test below.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  // The range is asymmetric: "-12" and "+14" pass, "-13" fails. An unsigned "3" counts as
  // positive.
  if (AllDigits(t) && t.size() <= 2 && NumberValue(t) <= (negative ? 12u : 14u)) return;
  out.push_back({SettingId::PointUTC, HintKind::UtcForm, HintSeverity::Warning,
                 A("Смещение от UTC пишется числом часов со знаком, от -12 до +14: например, +3 для "
                   "Москвы.")});
}

bool IsNodelistPhone(std::string_view phone) {
  // Accepts digit groups joined by single hyphens, such as "7-8332-123456". The text may not start
  // or end with a hyphen.
  if (phone.empty() || phone.front() == '-' || phone.back() == '-') return false;
  for (std::size_t i = 0; i < phone.size(); ++i) {
    if (IsDigit(phone[i])) continue;
    // phone[i + 1] exists here: a non-digit in the last position is either not a hyphen and
    // returns through the first test, or is a hyphen and was rejected above.
    if (phone[i] != '-' || phone[i + 1] == '-') return false;
  }
  return true;
}

// "host:port": a node reached over TCP. DOSBox's soft modem, on which the point's mailer
// runs, dials it as it is ("ATDT bbs.example.org:2323").
bool IsTcpPhone(std::string_view phone) {
  // The last colon splits host and port. colon == 0 would leave an empty host, whose front() and
  // back() the test below reads.
  const std::size_t colon = phone.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = phone.substr(0, colon);
  const std::string_view port = phone.substr(colon + 1);
  // The port must be 1 to 65535 and at most five digits. The length limit keeps NumberValue's
  // clamping from mattering.
  if (!AllDigits(port) || port.empty() || port.size() > 5 || NumberValue(port) == 0 ||
      NumberValue(port) > 65535)
    return false;
  // The host may contain only ASCII letters, digits, dots and hyphens, and may not start or end
  // with a dot or hyphen, so "bbs.example.org:2323" passes.
  if (host.front() == '-' || host.front() == '.' || host.back() == '-' || host.back() == '.') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
  });
}

void CheckPhone(const TSettings& answers, SettingId id, std::vector<Hint>& out) {
  const std::string& phone = answers[id];
  // "-Unpublished-" is matched without regard to case. An empty phone fails the nodelist test and
  // gets the "not given" wording.
  if (EqualNoCase(phone, "-Unpublished-") || IsTcpPhone(phone)) return;
  if (!IsNodelistPhone(phone)) {
    out.push_back({id, HintKind::PhoneForm, HintSeverity::Warning,
                   A(phone.empty() ? "Телефон не указан. Его пишут" : "Телефон пишется") +
                       A(", как в нодлисте: цифры через дефис, начиная с кода страны (7-8332-123456), "
                         "адрес узла в интернете с портом (bbs.example.org:2323) или -Unpublished-.")});
    return;
  }
  // The dialling rules tell local and long-distance numbers by the country code in front.
  const std::string& country = answers[SettingId::ModemCountry];
  // Skipped for the point's own phone and for a country code that is empty or not all digits.
  // Example: with country "7", "7-8332-123456" passes and "380-44-1234567" gets the Note.
  if (id == SettingId::PointPhone || !AllDigits(country) || phone.rfind(country + "-", 0) == 0) return;
  out.push_back(
      {id, HintKind::PhoneOutsideCountry, HintSeverity::Note,
       A("Номер начинается не с кода страны ") + country + A(": T-Mail наберёт его как международный.")});
}

void CheckName(const std::string& text, SettingId id, std::vector<Hint>& out) {
  // The limit counts bytes, and the hint shows the text cut after 35 bytes.
  if (text.size() <= kMaxNameBytes) return;
  out.push_back({id, HintKind::NameTooLong, HintSeverity::Warning,
                 A("Имя длиннее 35 знаков: в письмах FidoNet останется ") +
                     Quoted(text.substr(0, kMaxNameBytes)) + "."});
}

void CheckDosCodePage(const std::string& text, SettingId id, std::vector<Hint>& out) {
  std::string missing;  // each character once, in the order met
  int count = 0;
  for (const char c : text) {
    // Characters the DOS code page holds are skipped, and so are repeats, so each rejected
    // character is listed once, in the order it first appears.
    if (host::OemHolds(c) || missing.find(c) != std::string::npos) continue;
    missing += c;
    ++count;
  }
  if (count == 0) return;
  // Unquoted: guillemets are among the characters it names most often, and a comma never is.
  std::string list;
  for (const char c : missing) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters are named through CharName; every other character is shown as it is.
    list += (list.empty() ? "" : ", ") + (u < 0x20 || u == 0x7f ? CharName(c) : std::string(1, c));
  }
  out.push_back({id, HintKind::NotInDosCodePage, HintSeverity::Warning,
                 A(count == 1 ? "Знака " : "Знаков ") + list +
                     A(" нет в кодировке DOS (866): в файлах программ на ") + A(count == 1 ? "его" : "их") +
                     A(" месте окажутся другие.")});
}

// --- the configuration lines an answer goes into ---------------------------------------

// The longest line a configuration file can take from the editor (config/tconfig.h),
// counted with its line end.
constexpr std::size_t kMaxLineBytes = 511;

// A configuration line an answer goes into: the file, and its length in bytes with the
// answers as they are now (keyword and the three blanks the editor puts after it, the
// answer, what surrounds it, the line end).
struct ConfigLine {
  std::string_view file;
  std::size_t bytes;
};

// A "KEYWORD   value" line as the editor writes it.
ConfigLine KeywordLine(std::string_view file, std::string_view keyword, std::size_t valueBytes) {
  // The keyword, three blanks, the value and one line-end byte. For example, "SysOp" with a
  // 30-byte name gives 5 + 3 + 30 + 1 = 39.
  return {file, keyword.size() + 3 + valueBytes + 1};
}

// A setting that has no case here produces no lines, so CheckLineLength never reports it.
std::vector<ConfigLine> LinesOf(const TSettings& answers, SettingId id) {
  const std::size_t v = answers[id].size();
  switch (id) {
    case SettingId::PointName:
      // The FASTUUE.CTL line is counted as its #define prefix, the value and one line-end byte,
      // without the keyword blanks.
      return {KeywordLine("T-MAIL.CTL", "SysOp", v),
              KeywordLine("GOLDED.CFG", "USERNAME", v),
              KeywordLine("PARTOSS.CFG", "SysOpName", v + std::string_view("\"\" PERSONAL to").size()),
              {"FASTUUE.CTL", std::string_view("#define (MacroSysopName) ").size() + v + 1}};
    case SettingId::PointStationName:
      return {KeywordLine("T-MAIL.CTL", "BBSName", v),
              {"FASTUUE.CTL", std::string_view("#define (MacroSystemName) ").size() + v + 1}};
    case SettingId::PointPlace:
      return {KeywordLine("T-MAIL.CTL", "Place", v)};
    case SettingId::PointOrigin:
      // The +2 on some lines is for the two bytes those lines put around the origin text.
      return {KeywordLine("PARTOSS.CFG", "Origin", v),
              KeywordLine("GOLDLANG.CFG", "WL_BLANKMSG", v + 2),
              KeywordLine("FILIN.CTL", "MgrOrigLine", v + 2),
              KeywordLine("NEW_AREA.TPL", "Origin", v),
              {"FASTUUE.CTL", std::string_view("#define (MacroOrigin) ").size() + v + 1}};
    case SettingId::PointSaverText:
      return {KeywordLine("T-MAIL.CTL", "Saver", v)};
    case SettingId::PointStartText:
    case SettingId::PointFinishText:
      return {{"GOLDED.TPL", v + 1}};
    case SettingId::ModemInit:
      return {KeywordLine("T-MAIL.CTL", "Init2", v)};
    case SettingId::ModemFlags:
      return {KeywordLine("T-MAIL.CTL", "Flags", v)};
    // These lines also take the boss's address and passwords, but only a BossName check counts
    // them, so an overlong line is always reported on the name.
    case SettingId::BossName: {
      // The boss's link lines hold the boss's address and passwords too.
      const std::size_t boss = answers[SettingId::BossAddr].size();
      const std::string& echo = answers[SettingId::BossEchoPas];
      const std::string& packet = answers[SettingId::BossPacketPas];
      // Each password adds its length plus 2 only when it is not empty, and the final 1 is the
      // line end.
      const std::size_t partoss = std::string_view("Link  ~\"\" &RAR +ACI $B").size() + boss + v +
                                  (echo.empty() ? 0 : echo.size() + 2) +
                                  (packet.empty() ? 0 : packet.size() + 2) + 1;
      // This value goes through KeywordLine, which adds the keyword, its three blanks and the line
      // end.
      const std::size_t filin = std::string_view(" +A +B .N $A # ~\"\"").size() + boss +
                                answers[SettingId::BossFEchoPas].size() + v;
      return {{"LINKS.CFG", partoss}, KeywordLine("LINKS.CTL", "Link", filin)};
    }
    default:
      return {};
  }
}

void CheckLineLength(const TSettings& answers, SettingId id, std::vector<Hint>& out) {
  for (const ConfigLine& line : LinesOf(answers, id)) {
    // Lines at exactly 511 bytes, line end included, still pass.
    if (line.bytes <= kMaxLineBytes) continue;
    out.push_back({id, HintKind::LineTooLong, HintSeverity::Warning,
                   A("Слишком длинный текст: строка в ") + std::string(line.file) + A(" выйдет длиннее ") +
                       std::to_string(kMaxLineBytes) + A(" байт, и эта программа не будет настроена.")});
    // Stops after the first overlong file, so a setting gets at most one LineTooLong hint.
    return;  // one hint says it
  }
}

// The answers that go unquoted into lines of T-Mail's control file, where ';' starts a
// comment wherever it stands.
bool GoesIntoTMailLine(SettingId id) {
  switch (id) {
    case SettingId::PointName:
    case SettingId::PointStationName:
    case SettingId::PointPlace:
    case SettingId::PointSaverText:
    case SettingId::ModemInit:
    case SettingId::ModemFlags:
    case SettingId::ModemOutLine:
      return true;
    default:
      return false;
  }
}

void CheckSemicolon(const std::string& text, SettingId id, std::vector<Hint>& out) {
  const auto semicolon = text.find(';');
  // The hint quotes the text up to the first ';'. For "abc;def" it shows «abc».
  if (!GoesIntoTMailLine(id) || semicolon == std::string::npos) return;
  out.push_back({id, HintKind::SemicolonComment, HintSeverity::Warning,
                 A("Знак «;» в T-MAIL.CTL начинает комментарий: T-Mail прочтёт только ") +
                     Quoted(text.substr(0, semicolon)) + "."});
}

// The settings whose text goes as it is into the DOS programs' files and letters, and whose
// form no other check looks at.
bool IsFreeText(SettingId id) {
  switch (id) {
    case SettingId::PointName:
    case SettingId::PointStationName:
    case SettingId::PointPlace:
    case SettingId::PointOrigin:
    case SettingId::PointSaverText:
    case SettingId::PointStartText:
    case SettingId::PointFinishText:
    case SettingId::BossName:
    case SettingId::AkaBossName:
    case SettingId::ModemOutLine:
    case SettingId::ModemInit:
    case SettingId::ModemFlags:
      return true;
    default:
      return settings::IsLinkPassword(id);
  }
}

// Treats every setting from AkaPointAddr onward in the enum as an AKA setting, so this depends on
// the enum keeping all AKA settings last.
bool IsAkaSetting(SettingId id) { return static_cast<int>(id) >= static_cast<int>(SettingId::AkaPointAddr); }

}  // namespace

// Reads every setting listed in SettingTable, so checks that look at other answers see the form's
// current values.
TSettings CurrentAnswers(const TForm1& form) {
  TSettings answers;
  for (const auto& info : settings::SettingTable()) answers[info.id] = settings::ReadSetting(form, info.id);
  return answers;
}

// The kind-specific checks run first, then the shared ones in a fixed order: name length, code
// page, line length, semicolon. Hints appear in that order.
std::vector<Hint> CheckSetting(const TSettings& answers, SettingId id) {
  std::vector<Hint> out;
  const std::string& text = answers[id];
  switch (id) {
    case SettingId::PointAddr:
    case SettingId::BossAddr:
    case SettingId::AkaPointAddr:
    case SettingId::AkaBossAddr:
      CheckAddress(text, id, out);
      if (id == SettingId::BossAddr) CheckBossOfPoint(answers, id, SettingId::PointAddr, out);
      if (id == SettingId::AkaBossAddr) CheckBossOfPoint(answers, id, SettingId::AkaPointAddr, out);
      if (id == SettingId::AkaPointAddr) CheckAkaAgainstMain(answers, out);
      break;
    case SettingId::PointNetName:
    case SettingId::BossNetName:
    case SettingId::AkaPointNetName:
    case SettingId::AkaBossNetName:
      CheckNetName(text, id, out);
      break;
    case SettingId::BossWorkTime:
    case SettingId::BossFreqTime:
    case SettingId::AkaBossWorkTime:
    case SettingId::AkaBossFreqTime:
      CheckHours(text, id, out);
      break;
    case SettingId::PointUTC:
      CheckUtc(text, out);
      break;
    case SettingId::MainInstallDir:
      if (text.empty()) {
        out.push_back({id, HintKind::InstallDirEmpty, HintSeverity::Warning,
                       A("Папка установки не указана: без нее установка не начнется. Укажите папку, "
                         "например ~/fido-point.")});
      } else if (host::IsWindowsDrivePath(text)) {
        // A settings file made on Windows, or a home folder whose name Windows-1251 cannot
        // hold: the drive stands for the home folder.
        out.push_back({id, HintKind::InstallDirInHome, HintSeverity::Note,
                       A("Путь с буквой диска ведет в домашнюю папку: установка пойдет в ") +
                           Quoted(host::InstallFolder(text, std::string(), "~")) + "."});
      }
      break;
    case SettingId::PointSaverTime:
      if (!AllDigits(text)) {
        out.push_back({id, HintKind::SaverTimeNotDigits, HintSeverity::Warning,
                       A("Задержка хранителя экрана — число минут, только цифры: иначе T-Mail "
                         "получит ") +
                           Quoted(text) + "."});
      }
      break;
    case SettingId::ModemCountry:
    case SettingId::ModemCity:
      if (!AllDigits(text)) {
        out.push_back({id, HintKind::DialCodeNotDigits, HintSeverity::Warning,
                       A("Код пишется только цифрами (например, 7 и 8332): по нему T-Mail отличает "
                         "местные номера от междугородних.")});
      }
      break;
    case SettingId::PointPhone:
    case SettingId::BossPhone:
    case SettingId::AkaBossPhone:
      CheckPhone(answers, id, out);
      break;
    case SettingId::ModemPort:
      // Only an all-digit port number above 4 warns. Text that is not all digits gets no check
      // here.
      if (AllDigits(text) && NumberValue(text) > 4) {
        out.push_back({id, HintKind::PortBeyondDosBox, HintSeverity::Warning,
                       A("В DOSBox, где работают программы пункта, есть только порты COM1-COM4: с COM") +
                           text + A(" модем им не достанется.")});
      }
      break;
    default:
      if (settings::IsLinkPassword(id)) CheckPassword(text, id, out);
      break;
  }
  // Only these three names go through the 35-byte name check.
  if (id == SettingId::PointName || id == SettingId::BossName || id == SettingId::AkaBossName) {
    CheckName(text, id, out);
  }
  if (IsFreeText(id)) CheckDosCodePage(text, id, out);
  // Line length and semicolon run for every setting, but each does nothing for settings that have
  // no lines or are outside its list.
  CheckLineLength(answers, id, out);
  CheckSemicolon(text, id, out);
  return out;
}

std::vector<Hint> CheckAnswers(const TSettings& answers, bool withAka) {
  std::vector<Hint> all;
  for (const auto& info : settings::SettingTable()) {
    // AKA settings are skipped unless withAka is set. Hints come out in SettingTable order.
    if (IsAkaSetting(info.id) && !withAka) continue;
    auto hints = CheckSetting(answers, info.id);
    all.insert(all.end(), std::make_move_iterator(hints.begin()), std::make_move_iterator(hints.end()));
  }
  return all;
}

std::vector<Hint> FieldHints(const TForm1& form, SettingId id) {
  return CheckSetting(CurrentAnswers(form), id);
}

HintSeverity StrongestSeverity(const std::vector<Hint>& hints) {
  const bool warning = std::any_of(hints.begin(), hints.end(),
                                   [](const Hint& h) { return h.severity == HintSeverity::Warning; });
  // An empty list gives Note. Any single Warning makes the result Warning.
  return warning ? HintSeverity::Warning : HintSeverity::Note;
}

std::string HintTexts(const std::vector<Hint>& hints) {
  std::string texts;
  // Messages are joined with a newline between them and no trailing newline.
  for (const Hint& h : hints) texts += (texts.empty() ? "" : "\n") + h.text;
  return texts;
}

HintCount CountHints(const std::vector<Hint>& hints) {
  HintCount count;
  // The conditional picks which counter to increment, so each hint counts exactly once as a
  // warning or a note.
  for (const Hint& h : hints) ++(h.severity == HintSeverity::Warning ? count.warnings : count.notes);
  return count;
}

ReviewHints ReviewHintsOf(const TForm1& form) {
  ReviewHints review;
  std::vector<Hint> hints = CheckAnswers(CurrentAnswers(form), form.AkaFlag.Get());
  // The sort is stable, so hints keep their SettingTable and check order within a row. Grouping
  // below needs rows adjacent.
  std::stable_sort(hints.begin(), hints.end(), [](const Hint& a, const Hint& b) {
    return ReviewRowOf(a.setting) < ReviewRowOf(b.setting);
  });
  review.count = CountHints(hints);
  review.countText = HintCountText(review.count);
  for (Hint& h : hints) {
    const int row = ReviewRowOf(h.setting);
    // A new row starts whenever the row number changes. Sorting ensures each row appears once.
    if (review.rows.empty() || review.rows.back().row != row) {
      review.rows.push_back({row, HintSeverity::Note, {}, {}});
    }
    review.rows.back().hints.push_back(std::move(h));
  }
  // Each row starts as Note and gets its severity and tooltip only after all its hints are in.
  for (ReviewRowHints& mark : review.rows) {
    mark.severity = StrongestSeverity(mark.hints);
    mark.tooltip = HintTexts(mark.hints);
  }
  return review;
}

std::string HintCountText(HintCount count) {
  std::string text;
  if (count.warnings > 0)
    text = CountText(count.warnings, "предупреждение", "предупреждения", "предупреждений");
  // Warnings come before notes, joined by ", ". With no hints at all, the text stays empty.
  if (count.notes > 0) {
    text += (text.empty() ? "" : ", ") + CountText(count.notes, "замечание", "замечания", "замечаний");
  }
  return text;
}

}  // namespace ps::app
