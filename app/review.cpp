// The review page: every answer as the controls hold it, one row each, label and value.
#include <string>

#include "app/form.h"
#include "host/codepage.h"

namespace ps::app {

namespace {

constexpr int kReviewRows = 30;
constexpr int kReviewRowsWithAka = 41;

// How a row's value is read from the controls.
enum class Form { Text, Address, Number, List, DialType, Heading };

}  // namespace

void TForm1::BuildReview() {
  using host::A;
  struct Row {
    const char* label;
    Form form;
    const TEdit* edit = nullptr;
    const TEdit* net = nullptr;
    const TComboBox* list = nullptr;
  };
  const Row rows[kReviewRowsWithAka] = {
      {"Каталог установки", Form::Text, &InstallDirEdit},
      {"Имя поинта", Form::Text, &PointNameEdit},
      {"Адрес поинта", Form::Address, &PointAddrEdit, &PointNetNameEdit},
      {"Телефон поинта", Form::Text, &PointPhoneEdit},
      {"Название станции поинта", Form::Text, &PointStationNameEdit},
      {"Местоположение поинта", Form::Text, &PointPlaceEdit},
      {"Ориджин", Form::Text, &PointOriginEdit},
      {"Надпись хранителя экрана", Form::Text, &PointSaverTextEdit},
      {"Время включения хранителя экрана", Form::Number},
      {"Надпись приветствия в письме", Form::Text, &PointStartTextEdit},
      {"Надпись завершения письма", Form::Text, &PointFinishTextEdit},
      {"Имя вашего босса", Form::Text, &BossNameEdit},
      {"Адрес вашего босса", Form::Address, &BossAddrEdit, &BossNetNameEdit},
      {"Телефон босса", Form::Text, &BossPhoneEdit},
      {"Время работы узла", Form::Text, &BossWorkTimeEdit},
      {"Прием файловых запросов", Form::Text, &BossFreqTimeEdit},
      {"Пароль на сессии", Form::Text, &BossSessionPasEdit},
      {"Пароль на пакеты", Form::Text, &BossPacketPasEdit},
      {"Пароль на эхи", Form::Text, &BossEchoPasEdit},
      {"Пароль на фэхи", Form::Text, &BossFEchoPasEdit},
      {"UTC", Form::Text, &PointUTCEdit},
      {"Код страны", Form::Text, &ModemCountryEdit},
      {"Код города", Form::Text, &ModemCityEdit},
      {"Выход на город", Form::Text, &ModemOutLineEdit},
      {"Строка инициализации модема", Form::Text, &ModemInitEdit},
      {"Флаги модема", Form::Text, &ModemFlagsEdit},
      {"Порт модема", Form::List, nullptr, nullptr, &PortCombo},
      {"Скорость модема", Form::List, nullptr, nullptr, &SpeedCombo},
      {"Скорость порта", Form::List, nullptr, nullptr, &PortSpeedCombo},
      {"Тип набора номера", Form::DialType},
      // The additional-address block.
      {"Дополнительный адрес", Form::Heading},
      {"Адрес поинта", Form::Address, &AkaPointAddrEdit, &AkaPointNetNameEdit},
      {"Имя босса", Form::Text, &AkaBossNameEdit},
      {"Адрес босса", Form::Address, &AkaBossAddrEdit, &AkaBossNetNameEdit},
      {"Телефон узла", Form::Text, &AkaBossPhoneEdit},
      {"Время работы узла босса", Form::Text, &AkaBossWorkTimeEdit},
      {"Прием файловых запросов", Form::Text, &AkaBossFreqTimeEdit},
      {"Пароль на сессии", Form::Text, &AkaPointSessionPasEdit},
      {"Пароль на пакеты", Form::Text, &AkaPointPacketPasEdit},
      {"Пароль на эхи", Form::Text, &AkaPointEchoPasEdit},
      {"Пароль на фэхи", Form::Text, &AkaPointFEchoPasEdit},
  };

  const int count = AkaFlag.Get() ? kReviewRowsWithAka : kReviewRows;
  ReviewGrid.SetRowCount(count);
  for (int r = 0; r < count; ++r) {
    const Row& row = rows[r];
    ReviewGrid.SetCell(0, r, A(row.label));
    switch (row.form) {
      case Form::Text:
        ReviewGrid.SetCell(1, r, row.edit->Text());
        break;
      case Form::Address:
        ReviewGrid.SetCell(1, r, row.edit->Text() + "@" + row.net->Text());
        break;
      case Form::Number:
        ReviewGrid.SetCell(1, r, std::to_string(SaverTimeSpin.Value()));
        break;
      case Form::List:
        ReviewGrid.SetCell(1, r, row.list->Text());
        break;
      case Form::DialType:
        ReviewGrid.SetCell(1, r, ToneRadio.Checked() ? A("Тоновый") : A("Импульсный"));
        break;
      case Form::Heading:
        ReviewGrid.SetCell(1, r, std::string());  // the heading row has no value
        break;
    }
  }
}

}  // namespace ps::app
