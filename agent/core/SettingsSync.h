#pragma once
// The settings sync: the start-up pass, the change mask of the player_ui row against the values
// last applied, and the settings and inventory threads (IP address, rotation and manager,
// write filter, inventory, CPU load, waiting for a selected network card).
//
// g_hSettingEvent (manual reset, initially signalled) lets the inventory thread and the IP thread
// take turns; here taking it (wait, then reset) is one step, so the two never both pass.

#include <chrono>
#include <optional>

// Waits until the event is signalled and resets it; false when `limit` passed first or the
// agent is ending. No limit: waits until one of those.
bool takeSettingEvent(std::optional<std::chrono::milliseconds> limit);
void signalSettingEvent();
// A settings pass (WM_PLAYERDB_UPLOAD). The player_ui row is read on the settings lane, so that
// the database lock and the pauses between tries never hold the main loop; then the view compares
// the row and starts the settings threads. Passes run in the order asked for, after the start-up
// settings sync. `wait`: return once the pass is made (worker threads only, never a main loop).
void requestSettingsPass(bool wait);
// The IP thread's result code as the UI receives it in "EndIpSetting_%d" (7 goes out as 15).
int endIpSettingCode(int code);
