#pragma once
// The configuration sequence that the worker runs after unpacking.
#include <array>
#include <string_view>

namespace ps::install {
class TUnarc;

// The captions of the installation page's nine step labels, in the order the steps run
// (UTF-8; the form stores them as Windows-1251).
inline constexpr std::array<std::string_view, 9> kStepLabelCaptions = {
    "Настройка T-Mail",    "Настройка GoldED",  "Настройка ParToss",
    "Настройка Filin",     "Настройка FastUUE", "Дополнительный адрес",
    "Компиляция нодлиста", "Создание писем",    "Сохранение настроек",
};

// Configures every packaged program in turn, showing which step runs on its label and
// reporting each failed step; then offers to save the settings file and enables the
// finish button.
void RunConfiguration(TUnarc& worker);

// The worker's work is over: its summary goes onto the installation page (below the step
// labels, whose captions name the steps there).
void ShowSummary(TUnarc& worker);
}  // namespace ps::install
