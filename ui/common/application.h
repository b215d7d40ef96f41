// What the program sets up around its window: fonts, icon and title.
#pragma once

#include <QString>

// Makes the window's font and the program's icon available. Call once, after
// the QApplication exists and before the window is created.
void InitializeApplication();

// The title message boxes show as their caption, derived from the program's
// file name.
QString ApplicationTitle();
