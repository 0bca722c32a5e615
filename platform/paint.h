// The window's paint outside the device's own pump. The device's handler of
// MSG_PAINT is also run by the host whenever its window must show the device
// screen and the device's queue is not being pumped: the toolkit repaints the
// window, a modal box or dialog opens, or a paint is asked for while one is
// open.
#pragma once

namespace plat {

// The device's paint (GUI thread); nothing until the device sets it.
void SetPaintHandler(void (*paint)());
void RunPaintHandler();
// Called (on any thread) whenever a paint is asked for, i.e. MSG_PAINT is
// posted; a host whose toolkit runs loops of its own sets it.
void SetPaintAskedHook(void (*hook)());

}  // namespace plat
