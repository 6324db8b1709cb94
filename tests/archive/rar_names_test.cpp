// Entry names: stored forms to UTF-8, the name field we write, and the path components an
// entry may use below the destination.
#include "host/rar/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codepage.h"
#include "host/rar/crc32.h"
#include "host/unrar.h"
#include "install/package_writer.h"
#include "tests/archive/archive_support.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using host::rar::DecodeRar4Name;
using host::rar::EncodeRar4Name;
using host::rar::SafeComponents;

TEST(RarNames, StoredFormsBecomeUtf8) {
  const std::string oem = host::Utf8ToOem("ПОЧТА\\Настройки.cfg");
  const struct {
    const char* what;
    std::string field;
    bool unicode;
    unsigned host;
    std::string utf8;
  } cases[] = {
      {"DOS name in CP866", oem, false, 0, "ПОЧТА\\Настройки.cfg"},
      {"Windows name in CP866", oem, false, 2, "ПОЧТА\\Настройки.cfg"},
      {"Unix name in UTF-8", "Почта/a.txt", false, 3, "Почта/a.txt"},
      {"Unix name that is not UTF-8", oem, false, 3, "ПОЧТА\\Настройки.cfg"},
      {"unicode flag, UTF-8 without a zero byte", "Почта", true, 2, "Почта"},
      {"unicode flag, encoded part empty", oem + '\0', true, 0, "ПОЧТА\\Настройки.cfg"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeRar4Name(c.field, c.unicode, c.host), c.utf8) << c.what;
}

TEST(RarNames, WrittenNamesReadBack) {
  for (const std::string name : {"README.TXT", "Почта\\Настройки.cfg", "𝐀𝐁.txt", "ÿ€Ё\\x"}) {
    bool unicode = true;
    const std::string field = EncodeRar4Name(name, unicode);
    const bool ascii = name == "README.TXT";
    EXPECT_EQ(unicode, !ascii) << name;
    EXPECT_EQ(DecodeRar4Name(field, unicode, 0), name);
    // DOS tools see the CP866 spelling before the zero byte.
    EXPECT_EQ(field.substr(0, field.find('\0')), host::Utf8ToOem(name)) << name;
  }
}

TEST(RarNames, ComponentsNeverClimbOut) {
  const struct {
    const char* name;
    std::vector<std::string> parts;
  } cases[] = {
      {"T-MAIL\\T-MAIL.CTL", {"T-MAIL", "T-MAIL.CTL"}},
      {"a/b\\c", {"a", "b", "c"}},
      {"..\\..\\tmp\\x", {"tmp", "x"}},
      {"../extract_evil/pwned.txt", {"extract_evil", "pwned.txt"}},
      {"/etc/passwd", {"etc", "passwd"}},
      {"C:\\WINDOWS\\win.ini", {"WINDOWS", "win.ini"}},
      {"c:autoexec.bat", {"autoexec.bat"}},
      {"a\\.\\..\\b", {"a", "b"}},
      {"..", {}},
      {"\\", {}},
      {"dir\\C:x", {"dir", "C:x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeComponents(c.name), c.parts) << c.name;
}

// An archive made on DOS keeps non-ASCII names in CP866 without the unicode flag: such a
// name lands on disk in UTF-8 and is shown in Windows-1251.
TEST(RarNames, DosArchiveNamesAreConverted) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "src");
  WriteFile(dir / "src/Настройки.cfg", "data");
  const std::string kit = dir / "DATA.KIT";
  std::string error;
  ASSERT_TRUE(install::WritePackage(dir / "src", kit, error)) << error;
  // Make it what DOS RAR writes: clear the unicode flag (the field then ends at its zero
  // byte) and seal the header again.
  std::string bytes = ReadFile(kit);
  const std::size_t header = 20;  // after the marker and the main header
  ASSERT_EQ(static_cast<unsigned char>(bytes[header + 2]), 0x74U);
  bytes[header + 4] = static_cast<char>(bytes[header + 4] & ~0x02);
  const std::size_t size =
      static_cast<unsigned char>(bytes[header + 5]) | static_cast<unsigned char>(bytes[header + 6]) << 8;
  const std::uint32_t crc = host::rar::Crc32(0, bytes.data() + header + 2, size - 2);
  bytes[header] = static_cast<char>(crc & 0xFF);
  bytes[header + 1] = static_cast<char>((crc >> 8) & 0xFF);
  WriteFile(kit, bytes);

  const PassResult pass = RunPass(kit, host::unrar::RAR_OM_EXTRACT, host::unrar::RAR_EXTRACT, dir / "dest");
  ASSERT_EQ(pass.entries.size(), 1U);
  EXPECT_EQ(pass.entries[0].result, 0);
  EXPECT_EQ(pass.entries[0].shown, "Настройки.cfg");
  EXPECT_EQ(ReadFile(dir / "dest/Настройки.cfg"), "data");
}

}  // namespace
}  // namespace ps::test
