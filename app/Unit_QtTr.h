#pragma once

// Qt's own texts (the standard buttons of message boxes, the file dialog, the edit fields'
// context menus) follow the program's language: Qt's Chinese translation while Chinese is
// selected, Qt's built-in English otherwise. Returns whether a translation is in use.
bool ApplyQtTranslations(bool Chinese);
