#pragma once

class QWidget;

// Puts a device window in the middle of the screen it is on (the primary one before it has one).
void CenterOnScreen(QWidget *Window);
