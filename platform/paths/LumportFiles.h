#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// File operations the programs share: the one way a file of ours is replaced, and the locks that
// keep two instances off one user and one program folder.
namespace LumportFiles {

struct ReplaceOptions
{
    unsigned Mode = 0600;
    // The new file takes this owner and group (those of the file it replaces), so that a write by
    // root does not take a user's file away from the user. A refusal (EPERM) is not an error.
    bool KeepOwner = false;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

// Replaces File with Content in one step: a temporary file ".<name>.XXXXXX" beside it is written,
// flushed and renamed over it, so that a crash, a full disk or a file-size limit leaves either the
// old file or the new one, never a part of one. A failed write removes its temporary file and
// leaves File as it was. Returns 0, or the errno of the step that failed. Written, when given,
// receives the new file's status.
int ReplaceFile(const QString &File, const QByteArray &Content, const ReplaceOptions &Options = {},
                struct stat *Written = nullptr);

// The prefix of the temporary files ReplaceFile makes for File (".program.ini.").
QString TempFilePrefix(const QString &File);

// A write beyond the file-size limit (ulimit -f) raises SIGXFSZ, which ends the process by
// default; ignored, the write fails with EFBIG and is reported as any other failed write.
// Programs call this first thing in main.
void IgnoreFileSizeSignal();

} // namespace LumportFiles
