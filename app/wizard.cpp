// The wizard's pages and their order, the questions it asks, the directory chooser, the
// radio buttons, the window size and the auxiliary panel: the event handlers of TForm1.
#include <algorithm>
#include <array>

#include "app/form.h"
#include "app/version.h"
#include "fido/fidoaddr.h"
#include "host/codepage.h"
#include "host/paths.h"
#include "install/unarc.h"

namespace ps::app {

namespace {

// The step caption (1-based) that turns bold while a page (1-based) is shown.
constexpr std::array<int, kPageCount> kStepOfPage{1, 1, 2, 2, 3, 3, 4, 5, 6, 7};

bool IsPage(int page) { return page >= 1 && page <= kPageCount; }

std::size_t PageIndex(int page) { return static_cast<std::size_t>(page - 1); }

std::size_t StepIndex(int page) { return static_cast<std::size_t>(kStepOfPage[PageIndex(page)] - 1); }

}  // namespace

void TForm1::SetUpWizard() {
  static constexpr std::array<const char*, kPageCount> kPageTitles{
      "Добро пожаловать",     "Каталог установки", "Поинт",    "Станция поинта", "Босс", "Пароли", "Модем",
      "Дополнительный адрес", "Проверка настроек", "Установка"};
  static constexpr std::array<const char*, kStepCaptionCount> kStepTitles{
      "Начало", "Поинт", "Босс", "Модем", "Дополнительный адрес", "Проверка", "Установка"};
  for (std::size_t i = 0; i < Pages.size(); ++i) Pages[i].SetCaption(host::A(kPageTitles[i]));
  for (std::size_t i = 0; i < StepCaptions.size(); ++i) {
    StepCaptions[i].SetCaption(host::A(kStepTitles[i]));
    StepCaptions[i].SetBold(false);
  }
  CancelButton.SetCaption(host::A("Отмена"));
  FinishButton.SetCaption(host::A("Готово"));
  InstallBackButton.SetCaption(host::A("< Назад"));

  DirChooserPanel.SetCaption(host::A("Выбор каталога"));
  DirChooserPanel.SetVisible(false);

  // The auxiliary panel tells what the program is and which version it is.
  std::string about = std::string(kApplicationTitle) + " v" + std::string(kVersion);
  if (!kPreReleaseLabel.empty()) about += " (" + std::string(kPreReleaseLabel) + ")";
  about += host::A("\nУстановка и настройка поинта сети FidoNet из пакета DATA.KIT");
  AuxPanel.SetCaption(about);
  AuxPanel.SetVisible(false);

  ReviewGrid.SetRowCount(0);
  AkaFlag.Set(false);
  Terminated.Set(false);
}

// --- pages -------------------------------------------------------------------------------

void TForm1::ShowPage(int page) {
  if (!IsPage(page)) return;
  StepCaptions[StepIndex(page)].SetBold(true);
  if (page == 9) BuildReview();
  if (page == 10) {
    // A new worker for every entry; it waits for the one before it to end before it
    // begins. The earlier workers stay alive through that chain until the window goes.
    auto worker = std::make_shared<install::TUnarc>(*this, ArchivePath, Worker());
    worker->Context().SetStopCheck(StopRequested());
    {
      std::lock_guard l(workerMutex_);
      worker_ = worker;
    }
    Pages[PageIndex(page)].SetVisible(true);
    worker->Start();
    return;
  }
  Pages[PageIndex(page)].SetVisible(true);
}

void TForm1::HidePage(int page) {
  if (!IsPage(page)) return;
  StepCaptions[StepIndex(page)].SetBold(false);
  if (page == 2) {
    // One trailing separator goes; the root "/" stays a path (nothing would be left of it).
    std::string dir = InstallDirEdit.Text();
    if (dir.size() > 1 && dir.back() == '/') {
      dir.pop_back();
      InstallDirEdit.SetText(std::move(dir));
    }
  }
  if (page == 10) {
    if (auto worker = Worker()) worker->Terminate();  // not waited for
  }
  Pages[PageIndex(page)].SetVisible(false);
}

// --- navigation ----------------------------------------------------------------------------

void TForm1::NextClick(int page) {
  // A page's buttons can be pressed only while the page is shown.
  if (!IsPage(page) || page == kPageCount || !Pages[PageIndex(page)].Visible()) return;
  if (page == 3 && !LoadedFromFile.Get()) {
    BossAddrEdit.SetText(fido::NodeAddrStr(PointAddrEdit.Text()));
  }
  if (page == 7) {
    const host::MbResult answer =
        Boxes().Show(host::MessageBoxRequest{host::A("Произвести настройку дополнительного\nадреса?"), "!!!",
                                             host::MbIcon::None, host::MbButtons::OkCancel, true});
    const bool aka = answer == host::MbResult::Ok;
    HidePage(7);
    AkaFlag.Set(aka);
    ShowPage(aka ? 8 : 9);
    return;
  }
  HidePage(page);
  ShowPage(page + 1);
}

void TForm1::BackClick(int page) {
  if (!IsPage(page) || page == 1 || !Pages[PageIndex(page)].Visible()) return;
  HidePage(page);
  if (page == 9) {
    ShowPage(AkaFlag.Get() ? 8 : 7);
  } else {
    ShowPage(page - 1);
  }
}

void TForm1::FinishClick() {
  // The program ends at once. The sequence has ended when finish is enabled; a stop request
  // keeps any other worker from holding up the end.
  if (auto worker = Worker()) worker->Terminate();
  Terminated.Set(true);
}

bool TForm1::CloseQuery() {
  if (Terminated.Get()) return true;  // finish was pressed, or the abort already confirmed
  const auto worker = Worker();
  if (worker) worker->Suspend();
  const host::MbResult answer =
      Boxes().Show(host::MessageBoxRequest{host::A("Вы желаете прервать процесс установки?"), "!!!",
                                           host::MbIcon::Question, host::MbButtons::OkCancel, false});
  if (answer != host::MbResult::Ok) {
    if (worker) worker->Resume();
    return false;
  }
  // The program is ending before the worker runs on, so that it starts no further step.
  Terminated.Set(true);
  if (worker) {
    worker->Terminate();
    worker->Resume();  // it must run on to notice the request and end
  }
  Settings.reset();
  return true;
}

// --- directory chooser ---------------------------------------------------------------------

void TForm1::BrowseClick() {
  const std::string text = InstallDirEdit.Text();
  RememberedDir.Set(text);
  DirChooserNote.SetCaption(std::string());
  // The list opens at the folder the box names when there is one (a drive path names one in
  // the home folder); otherwise it stays where the user left it, or starts in the home
  // folder. The box keeps its text either way.
  if (!DirList.SetDirectory(host::InstallFolder(host::FsPath(text))) && DirList.Directory().empty()) {
    if (!DirList.SetDirectory(host::HomeDir())) DirList.SetDirectory("/");
  }
  DirChooserPanel.SetVisible(true);
}

void TForm1::DirListChange(const std::string& folder) {
  if (!DirList.SetDirectory(folder)) return;  // not a folder (any more): nothing changes
  // The box follows with text that leads to this very folder. Where no Windows-1251 text
  // does, the box keeps what it holds rather than a name with '?' in it that would make the
  // installation create another folder, and the chooser says why.
  if (const auto text = host::AnswerTextFromFsPath(DirList.Directory())) {
    InstallDirEdit.SetText(*text);
    DirChooserNote.SetCaption(std::string());
  } else {
    DirChooserNote.SetCaption(
        host::A("Имя этой папки нельзя записать в кодировке Windows-1251, в которой хранятся ответы: "
                "в поле осталась прежняя папка."));
  }
}

void TForm1::DirOkClick() {
  DirChooserNote.SetCaption(std::string());
  DirChooserPanel.SetVisible(false);
}

void TForm1::DirCancelClick() {
  InstallDirEdit.SetText(RememberedDir.Get());
  DirChooserNote.SetCaption(std::string());
  DirChooserPanel.SetVisible(false);
}

// --- questions' controls ---------------------------------------------------------------------

void TForm1::PulseRadioClick() {
  PulseRadio.SetChecked(true);
  ToneRadio.SetChecked(false);
}

void TForm1::ToneRadioClick() {
  ToneRadio.SetChecked(true);
  PulseRadio.SetChecked(false);
}

void TForm1::AkaPointAddrChange() {
  // Follows every change of the additional point address.
  if (!LoadedFromFile.Get()) AkaBossAddrEdit.SetText(fido::NodeAddrStr(AkaPointAddrEdit.Text()));
}

// --- window ------------------------------------------------------------------------------------

void TForm1::FormResize(int width, int height) {
  WindowWidth = Width;
  WindowHeight = Height;
  if (width != Width || height != Height) Changes.Bump();
}

void TForm1::FitScreen(int availableWidth, int availableHeight) {
  // A screen that reports no size leaves the recorded size as it is.
  if (availableWidth > 0) Width = std::min(DesignWidth, availableWidth);
  if (availableHeight > 0) Height = std::min(DesignHeight, availableHeight);
  WindowWidth = Width;
  WindowHeight = Height;
  Changes.Bump();
}

void TForm1::ShowAuxPanel() { AuxPanel.SetVisible(true); }
void TForm1::HideAuxPanel() { AuxPanel.SetVisible(false); }
void TForm1::ToggleAuxPanel() { AuxPanel.SetVisible(!AuxPanel.Visible()); }

std::shared_ptr<install::TUnarc> TForm1::Worker() const {
  std::lock_guard l(workerMutex_);
  return worker_;
}

}  // namespace ps::app
