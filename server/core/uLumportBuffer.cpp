#include "uLumportBuffer.h"

#include "Unit_Ini.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int DefaultBufferSize = 10240;
}

TLumportBuffer::TLumportBuffer(int Wanted)
    // A size below 1 would leave no room for a single byte.
    : Size(Wanted >= 1 && Wanted <= MaxComPktBufferSize ? Wanted : DefaultBufferSize)
{
    Timer = new QTimer();
    Timer->setTimerType(Qt::PreciseTimer);
    Timer->setSingleShot(true);
    Timer->setInterval(0);
    QObject::connect(Timer, &QTimer::timeout, Timer, [this] { Flush(); });
}

TLumportBuffer::~TLumportBuffer()
{
    Timer->stop();
    delete Timer;
}

void TLumportBuffer::SetInterval(int ms)
{
    if (ms < 0)
        ms = 0;
    if (ms == Timer->interval())
        return;
    Timer->setInterval(ms);
    if (ms != 0) {
        RestartTimer();
    } else {
        // From now on chunks leave at once; what is held leaves now rather than waiting for a
        // time-out that may never come back.
        Flush();
    }
}

int TLumportBuffer::Interval() const { return Timer->interval(); }

void TLumportBuffer::Add(const QByteArray &chunk)
{
    if (Timer->interval() == 0 && OnPacket) {
        OnPacket(chunk);
        return;
    }
    // In qsizetype throughout: a chunk and the fill level together may pass what an int holds.
    const qsizetype size = Size;
    const qsizetype length = chunk.size();
    if (qsizetype(FillCount) + length >= size)
        Flush();

    const char *src = chunk.constData();
    qsizetype left = length;
    if (OnPacket) {
        // A chunk longer than the whole buffer leaves in pieces of the buffer size; the rest is
        // held like any other chunk.
        while (left > size) {
            OnPacket(QByteArray(src, size));
            src += size;
            left -= size;
        }
    } else if (qsizetype(FillCount) + left > size) {
        // Nothing can leave without a sink; never write past the end, keep the newest bytes.
        FillCount = 0;
        if (left > size) {
            src += left - size;
            left = size;
        }
    }
    if (Bytes.size() != size)
        Bytes.resize(size); // once, at the first chunk held
    std::memcpy(Bytes.data() + FillCount, src, size_t(left));
    FillCount += int(left);
    RestartTimer();
}

void TLumportBuffer::Flush()
{
    // The timer goes off before the packet leaves, so a sink that feeds the buffer again
    // restarts it rather than being cancelled afterwards.
    Timer->stop();
    if (FillCount > 0 && OnPacket) {
        QByteArray packet(Bytes.constData(), FillCount);
        FillCount = 0;
        OnPacket(packet);
    }
}

void TLumportBuffer::RestartTimer()
{
    Timer->stop();
    Timer->start();
}
