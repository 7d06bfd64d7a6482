#pragma once
// The baud rate lists keep a free slot at index 0 (a rate typed by the user or read from a
// device) and the custom entry at index 1, then the standard rates. While the slot holds one of
// the standard rates (115200 at start), that rate would be listed twice: the slot is then left
// out of the drop-down list and a selection of it moves to the standard item of the same rate.
// A rate that no standard item has shows in the slot as before.

class QComboBox;

// Keeps `list`'s slot out of sight while it repeats a standard rate, from now on.
void KeepRateSlotDistinct(QComboBox *list);
