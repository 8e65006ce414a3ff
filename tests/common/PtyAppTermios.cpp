// The termios2 side of PtyApp, apart because <asm/termbits.h> clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

// Reads the current termios2 with TCGETS2 and clears the raw-mode flags. It then sets the size,
// parity, stop bits and an arbitrary rate through BOTHER, and writes everything with one TCSETS2.
int ptyAppSetLine(int fd, int baud, int dataBits, char parity, int stopBits)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    // cfmakeraw, keeping whatever else the terminal has (EXTPROC among it).
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CBAUD);
    // Any other value, 8 included, gives CS8.
    switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    // Unknown letters leave parity off, since PARENB was cleared above. Mark is CMSPAR with
    // PARODD, and space is CMSPAR without it.
    switch (parity) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (stopBits == 2)
        t.c_cflag |= CSTOPB;
    // BOTHER makes the kernel take the numeric c_ospeed, and CLOCAL ignores the modem lines.
    t.c_cflag |= CREAD | CLOCAL | BOTHER;
    // The input-speed field above IBSHIFT gets BOTHER too, so c_ispeed is used.
    t.c_cflag &= ~(CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ispeed = unsigned(baud);
    t.c_ospeed = unsigned(baud);
    // VMIN 1 and VTIME 0 make a blocking read wait for one byte.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t);
}

int ptyAppBaud(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return int(t.c_ospeed);
}
