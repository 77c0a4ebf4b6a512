#pragma once
// What a sync peer reports to the sync manager from the frames it received.

#include "ISocket.h"

struct SyncEvent {
    enum Kind {
        ConnectDone,  // master: a slave reported; value = its handle (Sync_Index)
        Heartbeat,    // master: a slave's heartbeat; slave: the master's answer
        Escape,       // Escape on a slave (master) or on the group (slave)
        Stop,         // a slave stops (master) or the group stops (slave)
        Play,         // slave: PLAYLIST_PLAY
        Next,         // slave: PLAYLIST_NEXT; value = the canvas index
    };
    Kind kind;
    SOCKET socket = INVALID_SOCKET;
    int value = 0;
};
