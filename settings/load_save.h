#pragma once
// Loading the answers into the form's controls and saving them to the settings file.
#include <stdexcept>
#include <string>

namespace ps::app {
class TForm1;
}

namespace ps::settings {

// The framework-style error that the window shows in its standard error box: an invalid
// number in the settings file, or a settings file that cannot be written.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;  // message in Windows-1251
};

// Fills form.Settings from form.SettingsFilePath (or from the defaults alone), copies every
// field into its control and sets LoadedFromFile. Throws SettingsError when Modem/Port is
// no whole number (after the first 28 controls were filled).
bool LoadSettings(app::TForm1& form, bool defaultsOnly);

// Writes all 44 settings, read from the controls, to form.SettingsFilePath. Throws
// SettingsError naming the file when it cannot be written.
bool SaveSettings(app::TForm1& form);

}  // namespace ps::settings
