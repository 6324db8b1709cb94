/*
 * Checks ScriptedMessageBoxes, which answers each box from a queue of scripted results and records
 * every request it is shown. A box whose only button is OK returns Ok without taking an answer; a
 * question takes the next one, and once the queue is empty it gets its negative answer (Cancel for
 * OK/Cancel, No for Yes/No). Push adds answers later, Asked returns the recorded requests, and
 * boxes shown from several threads at once are all recorded.
 */
#include "host/msgbox.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/codepage.h"

namespace ps::host {
namespace {

TEST(MessageBoxes, ScriptAnswersQuestionsInOrderAndRecordsEveryBox) {
  ScriptedMessageBoxes boxes({MbResult::Ok, MbResult::Yes});
  const MessageBoxRequest question{A("Прервать установку?"), "!!!", MbIcon::Question, MbButtons::OkCancel,
                                   true};
  const MessageBoxRequest save{A("Сохранить настройки?"), "Pointsmith", MbIcon::Question, MbButtons::YesNo,
                               false};

  EXPECT_EQ(boxes.Show(ErrorBox("failed")), MbResult::Ok);  // an OK box uses no answer
  EXPECT_EQ(boxes.Show(question), MbResult::Ok);
  EXPECT_EQ(boxes.Show(save), MbResult::Yes);
  // The script has run out: questions get their negative answer.
  EXPECT_EQ(boxes.Show(question), MbResult::Cancel);
  EXPECT_EQ(boxes.Show(save), MbResult::No);
  boxes.Push(MbResult::Yes);
  EXPECT_EQ(boxes.Show(save), MbResult::Yes);

  const auto asked = boxes.Asked();
  // Six: every Show counts, including the OK box and the questions answered by default.
  ASSERT_EQ(asked.size(), 6u);
  EXPECT_EQ(asked[0].text, "failed");
  EXPECT_EQ(asked[0].caption, "!!! \xCE\xF8\xE8\xE1\xEA\xE0 !!!");  // "Ошибка" in Windows-1251
  EXPECT_EQ(asked[0].icon, MbIcon::Stop);
  EXPECT_EQ(asked[0].buttons, MbButtons::Ok);
  EXPECT_FALSE(asked[0].ownedByWindow);
  EXPECT_EQ(asked[1].text, question.text);
  EXPECT_TRUE(asked[1].ownedByWindow);
  EXPECT_EQ(asked[2].caption, "Pointsmith");
}

TEST(MessageBoxes, BoxesFromSeveralThreadsAreAllRecorded) {
  ScriptedMessageBoxes boxes;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&boxes] {
      for (int i = 0; i < 100; ++i) boxes.Show(ErrorBox("x"));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(boxes.Asked().size(), 400u);
}

}  // namespace
}  // namespace ps::host
