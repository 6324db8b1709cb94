#pragma once
// Loading the answers into the form's controls and saving them to the settings file.
#include <stdexcept>
#include <string>

namespace ps::app {
class TForm1;
}

namespace ps::settings {

// The framework-style error that the window shows in its standard error box: an invalid
// number in the settings file ("'COM2' is not a valid integer value"), or a settings file
// that cannot be written ("Unable to write to /home/user/KIT.INI").
class SettingsError : public std::runtime_error {
 public:
  // `message` in Windows-1251; `systemError` the system's reason (errno), 0 when none.
  explicit SettingsError(const std::string& message, int systemError = 0)
      : std::runtime_error(message), systemError_(systemError) {}
  int SystemError() const { return systemError_; }

 private:
  int systemError_;
};

// Fills form.Settings from form.SettingsFilePath (or from the defaults alone, without
// touching any file), copies every field into its control and sets LoadedFromFile. A
// missing or unreadable file gives the defaults. Throws SettingsError when Modem/Port is
// no whole number: the first 28 controls have then been filled, the lists, the radio
// buttons, the additional-address controls and LoadedFromFile are as they were.
bool LoadSettings(app::TForm1& form, bool defaultsOnly);

// Writes all 44 settings, read from the controls, to form.SettingsFilePath in one go.
// Throws SettingsError naming the file when it cannot be written; the file is then as it
// was.
bool SaveSettings(app::TForm1& form);

}  // namespace ps::settings
