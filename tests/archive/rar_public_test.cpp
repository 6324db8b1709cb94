// Public RAR 1.5-4.x archives from other archive libraries' test suites, made by real
// packers (../shared/fixtures/rar-public, contents in its expected.json): every entry of
// every archive installs through the five archive operations with the published bytes.
// The archives that show a decoder feature are named in kFeatures, so that a failure
// names what broke; an archive whose name ends in "-second", "-last" or "-partial" is a
// copy of a solid one of which only some entries are extracted, the others skipped.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/codepage.h"
#include "host/unrar.h"
#include "tests/archive/archive_support.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using namespace ps::host::unrar;
namespace fs = std::filesystem;

fs::path PublicDir() { return fs::path(SharedDir()) / "fixtures" / "rar-public"; }

// What each archive shows of the decoders; the others hold plain LZ data, stored entries or
// header variants.
const std::map<std::string, std::string> kFeatures = {
    {"jr-audio-text-unpack20.rar", "Rar20Audio"},
    {"zx-mm-rar20.rar", "Rar20AudioSevenBlocks"},
    {"zx-test-v2-methods.rar", "Rar20EveryMethod"},
    {"zx-test-v2-solid.rar", "Rar20Solid"},
    {"zx-test-v2-solid-second.rar", "Rar20SolidSecondOnly"},
    {"zx-ay-rar20.rar", "Rar20ManyFiles"},
    {"rf-rar2-unix-owner.rar", "Rar20UnixOwnerBlock"},
    {"sc-rar15.rar", "Rar15"},
    {"jr-regular-unpack15-dos.rar", "Rar15Dos"},
    {"jr-regular-unpack15-win.rar", "Rar15Win"},
    {"ua-lipsum-ppmd.rar", "Ppmd"},
    {"jr-ppm-maxmb0.rar", "PpmdSmallestModel"},
    {"jr-ppm-maxmb63.rar", "PpmdLargestModel"},
    {"la-ppmd-lzss-conversion.rar", "PpmdAndLz241MB"},
    {"pr-latest-winrar-solid.rar", "PpmdSolid"},
    {"pr-latest-winrar-solid-second.rar", "PpmdSolidSecondOnly"},
    {"ss-solid-cbr-second.rar", "PpmdSolidSecondOnly"},
    {"la-best-partial.rar", "PpmdPartial"},
    {"sc-rar4.rar", "FilterE8"},
    {"la-filter.rar", "FilterE8E9AndDelta"},
    {"jr-gh86-46files.rar", "FilterDeltaManyFiles"},
    {"rf-rar3-solid.rar", "FilterDeltaSolid"},
    {"ua-silent-audio.rar", "FilterAudio"},
    {"jr-audio-text-unpack30.rar", "FilterAudioAndPpmd"},
    {"sc-audio-program.rar", "FilterAudioAndDelta177"},
    {"sc-comment-solid-last.rar", "FilterE8SolidLastOnly"},
    {"sc-solid-partial.rar", "FilterE8SolidPartial"},
    {"la-multi-lzss-blocks.rar", "Dictionary4MB"},
    {"pr-4mb.rar", "Dictionary4MBFastest"},
    {"la-lowdist-reset.rar", "LowDistanceReset"},
    {"pr-solid-second.rar", "SolidSecondOnly"},
    {"jr-rar4-solid-odd.rar", "SolidTinyFiles"},
    {"jr-rar3-nonascii-password.rar", "Aes128EncryptedHeadersUnicodePassword"},
};

// --- expected.json -------------------------------------------------------------------------

struct ExpectedFile {
  std::string name;  // '/' separated, UTF-8
  std::uint64_t size = 0;
  std::string sha256;
};

struct PublicArchive {
  std::string file;
  std::string password;  // UTF-8, empty for none
  std::vector<ExpectedFile> files;
};

