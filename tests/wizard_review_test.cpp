// The review page: labels and values of every answer, as the controls hold them when the
// page is entered.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/form.h"
#include "host/codepage.h"
#include "settings/settings.h"
#include "tests/wizard_support.h"

namespace ps::test {
namespace {

using app::TForm1;
using host::A;
using host::MbResult;

// Each test starts on page 1 of a fresh form whose message boxes answer from a pushed script.
class WizardReview : public ::testing::Test {
 protected:
  WizardEnv env;
  host::ScriptedMessageBoxes boxes;
  std::unique_ptr<TForm1> form = env.MakeForm(boxes);

  // Every edit box holds its setting's name, e.g. "Point/Name".
  void FillEveryBoxWithItsName() {
    // Settings that EditFor maps to no edit box (combos, spin, radios) are skipped here and set by
    // hand in the test.
    for (const auto& info : settings::SettingTable()) {
      if (app::TEdit* edit = form->EditFor(info.id)) {
        edit->SetText(std::string(info.section) + "/" + std::string(info.key));
      }
    }
  }

  // From page 7 to the review, answering the additional-address question.
  void EnterReview(bool aka) {
    // The answer must be queued before NextClick(7), since the question is asked during that
    // press; Ok needs one more next, from page 8, to reach 9.
    boxes.Push(aka ? MbResult::Ok : MbResult::Cancel);
    form->NextClick(7);
    if (aka) form->NextClick(8);
    ASSERT_EQ(VisiblePages(*form), std::vector<int>{9});
  }
  void LeaveReview() {
    form->BackClick(9);
    // Back from the review lands on 8 only when the flag is set, so a second back is needed to
    // reach 7.
    if (form->AkaFlag.Get()) form->BackClick(8);
    ASSERT_EQ(VisiblePages(*form), std::vector<int>{7});
  }
};

TEST_F(WizardReview, ShowsEveryAnswerUnderItsLabel) {
  FillEveryBoxWithItsName();
  form->SaverTimeSpin.SetValue(7);
  form->PortCombo.SetItems({"P1", "P2", "P3"});
  form->PortCombo.SetItemIndex(2);
  form->SpeedCombo.SetItems({"S1", "S2"});
  form->SpeedCombo.SetItemIndex(0);
  form->PortSpeedCombo.SetItems({"R1", "R2"});
  form->PortSpeedCombo.SetItemIndex(1);
  form->ToneRadioClick();
  form->PointAddrEdit.SetText("2:5020/100.5");
  form->PointNetNameEdit.SetText("fidonet");
  form->BossNetNameEdit.SetText("");
  NextToModemPage(*form);  // next on the point page fills the boss address
  form->AkaBossAddrEdit.SetText("2:5020/100");
  EnterReview(true);

  // Addresses are joined with their net name by "@", and an empty net name still leaves the "@",
  // as in "2:5020/100@". Row 30 heads the additional block with an empty value.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"Каталог установки", "Main/InstallDir"},
      {"Имя поинта", "Point/Name"},
      {"Адрес поинта", "2:5020/100.5@fidonet"},
      {"Телефон поинта", "Point/Phone"},
      {"Название станции поинта", "Point/StationName"},
      {"Местоположение поинта", "Point/Place"},
      {"Ориджин", "Point/Origin"},
      {"Надпись хранителя экрана", "Point/SaverText"},
      {"Время включения хранителя экрана", "7"},
      {"Надпись приветствия в письме", "Point/StartText"},
      {"Надпись завершения письма", "Point/FinishText"},
      {"Имя вашего босса", "Boss/Name"},
      {"Адрес вашего босса", "2:5020/100@"},
      {"Телефон босса", "Boss/Phone"},
      {"Время работы узла", "Boss/WorkTime"},
      {"Прием файловых запросов", "Boss/FreqTime"},
      {"Пароль на сессии", "Boss/SessionPas"},
      {"Пароль на пакеты", "Boss/PacketPas"},
      {"Пароль на эхи", "Boss/EchoPas"},
      {"Пароль на фэхи", "Boss/FEchoPas"},
      {"UTC", "Point/UTC"},
      {"Код страны", "Modem/Country"},
      {"Код города", "Modem/City"},
      {"Выход на город", "Modem/OutLine"},
      {"Строка инициализации модема", "Modem/Init"},
      {"Флаги модема", "Modem/Flags"},
      {"Порт модема", "P3"},
      {"Скорость модема", "S1"},
      {"Скорость порта", "R2"},
      {"Тип набора номера", A("Тоновый")},
      {"Дополнительный адрес", ""},
      {"Адрес поинта", "AKA_POINT/Addr@AKA_POINT/NetName"},
      {"Имя босса", "AKA_BOSS/Name"},
      {"Адрес босса", "2:5020/100@AKA_BOSS/NetName"},
      {"Телефон узла", "AKA_BOSS/Phone"},
      {"Время работы узла босса", "AKA_BOSS/WorkTime"},
      {"Прием файловых запросов", "AKA_BOSS/FreqTime"},
      {"Пароль на сессии", "AKA_POINT/SessionPas"},
      {"Пароль на пакеты", "AKA_POINT/PacketPas"},
      {"Пароль на эхи", "AKA_POINT/EchoPas"},
      {"Пароль на фэхи", "AKA_POINT/FEchoPas"},
  };
  // 41 rows is the 30 main rows plus the heading row and 10 rows of the additional address.
  ASSERT_EQ(form->ReviewGrid.RowCount(), 41);
  ASSERT_EQ(form->ReviewGrid.ColCount(), 2);
  for (int r = 0; r < 41; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(form->ReviewGrid.Cell(0, r), A(rows[static_cast<std::size_t>(r)].first));
    EXPECT_EQ(form->ReviewGrid.Cell(1, r), rows[static_cast<std::size_t>(r)].second);
  }
}

// The grid is filled only when page 9 is entered, so edits made while it is shown stay invisible
// until the next entry.
TEST_F(WizardReview, ReflectsTheControlsAtEachEntry) {
  NextToModemPage(*form);
  form->PointNameEdit.SetText("Ivan");
  EnterReview(true);
  EXPECT_EQ(form->ReviewGrid.Cell(1, 1), "Ivan");
  EXPECT_EQ(form->ReviewGrid.RowCount(), 41);

  // Changing controls while the review is shown does not touch it.
  form->PointNameEdit.SetText("Pyotr");
  EXPECT_EQ(form->ReviewGrid.Cell(1, 1), "Ivan");

  LeaveReview();
  // Each control is left in an unusual state. No port selected gives an empty cell, neither radio
  // checked reads as pulse, and non-numeric spin text reads as 0.
  form->PortCombo.SetItemIndex(-1);
  form->ToneRadio.SetChecked(false);
  form->PulseRadio.SetChecked(false);
  form->SaverTimeSpin.SetText("soon");
  EnterReview(false);
  EXPECT_EQ(form->ReviewGrid.Cell(1, 1), "Pyotr");
  // Without the flag the grid shrinks back to 30 rows, and the cells past row 29 read empty.
  EXPECT_EQ(form->ReviewGrid.RowCount(), 30);
  EXPECT_EQ(form->ReviewGrid.Cell(0, 29), A("Тип набора номера"));
  EXPECT_EQ(form->ReviewGrid.Cell(0, 30), "");               // the additional block is gone
  EXPECT_EQ(form->ReviewGrid.Cell(1, 26), "");               // no port selected
  EXPECT_EQ(form->ReviewGrid.Cell(1, 29), A("Импульсный"));  // neither radio checked
  EXPECT_EQ(form->ReviewGrid.Cell(1, 8), "0");               // what the spin box reads from such a text

  LeaveReview();
  form->PulseRadioClick();
  EnterReview(true);
  EXPECT_EQ(form->ReviewGrid.RowCount(), 41);
  EXPECT_EQ(form->ReviewGrid.Cell(1, 29), A("Импульсный"));
  EXPECT_EQ(form->ReviewGrid.Cell(0, 30), A("Дополнительный адрес"));
  EXPECT_EQ(form->ReviewGrid.Cell(1, 30), "");
}

}  // namespace
}  // namespace ps::test
