// Times a load and a save of a large settings file through the form, as the window's
// commands make them: a generated KIT.INI of many sections and keys (50 MB by default),
// with the program's six sections spread through it, some of their keys missing.
//
//   pointsmith_bench_profile [MEGABYTES] [ROUNDS]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/form.h"
#include "host/msgbox.h"
#include "settings/load_save.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sections of twenty short keys each, of other programs (millions of lines); the program's own sections stand
// at the start, in the middle and at the end, in another letter case, and the two sections of the additional
// address are missing, so that a save replaces, adds keys and adds sections.
std::string MakeIni(std::size_t totalBytes) {
  std::string ini = "; a large settings file\r\n[MAIN]\r\nInstallDir=C:\\KIT\r\n";
  const std::size_t middle = totalBytes / 2;
  bool pointWritten = false;
  for (int s = 0; ini.size() < totalBytes; ++s) {
    if (!pointWritten && ini.size() >= middle) {
      ini += "[point]\r\nname = Ivan\r\nADDR=2:5020/100.5\r\nNetName=fidonet\r\nOrigin=..SkiP..\r\n\r\n";
      ini += "[Boss]\r\nName=Boss\r\nAddr=2:5020/100\r\nSessionPas=secret\r\n\r\n";
      pointWritten = true;
    }
    ini += "[Program" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 20; ++k) {
      ini += "K" + std::to_string(k) + "=" + std::to_string(s % 1000) + "\r\n";
    }
    ini += "\r\n";
  }
  ini += "[Modem]\r\nCountry=7\r\nCity=8332\r\nPort=3\r\nSpeed=38400\r\n";
  return ini;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (megabytes <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: %s [MEGABYTES] [ROUNDS]\n", argv[0]);
    return 2;
  }

  std::string dirTemplate = (fs::temp_directory_path() / "pointsmith-profile-bench-XXXXXX").string();
  if (::mkdtemp(dirTemplate.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = dirTemplate;
  const std::string ini = MakeIni(static_cast<std::size_t>(megabytes * 1024 * 1024));
  const std::string path = (dir / "KIT.INI").string();

  ps::host::ScriptedMessageBoxes boxes;
  ps::app::TForm1 form(boxes, ps::app::FormOptions{dir.string() + "/"});
  form.SettingsFilePath.Set(path);

  std::printf("settings file: %.1f MB\n", static_cast<double>(ini.size()) / (1024 * 1024));
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(ini.data(), static_cast<std::streamsize>(ini.size()));

    const auto loadStart = Clock::now();
    ps::settings::LoadSettings(form, false);
    const auto loadEnd = Clock::now();
    const bool loaded = form.PointAddrEdit.Text() == "2:5020/100.5" && form.PortCombo.ItemIndex() == 2;

    const auto saveStart = Clock::now();
    bool saved = true;
    try {
      ps::settings::SaveSettings(form);
    } catch (const ps::settings::SettingsError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      saved = false;
    }
    const auto saveEnd = Clock::now();

    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!loaded || !saved || ec || size <= ini.size()) ++failures;
    std::printf("round %d: load %.3f s, save %.3f s%s\n", r + 1, Seconds(loadEnd - loadStart),
                Seconds(saveEnd - saveStart), loaded && saved ? "" : " (FAILED)");
  }
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
