#pragma once

#include <QTest>

#include <unistd.h>

// A pipe whose read end a notifier can watch; fill() makes it readable.
struct Pipe
{
    int fd[2] = {-1, -1};
    Pipe() { QVERIFY(::pipe(fd) == 0); }
    ~Pipe()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void fill() { QCOMPARE(::write(fd[1], "x", 1), ssize_t(1)); }
};
