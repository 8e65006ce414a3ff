// Which endpoint a bridge's mode gets; the kinds stand in files of their own beside the base.
#include "NetEndpoint.h"

TNetEndpoint *TNetEndpoint::Create(int Mode, IEndpointOwner &AOwner, QObject *Parent)
{
    switch (Mode) {
    case 1:
        return new TTCPClientEndpoint(AOwner, Parent);
    case 2:
        return new TTCPServerEndpoint(AOwner, Parent);
    case 3:
        return new TUDPEndpoint(AOwner, Parent);
    default:
        return nullptr;
    }
}
