#pragma once
// Qt's own texts (the standard buttons of message boxes, the file dialog, the context menus
// of edit boxes) in the user's language, from the translations the system's Qt ships
// (qtbase_<language>.qm in Qt's translations folder; Debian: qt6-translations-l10n).
#include <QLocale>
#include <memory>

class QTranslator;

namespace ps::view {

// Loads and installs the translation of Qt's texts for `locale`; nullptr when there is none
// for it (an English locale, or the translations are not installed). The translation stays
// installed while the returned object lives.
std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale& locale = QLocale());

}  // namespace ps::view
