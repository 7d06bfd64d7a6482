#pragma once
// The pauses of the tool, all through one scale factor so that tests can shorten them: the
// spacing between the steps of a write sequence (ScaledPause, waited for on a timer) and the
// message-handling wait of a serial operation. The factor is 1 until the program sets it once
// at start (from N6_PAUSE_SCALE); tests set it themselves.

// Runs a local event loop until `ms` (scaled) milliseconds after entry have passed, so that the
// windows stay responsive and received data is handled meanwhile.
void WaitWithMessages(int ms);

// Sets the scale factor (1.0 real time; 0.1 a tenth). Negative or non-finite values count as 0.
void SetPauseScale(double scale);
double PauseScale();
// `ms` multiplied by the scale factor, rounded, never negative.
int ScaledPause(int ms);
