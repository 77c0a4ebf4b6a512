#pragma once
// The processors this player may run on (its affinity mask, else the online count).
int usableProcessorCount();
