#pragma once
// The N6_* environment variables, read once where the program starts (or a window is created)
// and passed down as settings; the libraries never read the environment themselves.

struct TEnvironment {
    // N6_UPGRADE_PORT_OFFSET: moves every port of the firmware upgrade (tests, a demo without
    // the right to bind the low ports); 0 when unset or not a number.
    int upgradePortOffset = 0;
};

TEnvironment ReadEnvironment();
