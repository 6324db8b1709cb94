// RAR 5 link entries (redirection records): symbolic links become files holding their
// target, file copies repeat an earlier entry's content, and the entries after them still
// come through libarchive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/rar/crc32.h"
#include "host/unrar.h"
#include "tests/archive/archive_support.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using namespace ps::host::unrar;

std::string Vint(std::uint64_t v) {
  std::string s;
  do {
    const auto b = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
    s += static_cast<char>(v != 0 ? b | 0x80 : b);
  } while (v != 0);
  return s;
}

std::string Le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A RAR 5 header block: CRC32, size, type, flags, [extra size], [data size], body, extra.
std::string Block(unsigned type, const std::string& body, const std::string& extra = {},
                  const std::string& data = {}) {
  // File headers always announce their data area, as RAR writes them (even when empty).
  const bool dataArea = type == 2 || !data.empty();
  std::string h = Vint(type);
  unsigned flags = 0;
  if (!extra.empty()) flags |= 0x01;
  if (dataArea) flags |= 0x02;
  h += Vint(flags);
  if (!extra.empty()) h += Vint(extra.size());
  if (dataArea) h += Vint(data.size());
  h += body + extra;
  const std::string sized = Vint(h.size()) + h;
  return Le32(host::rar::Crc32(sized)) + sized + data;
}

std::string StoredFile(const std::string& name, const std::string& data) {
  const std::string body = Vint(0x04) + Vint(data.size()) + Vint(0100644) + Le32(host::rar::Crc32(data)) +
                           Vint(0) + Vint(1) + Vint(name.size()) + name;
  return Block(2, body, {}, data);
}

std::string LinkEntry(const std::string& name, unsigned redirType, const std::string& target,
                      std::uint64_t size) {
  const std::string body =
      Vint(0) + Vint(size) + Vint(0100644) + Vint(0) + Vint(1) + Vint(name.size()) + name;
  const std::string record = Vint(5) + Vint(redirType) + Vint(0) + Vint(target.size()) + target;
  return Block(2, body, Vint(record.size()) + record);
}

TEST(Rar5Links, BecomeFilesInsideTheDestination) {
  TempDir dir;
  const std::string kit = dir / "links.rar";
  std::string archive("Rar!\x1A\x07\x01\x00", 8);
  archive += Block(1, Vint(0));
  archive += StoredFile("target.txt", "hello");
  archive += LinkEntry("link", 1, "/etc/passwd", 0);              // Unix symbolic link
  archive += LinkEntry("copy.txt", 5, "target.txt", 5);           // copy of an earlier entry
  archive += LinkEntry("escape.txt", 5, "../../etc/passwd", 11);  // a copy may not reach out
  archive += StoredFile("after.txt", "world");
  archive += Block(5, Vint(0));
  WriteFile(kit, archive);

  const std::string dest = dir / "dest";
  const PassResult pass = RunPass(kit, RAR_OM_EXTRACT, RAR_EXTRACT, dest);
  ASSERT_EQ(pass.openResult, 0U);
  ASSERT_EQ(pass.entries.size(), 5U);
  EXPECT_EQ(pass.entries[0].result, ERAR_SUCCESS);
  EXPECT_EQ(pass.entries[1].result, ERAR_SUCCESS);
  EXPECT_EQ(pass.entries[2].result, ERAR_SUCCESS);
  EXPECT_EQ(pass.entries[3].result, ERAR_ECREATE);
  EXPECT_EQ(pass.entries[4].result, ERAR_SUCCESS);
  EXPECT_EQ(pass.lastRead, ERAR_END_ARCHIVE);
  const Tree tree = ReadTree(dest);
  EXPECT_EQ(tree.at("link").type, 'f');
  EXPECT_EQ(ReadFile(dest + "/link"), "/etc/passwd");
  EXPECT_EQ(ReadFile(dest + "/copy.txt"), "hello");
  EXPECT_EQ(ReadFile(dest + "/after.txt"), "world");
  EXPECT_EQ(tree.size(), 4U);  // target.txt, link, copy.txt, after.txt
}

// A copy whose source in the destination is a FIFO (made by someone else) must neither
// block nor leave a half-made file behind.
TEST(Rar5Links, CopyFromSomethingElseThanAFileFailsAtOnce) {
  TempDir dir;
  const std::string kit = dir / "fifo.rar";
  std::string archive("Rar!\x1A\x07\x01\x00", 8);
  archive += Block(1, Vint(0));
  archive += LinkEntry("copy.txt", 5, "pipe", 5);
  archive += StoredFile("after.txt", "world");
  archive += Block(5, Vint(0));
  WriteFile(kit, archive);
  const std::string dest = dir / "dest";
  std::filesystem::create_directories(dest);
  ASSERT_EQ(::mkfifo((dest + "/pipe").c_str(), 0600), 0);

  const PassResult pass = RunPass(kit, RAR_OM_EXTRACT, RAR_EXTRACT, dest);
  ASSERT_EQ(pass.entries.size(), 2U);
  EXPECT_EQ(pass.entries[0].result, ERAR_ECREATE);
  EXPECT_EQ(pass.entries[1].result, ERAR_SUCCESS);
  const Tree tree = ReadTree(dest);
  EXPECT_EQ(tree.size(), 2U);  // the FIFO and after.txt: no copy.txt, no temporary file
  EXPECT_TRUE(tree.count("after.txt"));
}

}  // namespace
}  // namespace ps::test
