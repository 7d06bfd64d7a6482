#pragma once
// The device field table of `n6ctl read` and `write` lives in the fleet library.
#include <DeviceFields.h>