// Just enough of a JSON reader for expected.json: objects, arrays, strings (with \uXXXX
// escapes, surrogate pairs included) and numbers.
class Json {
 public:
  explicit Json(std::string_view text) : s_(text) {}
  bool ok() const { return ok_; }

  void Expect(char c) {
    Space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
    } else {
      ok_ = false;
    }
  }
  // After '{' or '[': whether another member follows (eats the separating comma).
  bool More(char close) {
    Space();
    if (!ok_ || pos_ >= s_.size()) return ok_ = false;
    if (s_[pos_] == close) {
      ++pos_;
      return false;
    }
    if (s_[pos_] == ',') ++pos_;
    return true;
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (ok_ && pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) break;
      c = s_[pos_++];
      if (c != 'u') {
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        continue;
      }
      char32_t u = Hex4();
      if (u >= 0xD800 && u < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
        pos_ += 2;
        u = 0x10000 + ((u - 0xD800) << 10) + (Hex4() - 0xDC00);
      }
      host::AppendUtf8(out, u);
    }
    Expect('"');
    return out;
  }
  std::uint64_t Number() {
    Space();
    std::uint64_t n = 0;
    const std::size_t start = pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])) != 0)
      n = n * 10 + static_cast<unsigned>(s_[pos_++] - '0');
    if (pos_ == start) ok_ = false;
    return n;
  }
  void SkipValue() {
    Space();
    if (pos_ >= s_.size()) {
      ok_ = false;
    } else if (s_[pos_] == '"') {
      String();
    } else if (s_[pos_] == '{' || s_[pos_] == '[') {
      const char close = s_[pos_++] == '{' ? '}' : ']';
      while (ok_ && More(close)) {
        if (close == '}') {
          String();
          Expect(':');
        }
        SkipValue();
      }
    } else {
      while (pos_ < s_.size() && std::string_view(",}] \n").find(s_[pos_]) == std::string_view::npos) ++pos_;
    }
  }

 private:
  void Space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])) != 0) ++pos_;
  }
  char32_t Hex4() {
    if (pos_ + 4 > s_.size()) {
      ok_ = false;
      return 0;
    }
    const char32_t v = static_cast<char32_t>(std::stoul(std::string(s_.substr(pos_, 4)), nullptr, 16));
    pos_ += 4;
    return v;
  }
  std::string_view s_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::vector<PublicArchive> LoadExpected() {
  const std::string text = ReadFile((PublicDir() / "expected.json").string());
  std::vector<PublicArchive> archives;
  Json json(text);
  json.Expect('{');
  while (json.ok() && json.More('}')) {
    PublicArchive a;
    a.file = json.String();
    json.Expect(':');
    json.Expect('{');
    while (json.ok() && json.More('}')) {
      const std::string key = json.String();
      json.Expect(':');
      if (key == "password") {
        a.password = json.String();
      } else if (key == "entries") {
        json.Expect('[');
        while (json.ok() && json.More(']')) {
          ExpectedFile f;
          json.Expect('{');
          while (json.ok() && json.More('}')) {
            const std::string field = json.String();
            json.Expect(':');
            if (field == "name") {
              f.name = json.String();
            } else if (field == "size") {
              f.size = json.Number();
            } else if (field == "sha256") {
              f.sha256 = json.String();
            } else {
              json.SkipValue();
            }
          }
          a.files.push_back(f);
        }
      } else {
        json.SkipValue();
      }
    }
    archives.push_back(a);
  }
  if (!json.ok()) archives.clear();
  return archives;
}

const std::vector<PublicArchive>& Archives() {
  static const std::vector<PublicArchive> archives = LoadExpected();
  return archives;
}

