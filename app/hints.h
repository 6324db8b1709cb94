#pragma once
// Hints: the answers looked at with a FidoNet operator's eye, for the mistakes that would
// otherwise surface days later as refused sessions, packets that fail the password check
// or letters that go nowhere. A hint never blocks and never changes an answer; it is a short
// Russian text shown beside the answer (below its field when the user leaves it, as a mark
// on its review row, on stderr of the unattended program).
//
// The checks read the answers as the controls hold them (settings::ReadSetting, Windows-1251
// text). Some look at a second answer: a boss address against its point address, the
// additional address against the main one, a boss's phone against the country code.
#include <string>
#include <vector>

#include "settings/settings.h"

namespace ps::app {

class TForm1;

enum class HintSeverity {
  Warning,  // the answer will most likely not work as meant
  Note,     // worth a second look; often right as it stands
};

// What a hint is about; the tests and the unattended program tell hints apart by it.
enum class HintKind {
  // Addresses (Point/Addr, Boss/Addr, AKA_POINT/Addr, AKA_BOSS/Addr).
  AddressEmpty,        // nothing typed
  AddressDomain,       // "@domain" typed into the address
  AddressStrayChar,    // a letter, blank or sign the address reader stops at
  AddressForm,         // not zone:net/node[.point] (a part missing, a separator too many)
  AddressPartWraps,    // a number above 65535: it keeps only its low 16 bits
  AddressPartTooBig,   // a number from 32768 to 65535: FidoNet programs take up to 32767
  AddressZeroZoneNet,  // zone or net 0 (the template 0:0/0.0 left as it is)
  PointNumberMissing,  // a point address without ".point"
  PointNumberZero,     // a point address with point 0, the node itself
  BossNotNodeOfPoint,  // the boss is not the node whose point the address is
  AkaSameAsMain,       // the additional address equals the main one
  // Network names (Point/NetName, Boss/NetName, AKA_POINT/NetName, AKA_BOSS/NetName).
  NetNameEmpty,
  NetNameTooLong,    // more than 8 characters
  NetNameDot,        // "fidonet.org": a DNS name, not an FTN domain
  NetNameStrayChar,  // anything but Latin letters, digits, '-' and '_'
  // Link passwords (the four of Boss and the four of AKA_POINT).
  PasswordShipped,  // "CHANGEME", the template the settings start with
  SessionPasswordEmpty,
  SessionPasswordLong,  // more than 8: YooHoo sessions carry 8
  PacketPasswordLong,   // more than 8: the packet header holds 8
  PasswordBlank,        // a blank: the configuration lines split there
  // Other answers.
  InstallDirEmpty,      // Main/InstallDir empty: the installation refuses to start
  InstallDirInHome,     // Main/InstallDir a drive path ("C:\KIT"): a folder in the home folder
  TimeForm,             // work and file-request hours: HH:MM-HH:MM
  UtcForm,              // Point/UTC: whole hours with a sign, -12 to +14
  SaverTimeNotDigits,   // Point/SaverTime: minutes, digits only
  DialCodeNotDigits,    // Modem/Country, Modem/City: digits only
  PhoneForm,            // digits and dashes as the nodelist writes them, or -Unpublished-
  PhoneOutsideCountry,  // a boss's phone that does not begin with Modem/Country
  PortBeyondDosBox,     // Modem/Port above COM4: DOSBox, where the point's programs run, has four
  NameTooLong,          // more than 35 bytes: the letters cut it
  NotInDosCodePage,     // characters CP866 cannot hold (they change in the DOS programs' files)
  LineTooLong,          // a configuration line it goes into would pass the editor's 511 bytes
  SemicolonComment,     // a ';' in a T-MAIL.CTL line, where it starts a comment
};

struct Hint {
  settings::SettingId setting;
  HintKind kind;
  HintSeverity severity;
  std::string text;  // Russian, Windows-1251, one line
};

// The answers as the controls hold them now (settings::ReadSetting of all 44).
settings::TSettings CurrentAnswers(const TForm1& form);

// The hints of one setting. Those that compare two answers belong to the dependent one
// (Boss/Addr, AKA_BOSS/Addr, AKA_POINT/Addr, the boss phones).
std::vector<Hint> CheckSetting(const settings::TSettings& answers, settings::SettingId id);

// The hints of every setting an installation uses, in record order: the twelve settings of
// the additional address only when `withAka` (the additional-address flag) is set.
std::vector<Hint> CheckAnswers(const settings::TSettings& answers, bool withAka);

// --- for the window ----------------------------------------------------------------------

// The hints to show below a field when the user leaves it: CheckSetting on what the
// controls hold now.
std::vector<Hint> FieldHints(const TForm1& form, settings::SettingId id);

// Hints shown together (below one field, as the mark of one review row): the strongest
// severity among them (Note for none), and their texts one a line (Windows-1251).
HintSeverity StrongestSeverity(const std::vector<Hint>& hints);
std::string HintTexts(const std::vector<Hint>& hints);

// The mark of one review row: its hints, the strongest severity among them, and the tooltip
// (the hints' texts, one a line).
struct ReviewRowHints {
  int row = -1;
  HintSeverity severity = HintSeverity::Note;
  std::string tooltip;  // Windows-1251
  std::vector<Hint> hints;
};

struct HintCount {
  int warnings = 0;
  int notes = 0;
};
HintCount CountHints(const std::vector<Hint>& hints);

// What the review page shows next to its grid: the marks of the rows that have hints
// (ascending rows; the rows the grid has, as the additional-address flag decides), and
// the count text.
struct ReviewHints {
  std::vector<ReviewRowHints> rows;
  HintCount count;
  std::string countText;  // HintCountText(count)
};
ReviewHints ReviewHintsOf(const TForm1& form);

// "2 предупреждения", "1 предупреждение, 3 замечания", "5 замечаний": warnings and notes
// are counted apart, each with its Russian plural form, warnings first; an empty text when
// there are none. Windows-1251.
std::string HintCountText(HintCount count);

}  // namespace ps::app
