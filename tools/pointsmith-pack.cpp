// pointsmith-pack: builds a package archive (DATA.KIT) from a folder.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"
#include "install/package_writer.h"
#include "install/unarc.h"

namespace {

// Built at each call so the name of the password variable comes from kPackagePasswordVariable.
std::string Usage() {
  return std::string(
             "Usage: pointsmith-pack [--encrypt] [--author NAME ADDRESS] DIR DATA.KIT\n"
             "\n"
             "Packs the content of the folder DIR into the package archive DATA.KIT, a RAR archive\n"
             "in the RAR 2.9 format that the Pointsmith wizard unpacks. Files are stored\n"
             "uncompressed with their CRC32; folders, DOS attributes and modification times are\n"
             "kept; names are stored with backslashes, non-ASCII names in CP866 and in Unicode.\n"
             "The entries are in name order, so the same folder always gives the same archive\n"
             "(unless encrypted: the salts are random). An existing DATA.KIT is replaced only\n"
             "when the new archive is complete.\n"
             "\n"
             "Refused: files of 4 GiB or more, symbolic links and other special files, file\n"
             "names that are not UTF-8 or that contain a backslash.\n"
             "\n"
             "Options:\n"
             "  --encrypt    encrypt every file with RAR 2.9 AES-128 (version needed 2.9), each\n"
             "               with its own random salt. The password: the environment variable\n"
             "               ") +
         ps::install::kPackagePasswordVariable +
         " when it is set and not empty\n"
         "               (UTF-8), else the package password the wizard uses by default.\n"
         "               Names, sizes and times stay readable. Each file costs one slow\n"
         "               key derivation; they run on all processor cores.\n"
         "  --author NAME ADDRESS\n"
         "               name the package's author: the letter a new point may send to the\n"
         "               package's author goes to NAME at the FidoNet address ADDRESS\n"
         "               (zone:net/node[.point]). Written as AUTHOR.INI at the top of the\n"
         "               package, in place of one the folder holds.\n"
         "  -h, --help   show this text\n"
         "  --version    show the program's version\n"
         "\n"
         "Exit status: 0 when the archive was written, 1 when it could not be, 2 for wrong\n"
         "arguments.\n";
}

// zone:net/node with an optional .point, each part a number the address format can hold.
bool IsFullAddress(std::string_view text) {
  // The separators are expected in order, as ':', '/', '.'. For example "2:5020/100.5" ends after
  // part 3 and passes. "2:5020" ends at part 1 and fails, and "2:5020/100." fails on the empty
  // last part.
  const char separators[] = {':', '/', '.'};
  std::size_t part = 0;
  std::size_t pos = 0;
  for (;;) {
    std::size_t digits = 0;
    unsigned long value = 0;
    // Reading stops at six digits so value cannot overflow. A seventh digit is then left where a
    // separator should be, and the address is rejected.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 6) {
      value = value * 10 + static_cast<unsigned long>(text[pos++] - '0');
      ++digits;
    }
    if (digits == 0 || value > 65535) return false;
    // At least zone, net and node are needed, so the text may end after part 2 or part 3.
    if (pos == text.size()) return part >= 2;
    // Once the point (part 3) is read, any further character rejects the text.
    if (part > 2 || text[pos] != separators[part]) return false;
    ++pos;
    ++part;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  ps::install::PackageOptions options;
  bool encrypt = false;
  bool optionsEnd = false;
  // Options are recognised only before "--", and after it every argument is positional. A lone "-"
  // is positional because of the size check.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (!optionsEnd && (a == "-h" || a == "--help")) {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
    if (!optionsEnd && a == "--version") {
      std::fputs(ps::app::VersionLine("pointsmith-pack").c_str(), stdout);
      return 0;
    }
    if (!optionsEnd && a == "--encrypt") {
      encrypt = true;
    } else if (!optionsEnd && a == "--author") {
      // Both the name and the address must follow, so two more arguments are required.
      if (i + 2 >= argc) {
        std::fprintf(stderr, "pointsmith-pack: --author needs a name and an address\n\n%s", Usage().c_str());
        return 2;
      }
      const std::string name = argv[++i];
      const std::string address = argv[++i];
      if (name.empty() || !IsFullAddress(address)) {
        std::fprintf(stderr,
                     "pointsmith-pack: --author: \"%s\" is not a FidoNet address zone:net/node[.point]\n",
                     address.c_str());
        return 2;
      }
      options.author = ps::install::PackageAuthor{name, address};
    } else if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "pointsmith-pack: unknown option %s\n\n%s", argv[i], Usage().c_str());
      return 2;
    } else {
      args.emplace_back(a);
    }
  }
  // Exactly two positional arguments are needed: the folder, then the archive.
  if (args.size() != 2) {
    std::fprintf(stderr, "pointsmith-pack: expected a folder and an archive name\n\n%s", Usage().c_str());
    return 2;
  }
  // The password is read only for --encrypt; otherwise options keep their default password.
  if (encrypt) options.password = ps::install::PackagePasswordFromEnvironment();
  std::string error;
  ps::install::PackageStats stats;
  // WritePackage signals failure by returning false with a message in error, and the program exits
  // with status 1.
  if (!ps::install::WritePackage(args[0], args[1], options, error, &stats)) {
    std::fprintf(stderr, "pointsmith-pack: %s\n", error.c_str());
    return 1;
  }
  // The counts are cast so they match %llu whatever type PackageStats uses.
  std::printf("%s: %llu files%s, %llu folders, %llu bytes\n", args[1].c_str(),
              static_cast<unsigned long long>(stats.files), encrypt ? " (encrypted)" : "",
              static_cast<unsigned long long>(stats.folders), static_cast<unsigned long long>(stats.bytes));
  return 0;
}
