// The window's paint outside the device's own pump. The device's handler of
// MSG_PAINT is also run by the host whenever its window must show the device
// screen and the device's queue is not being pumped: the toolkit repaints the
// window, a modal box or dialog opens, or a paint is asked for while one is
// open.
#pragma once

#include <string>

namespace plat {

// The device's paint (GUI thread); nothing until the device sets it.
void SetPaintHandler(void (*paint)());
void RunPaintHandler();
// Called (on any thread) whenever a paint is asked for, i.e. MSG_PAINT is
// posted; a host whose toolkit runs loops of its own sets it.
void SetPaintAskedHook(void (*hook)());

// Boxes of the start. From the opening of the device's window until its first
// screen is drawn there is nothing to show behind a box: a host with a window
// holds each box whose only answer is OK (HoldStartBox true: it is answered
// at once), and the device, its screen drawn, shows them in turn over it
// (ShowHeldStartBoxes, which ends the holding). A question is shown at once.
void BeginStartBoxes();
bool HoldStartBox(const std::string& text, const std::string& caption, int icon);
void ShowHeldStartBoxes();

}  // namespace plat
