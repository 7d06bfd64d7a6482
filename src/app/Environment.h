#pragma once
// TEnvironment: the N6_* environment variables, read once at the program's edge and passed down
// as settings (libraries never read the environment themselves).
//
//  N6_BIND        comma-separated local addresses to bind instead of the interfaces' (LAN)
//  N6_BROADCAST   destination of every LAN datagram instead of 255.255.255.255
//  N6_RCVBUF      receive buffer of the LAN sockets, bytes
//  N6_RCVSOCKETS  most receive sockets per LAN binding
//  N6_UPGRADE_PORT_OFFSET  moves every port of the firmware upgrade (tests, a demo without the
//                 right to bind the low ports); 0 when unset or not a number

#include <LanOptions.h>

struct TEnvironment {
    TLanOptions lan;
    int upgradePortOffset = 0;
};

TEnvironment ReadEnvironment();