// --- extraction ----------------------------------------------------------------------------

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Which file entries (0-based among the archive's files) the case extracts; the rest are
// skipped, so that the solid decoder has to go through them into nothing.
bool Wanted(const std::string& archive, std::size_t fileIndex, std::size_t fileCount) {
  const std::string stem = archive.substr(0, archive.size() - 4);
  if (EndsWith(stem, "-second")) return fileIndex == 1;
  if (EndsWith(stem, "-last")) return fileIndex + 1 == fileCount;
  if (EndsWith(stem, "-partial")) return fileIndex % 2 == 1;
  return true;
}

// Failure messages name the case by its archive.
void PrintTo(const PublicArchive& a, std::ostream* os) { *os << a.file; }

class RarPublic : public testing::TestWithParam<PublicArchive> {};

TEST_P(RarPublic, EveryEntryInstallsWithThePublishedBytes) {
  const PublicArchive& a = GetParam();
  TempDir dir;
  const std::string archive = (PublicDir() / a.file).string();
  const std::string dest = dir.Path() / "point";

  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&open);
  ASSERT_EQ(open.OpenResult, 0U);
  // The password as the installation worker gives it: once the headers ask for one, and
  // before every encrypted entry.
  RARHeaderData header{};
  int read = ERAR_SUCCESS;
  bool headerPasswordGiven = false;
  std::size_t files = 0;
  std::size_t extracted = 0;
  for (;;) {
    read = RARReadHeader(h, &header);
    if (read == ERAR_MISSING_PASSWORD && !headerPasswordGiven) {
      headerPasswordGiven = true;
      RARSetPasswordUtf8(h, a.password.c_str());
      continue;
    }
    if (read != ERAR_SUCCESS) break;
    if ((header.Flags & RHDF_ENCRYPTED) != 0) RARSetPasswordUtf8(h, a.password.c_str());
    const bool directory = (header.Flags & 0x20U) != 0;  // RHDF_DIRECTORY
    const bool wanted = directory || Wanted(a.file, files, a.files.size());
    const int r = RARProcessFile(h, wanted ? RAR_EXTRACT : RAR_SKIP, dest.c_str(), nullptr);
    EXPECT_EQ(r, ERAR_SUCCESS) << "entry " << files << " (" << header.FileName << ")";
    if (!directory && wanted) ++extracted;
    if (!directory) ++files;
  }
  RARCloseArchive(h);
  EXPECT_EQ(read, ERAR_END_ARCHIVE);
  EXPECT_EQ(files, a.files.size());

  // expected.json lists the entries by name, not in archive order: a partial extraction
  // must give as many files as it extracted, each with the bytes published for its name.
  Tree expected;
  for (const ExpectedFile& f : a.files) expected[f.name] = {'f', f.size, f.sha256};
  Tree written = ReadTree(dest);
  std::erase_if(written, [](const auto& item) { return item.second.type == 'd'; });
  EXPECT_EQ(written.size(), extracted);
  if (extracted == a.files.size()) {
    EXPECT_EQ(written, expected);
  } else {
    for (const auto& [path, node] : written) {
      ASSERT_TRUE(expected.count(path)) << path;
      EXPECT_EQ(node, expected.at(path)) << path;
    }
  }
}

std::string CaseName(const testing::TestParamInfo<PublicArchive>& info) {
  std::string name;
  for (const char c : info.param.file.substr(0, info.param.file.size() - 4)) {
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  }
  if (const auto it = kFeatures.find(info.param.file); it != kFeatures.end()) name += "_" + it->second;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Archives, RarPublic, testing::ValuesIn(Archives()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RarPublic);

// The table names only archives of the set, and the set is whole (63 plain archives, one
// encrypted).
TEST(RarPublicSet, FeatureTableNamesArchivesOfTheSet) {
  ASSERT_EQ(Archives().size(), 64U) << "expected.json not found or not read";
  std::size_t entries = 0;
  for (const PublicArchive& a : Archives()) entries += a.files.size();
  EXPECT_EQ(entries, 273U);
  for (const auto& [file, feature] : kFeatures) {
    EXPECT_TRUE(fs::exists(PublicDir() / file)) << file << " (" << feature << ")";
  }
}

}  // namespace
}  // namespace ps::test
