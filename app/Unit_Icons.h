#pragma once

#include <QIcon>

// The program's pictures, painted rather than loaded, so that they scale and need no files.
enum class TToolPicture { Add, Delete, Reconnect, ResetCount, Monitor, Search, Auto, Quit };

// The window and notification-area icon.
QIcon ProgramIcon();
// The picture of one tool-bar command.
QIcon ToolIcon(TToolPicture Picture);
