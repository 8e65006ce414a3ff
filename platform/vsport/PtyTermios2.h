#pragma once

// Line settings of a pseudo-terminal read through the termios2 interface, so that rates outside
// the standard table (250000...) are seen as numbers. Kept apart from <termios.h>, whose
// definitions clash with the kernel's.
struct PtyLineSettings
{
    int Baudrate = 0;
    int Databits = 8;
    // Codes as the control's properties: parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
    // stop bits 0 one, 2 two.
    int Parity = 0;
    int StopBits = 0;
    bool Extproc = false;
    // The application set the rate B0, which on a serial line hangs up rather than naming a
    // rate: Baudrate then keeps the rate it had.
    bool HangUp = false;

    bool sameLine(const PtyLineSettings &o) const
    {
        return Baudrate == o.Baudrate && Databits == o.Databits && Parity == o.Parity
            && StopBits == o.StopBits;
    }
};

// Reads the settings of the terminal behind fd (for a master: its slave's) into out, whose rate
// stays as it was when the terminal says B0. False on failure.
bool PtyReadLineSettings(int fd, PtyLineSettings &out);

// Switches EXTPROC back on, keeping every other setting.
bool PtySetExtproc(int fd);

// Empties the input of a master's slave without opening the slave: the bytes on their way and
// those its line discipline holds. It writes the slave's settings back as they are, which shows
// up on the master as a settings change. False on failure.
bool PtyFlushSlaveInput(int master);
