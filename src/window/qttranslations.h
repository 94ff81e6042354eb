#pragma once

class QCoreApplication;
class QLocale;

// Under a Polish `locale`, installs Qt's own Polish translations on `app`, so that the standard
// buttons of message boxes and the file dialogs speak the window's language. Returns whether it
// installed them; a missing translation file is reported with a warning.
bool installQtTranslations(QCoreApplication& app, const QLocale& locale);
