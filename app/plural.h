#pragma once
// Counts in Russian: the number with the noun in the form the number takes (1 файл,
// 2 файла, 5 файлов, 11 файлов, 21 файл).
#include <string>

namespace ps::app {

// "N word" in Windows-1251; the three forms are given in UTF-8: for one, for a few (2-4)
// and for many.
std::string CountText(long long n, const char* one, const char* few, const char* many);

}  // namespace ps::app
