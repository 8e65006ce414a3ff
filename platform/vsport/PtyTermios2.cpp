#include "PtyTermios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool PtyReadLineSettings(int fd, PtyLineSettings &out)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    out.HangUp = (t.c_cflag & CBAUD) == B0 || t.c_ospeed == 0;
    if (!out.HangUp)
        out.Baudrate = static_cast<int>(t.c_ospeed);
    switch (t.c_cflag & CSIZE) {
    case CS5: out.Databits = 5; break;
    case CS6: out.Databits = 6; break;
    case CS7: out.Databits = 7; break;
    default: out.Databits = 8; break;
    }
    // A pty clears PARENB on every change, so the odd/mark/space flags are what is left of the
    // application's parity; PARENB is still honoured should a kernel ever keep it.
    if (t.c_cflag & CMSPAR)
        out.Parity = (t.c_cflag & PARODD) ? 3 : 4;
    else if (t.c_cflag & PARODD)
        out.Parity = 1;
    else if (t.c_cflag & PARENB)
        out.Parity = 2;
    else
        out.Parity = 0;
    out.StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    out.Extproc = (t.c_lflag & EXTPROC) != 0;
    return true;
}

bool PtySetExtproc(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_lflag |= EXTPROC;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool PtyFlushSlaveInput(int master)
{
    // Flushing the master's output empties the buffers on the way to the slave; setting the
    // slave's settings again, unchanged, with a flush (which on a master acts on its slave)
    // then empties what the slave's line discipline holds.
    if (ioctl(master, TCFLSH, TCOFLUSH) != 0)
        return false;
    struct termios2 t {};
    return ioctl(master, TCGETS2, &t) == 0 && ioctl(master, TCSETSF2, &t) == 0;
}
