// The device's power-on sequence.
#pragma once

void PowerOnInit();
