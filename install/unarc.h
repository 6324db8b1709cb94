#pragma once
// TUnarc: the installation worker. It unpacks the package into the installation directory
// and then runs the configuration sequence, all on its own thread. Every configuration
// step receives the worker and reads the answers through its window reference.
#include <memory>
#include <string>

#include "host/thread.h"

namespace ps::app {
class TForm1;
}

namespace ps::install {

class TUnarc : public host::TThread {
 public:
  // Created not started. `previous` is the worker created before this one, if any: this
  // one waits for it to end before it begins.
  TUnarc(app::TForm1& form, std::string archivePath, std::shared_ptr<TUnarc> previous = nullptr);
  ~TUnarc() override;

  app::TForm1& Form() const { return *form_; }
  const std::string& ArchivePath() const { return archivePath_; }

 protected:
  void Execute() override;

 private:
  app::TForm1* form_;
  std::string archivePath_;
  std::shared_ptr<TUnarc> previous_;
};

}  // namespace ps::install
