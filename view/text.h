#pragma once
// The form model holds Windows-1251 text; the window shows Unicode.
#include <QString>
#include <string>

#include "host/codepage.h"

namespace ps::view {
inline QString Q(const std::string& ansi) { return QString::fromStdString(host::AnsiToUtf8(ansi)); }
inline std::string Ansi(const QString& text) { return host::Utf8ToAnsi(text.toStdString()); }
}  // namespace ps::view
