#pragma once
// TForm1: the wizard's main window as a plain form model. It holds every control the
// wizard, the settings commands and the installation worker use, the wizard's state, and
// the event handlers. The Qt view shows it and turns user actions into its handlers; the
// unattended front end and the tests drive it directly.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/controls.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "settings/settings.h"

namespace ps::install {
class TUnarc;
class InstallationEvents;
}  // namespace ps::install

namespace ps::app {

inline constexpr int kPageCount = 10;
inline constexpr int kStepCaptionCount = 7;
inline constexpr int kConfigStepCount = 9;

// A value shared between the window's thread and the worker.
template <typename T>
class Guarded {
 public:
  T Get() const {
    std::lock_guard l(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard l(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

struct FormOptions {
  // The directory of the program file, with a trailing '/' (ArchivePath is built from it).
  std::string programDir = host::ProgramDir();
  // Told of the installation page's changes as the worker makes them; none: only the
  // controls change. Not owned; must outlive the form's workers.
  install::InstallationEvents* events = nullptr;
};

class TForm1 {
 public:
  // Construction and the creation step of the window: the archive and settings-file paths,
  // the status bar, the initial selections, the defaults, the caption with the version.
  TForm1(host::IMessageBoxService& boxes, FormOptions options);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  // Asked by every installation started from now on at its safe points
  // (install/installation.h): once it says yes, the installation stops before its next
  // entry or step. Set before the installation page is reached; none by default.
  void SetStopRequested(std::function<bool()> check) { stopRequested_ = std::move(check); }
  const std::function<bool()>& StopRequested() const { return stopRequested_; }
  TForm1& operator=(const TForm1&) = delete;

  ChangeCounter Changes;  // first: every control reports to it

  // --- the 44 settings' controls ---------------------------------------------------------
  TEdit InstallDirEdit{Changes};
  TEdit PointNameEdit{Changes}, PointAddrEdit{Changes}, PointNetNameEdit{Changes};
  TEdit PointPhoneEdit{Changes}, PointStationNameEdit{Changes}, PointPlaceEdit{Changes};
  TEdit PointOriginEdit{Changes}, PointSaverTextEdit{Changes}, PointStartTextEdit{Changes};
  TEdit PointFinishTextEdit{Changes}, PointUTCEdit{Changes};
  TEdit BossNameEdit{Changes}, BossAddrEdit{Changes}, BossNetNameEdit{Changes};
  TEdit BossPhoneEdit{Changes}, BossWorkTimeEdit{Changes}, BossFreqTimeEdit{Changes};
  TEdit BossSessionPasEdit{Changes}, BossPacketPasEdit{Changes}, BossEchoPasEdit{Changes};
  TEdit BossFEchoPasEdit{Changes};
  TEdit ModemCountryEdit{Changes}, ModemCityEdit{Changes}, ModemOutLineEdit{Changes};
  TEdit ModemInitEdit{Changes}, ModemFlagsEdit{Changes};
  TEdit AkaPointAddrEdit{Changes}, AkaPointNetNameEdit{Changes};
  TEdit AkaBossNameEdit{Changes}, AkaBossAddrEdit{Changes}, AkaBossNetNameEdit{Changes};
  TEdit AkaBossPhoneEdit{Changes}, AkaBossWorkTimeEdit{Changes}, AkaBossFreqTimeEdit{Changes};
  TEdit AkaPointSessionPasEdit{Changes}, AkaPointEchoPasEdit{Changes};
  TEdit AkaPointFEchoPasEdit{Changes}, AkaPointPacketPasEdit{Changes};
  TSpinEdit SaverTimeSpin{Changes};
  TComboBox PortCombo{Changes}, SpeedCombo{Changes}, PortSpeedCombo{Changes};
  TRadioButton ToneRadio{Changes}, PulseRadio{Changes};

  // The edit box bound to a setting; nullptr for the five settings held otherwise.
  TEdit* EditFor(settings::SettingId id);
  const TEdit* EditFor(settings::SettingId id) const;

  // --- window ----------------------------------------------------------------------------
  TLabel Caption{Changes};  // the window's title
  // The application's title (the task bar's text): "Pointsmith" until the creation step
  // sets it to the window's caption. The standard error box shows it as its caption.
  Guarded<std::string> ApplicationTitle;
  TStatusBar StatusBar{Changes};
  TFileDialog SettingsOpenDialog, SettingsSaveDialog;
  int DesignWidth = 720, DesignHeight = 620;  // the designed size
  int Width = 720, Height = 620;              // recorded by the creation step
  // Records the designed size, or less where the screen's free area (without the window
  // manager's frame) is smaller: the window keeps the size it records. Window's thread.
  void FitScreen(int availableWidth, int availableHeight);

  // --- wizard pages (index 0 = page 1) ---------------------------------------------------
  std::array<TPanel, kPageCount> Pages{MakeArray<TPanel, kPageCount>()};
  std::array<TLabel, kStepCaptionCount> StepCaptions{MakeArray<TLabel, kStepCaptionCount>()};
  TButton CancelButton{Changes};       // the window's cancel button, outside the pages
  TButton FinishButton{Changes};       // on the installation page
  TButton InstallBackButton{Changes};  // the installation page's back button

  // --- installation page ---------------------------------------------------------------
  TProgressBar ProgressBar{Changes};
  TLabel TargetLabel{Changes};  // the target line
  TLabel StatusLabel{Changes};  // the status line
  std::array<TLabel, kConfigStepCount> StepLabels{MakeArray<TLabel, kConfigStepCount>()};
  // What the installation did, shown below the step labels once the worker's work is over.
  TSummaryPanel SummaryPanel{Changes};

  // --- settings state ------------------------------------------------------------------
  // The settings file's path as the system spells it (UTF-8 bytes on a usual system), so
  // that it opens whatever its name. Texts shown to the user take SettingsFilePathText().
  Guarded<std::string> SettingsFilePath;
  std::string SettingsFilePathText() const;  // the path as Windows-1251 text
  Guarded<bool> LoadedFromFile;
  std::unique_ptr<settings::TSettings> Settings;  // window's thread only
  std::string ArchivePath;

  // The additional-address flag, set by the question on the modem page.
  Guarded<bool> AkaFlag;

  host::IMessageBoxService& Boxes() const { return *boxes_; }
  // Who is told of the installation page's changes as they happen (FormOptions::events).
  install::InstallationEvents* Events() const { return options_.events; }

  // --- wizard: pages, navigation, questions, review --------------------------------------
  // Page numbers are 1-based as the wizard counts them.
  void ShowPage(int page);
  void HidePage(int page);
  void NextClick(int page);
  void BackClick(int page);
  void FinishClick();
  // Cancel and every other way of closing the window: the abort question. True when the
  // window may close (the user confirmed).
  bool CloseQuery();
  void BrowseClick();
  void DirListChange(const std::string& folder);
  void DirOkClick();
  void DirCancelClick();
  void PulseRadioClick();
  void ToneRadioClick();
  void AkaPointAddrChange();
  void FormResize(int width, int height);
  void ShowAuxPanel();
  void HideAuxPanel();
  void ToggleAuxPanel();
  // Fills the review grid from the controls.
  void BuildReview();

  TPanel DirChooserPanel{Changes};
  TDirectoryListBox DirList{Changes};  // the chooser's folder list
  // Why the box did not follow the list into its folder; empty while it follows.
  TLabel DirChooserNote{Changes};
  TPanel AuxPanel{Changes};
  TStringGrid ReviewGrid{Changes};
  Guarded<std::string> RememberedDir;
  Guarded<bool> Terminated;  // the program is to end (finish, or a confirmed abort)
  // The last worker created, or none.
  std::shared_ptr<install::TUnarc> Worker() const;
  // The window's size as the wizard holds it: FormResize puts it back to the recorded
  // Width and Height, whatever size was reported, and the view applies it (window's thread).
  int WindowWidth = DesignWidth, WindowHeight = DesignHeight;
  // Captions and the initial state of the wizard's own controls (part of the construction).
  void SetUpWizard();

  // The settings commands. Each shows a SettingsError (an invalid number in the file, a
  // file that cannot be written) in the standard error box and goes on.
  void ShowSettingsPath();
  void LoadSettingsCmd();
  void LoadSettingsFromCmd();
  void LoadDefaultsCmd();
  void SaveSettingsCmd();
  void SaveSettingsAsCmd();

  // The framework's standard error box: the message (with a full stop added when its last
  // character sorts after '.', a letter or digit for instance), the application title as
  // caption, a stop icon and an OK button; owned by the window unless `ownedByWindow` is
  // false (the installation worker shows its boxes without owner).
  void ShowFrameworkError(std::string message, bool ownedByWindow = true);

 private:
  template <typename T, std::size_t N>
  std::array<T, N> MakeArray() {
    return MakeArrayImpl<T>(std::make_index_sequence<N>());
  }
  template <typename T, std::size_t... I>
  std::array<T, sizeof...(I)> MakeArrayImpl(std::index_sequence<I...>) {
    return {{(static_cast<void>(I), T{Changes})...}};
  }

  host::IMessageBoxService* boxes_;
  FormOptions options_;
  std::function<bool()> stopRequested_;
  mutable std::mutex workerMutex_;
  std::shared_ptr<install::TUnarc> worker_;
};

// The review row (of TForm1::BuildReview) that shows a setting; -1 for none. An address row
// shows both the address and its network name.
int ReviewRowOf(settings::SettingId id);

}  // namespace ps::app
