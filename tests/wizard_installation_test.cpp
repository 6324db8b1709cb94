// The installation page's workers, finish, and the abort question.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/form.h"
#include "host/codepage.h"
#include "install/unarc.h"
#include "tests/wizard_support.h"

namespace ps::test {
namespace {

using app::TForm1;
using host::A;
using host::MbResult;

// Answers the abort question as told, looking at the form while the question is open;
// every other box (the worker's own) gets its default answer.
class AbortAnswers final : public host::IMessageBoxService {
 public:
  MbResult abortAnswer = MbResult::Cancel;
  std::function<void()> whileOpen;

  MbResult Show(const host::MessageBoxRequest& request) override {
    if (request.text != A("Вы желаете прервать процесс установки?")) {
      return request.buttons == host::MbButtons::Ok ? MbResult::Ok : MbResult::Cancel;
    }
    {
      std::lock_guard l(mutex_);
      asked_.push_back(request);
    }
    if (whileOpen) whileOpen();
    return abortAnswer;
  }
  std::vector<host::MessageBoxRequest> Asked() const {
    std::lock_guard l(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<host::MessageBoxRequest> asked_;
};

class WizardInstallation : public ::testing::Test {
 protected:
  WizardEnv env;
  AbortAnswers boxes;
  std::unique_ptr<TForm1> form = env.MakeForm(boxes);

  // Through the pages to the installation page, without the additional address.
  void EnterInstallation() {
    NextToModemPage(*form);
    form->NextClick(7);  // the question is answered Cancel by default
    form->NextClick(9);
    ASSERT_EQ(VisiblePages(*form), std::vector<int>{10});
  }
};

TEST_F(WizardInstallation, EveryEntryStartsANewWorkerAndLeavingAsksItToStop) {
  EXPECT_EQ(form->Worker(), nullptr);
  EnterInstallation();
  const auto first = form->Worker();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Started());
  EXPECT_EQ(&first->Form(), form.get());
  EXPECT_EQ(first->ArchivePath(), env.dir / "DATA.KIT");
  EXPECT_FALSE(first->Terminated());

  form->BackClick(10);
  EXPECT_TRUE(first->Terminated());
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{9});

  form->NextClick(9);
  const auto second = form->Worker();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->Started());
  EXPECT_FALSE(second->Terminated());
  second->WaitFor();
  EXPECT_TRUE(first->Finished());  // the second one began only after the first had ended
}

TEST_F(WizardInstallation, AbortAnsweredCancelPausesTheWorkerOnlyWhileAsking) {
  EnterInstallation();
  const auto worker = form->Worker();
  bool pausedWhileAsked = false;
  boxes.whileOpen = [&] { pausedWhileAsked = worker->Suspended(); };
  boxes.abortAnswer = MbResult::Cancel;

  EXPECT_FALSE(form->CloseQuery());
  EXPECT_TRUE(pausedWhileAsked);
  EXPECT_FALSE(worker->Suspended());
  EXPECT_FALSE(worker->Terminated());
  EXPECT_FALSE(form->Terminated.Get());
  EXPECT_NE(form->Settings, nullptr);
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{10});
  worker->WaitFor();  // it goes on to its end

  const auto asked = boxes.Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "!!!");
  EXPECT_EQ(asked[0].icon, host::MbIcon::Question);
  EXPECT_EQ(asked[0].buttons, host::MbButtons::OkCancel);
  EXPECT_FALSE(asked[0].ownedByWindow);
}

TEST_F(WizardInstallation, AbortAnsweredOkStopsTheWorkerAndReleasesTheSettings) {
  EnterInstallation();
  const auto worker = form->Worker();
  bool pausedWhileAsked = false;
  boxes.whileOpen = [&] { pausedWhileAsked = worker->Suspended(); };
  boxes.abortAnswer = MbResult::Ok;

  EXPECT_TRUE(form->CloseQuery());
  EXPECT_TRUE(pausedWhileAsked);
  EXPECT_TRUE(worker->Terminated());
  EXPECT_FALSE(worker->Suspended());  // free to notice the request and end
  EXPECT_EQ(form->Settings, nullptr);
  EXPECT_TRUE(form->Terminated.Get());
  worker->WaitFor();

  // The window is closing: a further close does not ask again.
  EXPECT_TRUE(form->CloseQuery());
  EXPECT_EQ(boxes.Asked().size(), 1u);
}

TEST_F(WizardInstallation, AbortIsAskedOnEveryPageWithOrWithoutAWorker) {
  boxes.abortAnswer = MbResult::Cancel;
  EXPECT_FALSE(form->CloseQuery());
  form->NextClick(1);
  EXPECT_FALSE(form->CloseQuery());
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{2});
  boxes.abortAnswer = MbResult::Ok;
  EXPECT_TRUE(form->CloseQuery());
  EXPECT_EQ(form->Settings, nullptr);
  EXPECT_EQ(boxes.Asked().size(), 3u);
}

TEST_F(WizardInstallation, FinishEndsAtOnceWithoutAQuestion) {
  EnterInstallation();
  form->FinishClick();
  EXPECT_TRUE(form->Terminated.Get());
  EXPECT_TRUE(form->CloseQuery());  // the window then closes without the abort question
  EXPECT_TRUE(boxes.Asked().empty());
}

}  // namespace
}  // namespace ps::test
