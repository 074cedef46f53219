// A loopback port that refuses connections for as long as this object lives.
// The socket stays bound but never listens: a port merely closed again could
// be taken meanwhile by a server of a test running in parallel, and would then
// answer.
#pragma once

#include <unistd.h>

#include "LoopbackSocket.h"

class RefusingPort {
public:
    RefusingPort() : fSocket(BindLoopbackSocket(fPort)) {}
    ~RefusingPort() { close(fSocket); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return fPort; }

private:
    int fPort = 0;
    int fSocket;
};
