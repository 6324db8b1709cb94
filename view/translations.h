#pragma once
// Qt's own texts (the standard buttons of message boxes, the file dialog, the context menus
// of edit boxes) in the program's language, Russian, whatever the desktop's locale (an
// English or C one would mix English buttons into Russian texts), from the translations
// the system's Qt ships (qtbase_<language>.qm in Qt's translations folder; Debian:
// qt6-translations-l10n).
#include <QLocale>
#include <memory>

class QTranslator;

namespace ps::view {

// The language the program speaks.
inline QLocale ProgramLocale() { return QLocale(QLocale::Russian, QLocale::Russia); }

// Loads and installs the translation of Qt's texts for `locale`; nullptr when there is none
// for it (an English locale, or the translations are not installed). The translation stays
// installed while the returned object lives.
std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale& locale = ProgramLocale());

}  // namespace ps::view
