#pragma once
// The dry run: what an installation with the current answers would change in the
// installation folder, without changing it. A trial installation (Installation::Kind::Trial)
// goes into a private temporary folder (host/tempdir.h) with the same answers, package and
// questions, and what it leaves there is compared with the folder, file by file, before it
// is removed. The temporary folder is given only what the installation works on: the
// mailer's folder, where the nodelist batch file runs, and the netmail folder are copied
// before the trial; each file a configuration step edits is copied as the step opens it;
// the package's entries are unpacked there as into the folder. The rest of the point,
// however big, is neither copied nor compared, and the room the trial needs is checked
// before anything is written. The real folder is only read; no settings file is written
// (the save question is not asked) and nothing is kept in backups.
//
// Files are compared in blocks, whatever their size. Texts of up to kLineDiffLimit bytes
// are compared line by line (install/line_diff.h, within its budget of work) and shown in
// UTF-8. Which code page a file's bytes are in is decided by its name: files named *.INI
// (any letter case), like KIT.INI, are Windows-1251; every other file below the
// installation folder belongs to the packaged DOS programs and is CP866. A file holding a
// zero byte, and a symbolic link, is binary: it is only said to differ.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/line_diff.h"

namespace ps::app {
class TForm1;
}
namespace ps::host {
class IMessageBoxService;
}

namespace ps::install {

enum class TextEncoding { Cp866, Windows1251 };

// The largest text whose changes are shown line by line; larger ones are only said to differ.
inline constexpr std::uint64_t kLineDiffLimit = std::uint64_t{1} << 20;

// The code page of the file `path` (below the installation folder), by its name.
TextEncoding EncodingOf(std::string_view path);

struct FileChange {
  enum class Kind {
    Added,     // a new file
    Replaced,  // an existing file gets other content or another mode
    Removed,   // an existing file would be gone
  };
  Kind kind = Kind::Added;
  std::string path;  // below the installation folder, '/'-separated, as the file system spells it
  bool binary = false;
  TextEncoding encoding = TextEncoding::Cp866;
  unsigned oldMode = 0, newMode = 0;  // permission bits; 0 where there is no file
  std::uint64_t oldSize = 0, newSize = 0;
  bool contentChanged = false;  // Replaced: false when only the mode changes
  // Replaced text files: the unified diff, lines converted to UTF-8; none when the diff is
  // omitted: the text is larger than kLineDiffLimit, or its changes too many to work out.
  std::vector<DiffHunk> hunks;
  bool diffOmitted = false;
};

struct DryRunResult {
  std::string installFolder;        // the real one, as the file system names it
  std::string error;                // why the dry run could not be made (UTF-8); empty when it ran
  int errorBoxes = 0;               // error boxes the installation showed (as a real one would)
  std::vector<FileChange> changes;  // in path order

  bool Ran() const { return error.empty(); }
  // How many files the installation would add, replace or remove.
  std::size_t Count(FileChange::Kind kind) const;
};

// Installs with the answers of `form` (read, never changed) into a temporary copy of its
// installation folder, or into a temporary folder when there is none, and returns what the
// installation would change. The installation's message boxes go to `boxes`: its questions
// (the letters) are asked there and its error boxes shown there, as in a real installation.
// It waits first for the form's last worker to end, and runs as long as an installation
// takes, on an installation worker of its own while the calling thread waits: call it from
// a worker thread, never from the window's thread, and start no installation meanwhile
// (the current directory and other process-wide state have one user at a time).
//
// The folder is locked for the dry run (host/point_folder.h): while another run works in it
// the dry run does not start, and one that holds a link to a folder is refused, as the
// installation would refuse it; so is the home folder itself. When the temporary folder has
// too little room, or runs out of it during the trial, the dry run says so as its error
// rather than report what failed for that as what the installation would do.
// `stopRequested`, when given, is asked now and then: once it says yes, the dry run stops
// at its next file or step, removes its copy and returns with the error "stopped".
DryRunResult DryRun(const app::TForm1& form, host::IMessageBoxService& boxes,
                    const std::function<bool()>& stopRequested = {});

// What the report shows of one changed file's content (UTF-8): for a replaced text file its
// unified diff ("--- a/PATH", "+++ b/PATH", hunks), for a replaced binary file "Binary file
// PATH differs", for a text whose diff is omitted "Files a/PATH and b/PATH differ"; empty
// for a new or removed file and for a change of mode alone.
std::string FormatFileDiff(const FileChange& change);

// The report (UTF-8): a summary line, one line per changed file, then the unified diff of
// every replaced text file ("--- a/PATH", "+++ b/PATH", hunks) and "Binary file PATH
// differs" for the others.
std::string FormatDryRun(const DryRunResult& result);

}  // namespace ps::install
