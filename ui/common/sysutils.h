// Small helpers on paths, file names and messages that the window needs, kept
// apart from any widget so they can be checked on their own.
#pragma once

#include <QString>

// Everything up to and including the last "/", or empty when there is none.
QString ExtractFilePath(const QString &path);
// Everything after the last "/", or the whole text when there is none.
QString ExtractFileName(const QString &path);

// True when an entry of that name exists and is not a folder; symbolic links
// are followed.
bool FileExists(const QString &path);
// True when the path names anything at all: a file, a folder, a dangling
// symbolic link.
bool EntryExists(const QString &path);
// True when the path names a folder; symbolic links are followed.
bool FolderExists(const QString &path);

// The application title the taskbar and the message boxes show: the program's
// file name cut at its first ".", every character after the first in lower
// case ("/usr/bin/MorvaneMD5Tool" gives "Morvanemd5tool").
QString TitleFromExecutable(const QString &path);

// An error message as the error box shows it: ending in a full stop.
QString WithFullStop(const QString &message);
