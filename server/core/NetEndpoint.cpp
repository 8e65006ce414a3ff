// The endpoints' common part: a TCP link's bytes are read and handed on, or a link dropped quietly.
#include "NetEndpoint.h"

#include "StreamLink.h"

#include <algorithm>
#include <utility>

namespace {

// How much a TCP connection takes from the kernel per read event. Unlimited, one read could hand
// the port the whole (auto-tuned, many MiB) receive window at once; bounded, the port's
// high-water mark is overshot by at most this. While the port is full the connections are not
// read: the bytes wait in the kernel and TCP slows the sender down.
constexpr qsizetype ReadChunk = 256 * 1024;

} // namespace

TNetEndpoint::TNetEndpoint(IEndpointOwner &AOwner, QObject *Parent)
    : QObject(Parent)
    , m_owner(AOwner)
{
}

qsizetype TNetEndpoint::ReadLink(TStreamLink *Link, bool ReportEmpty)
{
    QByteArray data = Owner().TakeReadBuffer(ReadChunk);
    const qsizetype got = Link->Read(data.data(), data.size());
    data.truncate(std::max<qsizetype>(got, 0));
    if (got > 0 || (got == 0 && ReportEmpty))
        Owner().NetRead(data);
    Owner().KeepReadBuffer(std::move(data));
    return got;
}

void TNetEndpoint::DropQuietly(TStreamLink *Link)
{
    Link->disconnect(this);
    Link->Abort();
    Link->deleteLater();
}
