#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

// Gathers the bytes an application writes to one virtual port into packets: a packet leaves when
// no new bytes came for the packet time-out, or before a chunk that would fill the buffer. With a
// time-out of 0 every chunk leaves at once.
class TLumportBuffer
{
public:
    // Wanted: the bytes a packet holds at most (Size), fixed for the buffer's life; outside 1 to
    // MaxComPktBufferSize the default of 10240.
    explicit TLumportBuffer(int Wanted);
    ~TLumportBuffer();
    TLumportBuffer(const TLumportBuffer &) = delete;
    TLumportBuffer &operator=(const TLumportBuffer &) = delete;

    void SetInterval(int ms);
    int Interval() const;
    void Add(const QByteArray &chunk);
    void Flush();
    void RestartTimer();

    int FillCount = 0;
    // The held bytes. It takes the full size (Size) once, with the first chunk it holds: a port
    // that never receives anything holds no buffer, which for 255 idle ports was 3 MB.
    QByteArray Bytes;
    QTimer *Timer = nullptr;
    std::function<void(const QByteArray &)> OnPacket;
    // The bytes a packet holds at most, fixed for the buffer's life.
    const int Size;
};
