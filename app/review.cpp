// The review page: every answer as the controls hold it, one row each, label and value.
#include <string>

#include "app/form.h"
#include "host/codepage.h"

namespace ps::app {

namespace {

using settings::SettingId;

// The rows shown without the additional address: the first 30 entries of kRows, ending with the
// dial type.
constexpr int kReviewRows = 30;
// All the rows: the 30 above, plus the heading and the ten rows of the additional-address block.
constexpr int kReviewRowsWithAka = 41;

// How a row's value is read from the controls.
enum class Form { Text, Address, Number, List, DialType, Heading };

struct Row {
  const char* label;
  Form form;
  // Defaults to MainInstallDir for the heading row; the readers check form before they use id or
  // net.
  SettingId id = SettingId::MainInstallDir;   // the setting shown; none for the heading
  SettingId net = SettingId::MainInstallDir;  // an address row's network name
};

// The grid's row order; the grid shows a prefix of this table, so the first 30 entries must stay
// the rows without the additional address.
constexpr Row kRows[kReviewRowsWithAka] = {
    {"Каталог установки", Form::Text, SettingId::MainInstallDir},
    {"Имя поинта", Form::Text, SettingId::PointName},
    {"Адрес поинта", Form::Address, SettingId::PointAddr, SettingId::PointNetName},
    {"Телефон поинта", Form::Text, SettingId::PointPhone},
    {"Название станции поинта", Form::Text, SettingId::PointStationName},
    {"Местоположение поинта", Form::Text, SettingId::PointPlace},
    {"Ориджин", Form::Text, SettingId::PointOrigin},
    {"Надпись хранителя экрана", Form::Text, SettingId::PointSaverText},
    {"Время включения хранителя экрана", Form::Number, SettingId::PointSaverTime},
    {"Надпись приветствия в письме", Form::Text, SettingId::PointStartText},
    {"Надпись завершения письма", Form::Text, SettingId::PointFinishText},
    {"Имя вашего босса", Form::Text, SettingId::BossName},
    {"Адрес вашего босса", Form::Address, SettingId::BossAddr, SettingId::BossNetName},
    {"Телефон босса", Form::Text, SettingId::BossPhone},
    {"Время работы узла", Form::Text, SettingId::BossWorkTime},
    {"Прием файловых запросов", Form::Text, SettingId::BossFreqTime},
    {"Пароль на сессии", Form::Text, SettingId::BossSessionPas},
    {"Пароль на пакеты", Form::Text, SettingId::BossPacketPas},
    {"Пароль на эхи", Form::Text, SettingId::BossEchoPas},
    {"Пароль на фэхи", Form::Text, SettingId::BossFEchoPas},
    {"UTC", Form::Text, SettingId::PointUTC},
    {"Код страны", Form::Text, SettingId::ModemCountry},
    {"Код города", Form::Text, SettingId::ModemCity},
    {"Выход на город", Form::Text, SettingId::ModemOutLine},
    {"Строка инициализации модема", Form::Text, SettingId::ModemInit},
    {"Флаги модема", Form::Text, SettingId::ModemFlags},
    {"Порт модема", Form::List, SettingId::ModemPort},
    {"Скорость модема", Form::List, SettingId::ModemSpeed},
    {"Скорость порта", Form::List, SettingId::ModemPortSpeed},
    {"Тип набора номера", Form::DialType, SettingId::ModemPrefix},
    // The additional-address block.
    {"Дополнительный адрес", Form::Heading},
    {"Адрес поинта", Form::Address, SettingId::AkaPointAddr, SettingId::AkaPointNetName},
    {"Имя босса", Form::Text, SettingId::AkaBossName},
    {"Адрес босса", Form::Address, SettingId::AkaBossAddr, SettingId::AkaBossNetName},
    {"Телефон узла", Form::Text, SettingId::AkaBossPhone},
    {"Время работы узла босса", Form::Text, SettingId::AkaBossWorkTime},
    {"Прием файловых запросов", Form::Text, SettingId::AkaBossFreqTime},
    {"Пароль на сессии", Form::Text, SettingId::AkaPointSessionPas},
    {"Пароль на пакеты", Form::Text, SettingId::AkaPointPacketPas},
    {"Пароль на эхи", Form::Text, SettingId::AkaPointEchoPas},
    {"Пароль на фэхи", Form::Text, SettingId::AkaPointFEchoPas},
};

}  // namespace

void TForm1::BuildReview() {
  using host::A;
  // Port and speed map to their own combo boxes, and any other id gives PortSpeedCombo, so only
  // the three list settings may be passed here.
  auto list = [this](SettingId id) -> const TComboBox& {
    return id == SettingId::ModemPort ? PortCombo : id == SettingId::ModemSpeed ? SpeedCombo : PortSpeedCombo;
  };
  // The additional-address flag chooses between the two row counts; the heading and the block
  // appear only when it is set.
  const int count = AkaFlag.Get() ? kReviewRowsWithAka : kReviewRows;
  ReviewGrid.SetRowCount(count);
  for (int r = 0; r < count; ++r) {
    const Row& row = kRows[r];
    ReviewGrid.SetCell(0, r, A(row.label));
    switch (row.form) {
      case Form::Text:
        ReviewGrid.SetCell(1, r, EditFor(row.id)->Text());
        break;
      case Form::Address:
        // Address and network name are joined as text, e.g. 2:5020/100.5 and fidonet give
        // 2:5020/100.5@fidonet; an empty name still leaves the trailing @.
        ReviewGrid.SetCell(1, r, EditFor(row.id)->Text() + "@" + EditFor(row.net)->Text());
        break;
      case Form::Number:
        // This reads the saver spin box directly, not row.id, so the Number form fits only the
        // saver-time row.
        ReviewGrid.SetCell(1, r, std::to_string(SaverTimeSpin.Value()));
        break;
      case Form::List:
        ReviewGrid.SetCell(1, r, list(row.id).Text());
        break;
      case Form::DialType:
        // Pulse is shown whenever the tone radio is unchecked.
        ReviewGrid.SetCell(1, r, ToneRadio.Checked() ? A("Тоновый") : A("Импульсный"));
        break;
      case Form::Heading:
        ReviewGrid.SetCell(1, r, std::string());  // the heading row has no value
        break;
    }
  }
}

// Gives the grid row of a setting, or -1 when it has none; the search covers all 41 rows whether
// or not the grid shows the additional block.
int ReviewRowOf(SettingId id) {
  for (int r = 0; r < kReviewRowsWithAka; ++r) {
    const Row& row = kRows[r];
    // A network name has no row of its own: it maps to the row of the address shown with it, e.g.
    // PointNetName gives row 2 and AkaPointNetName gives row 31.
    if (row.form != Form::Heading && (row.id == id || (row.form == Form::Address && row.net == id))) return r;
  }
  return -1;
}

}  // namespace ps::app
