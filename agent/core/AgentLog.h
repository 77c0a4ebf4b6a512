#pragma once
// The agent's debugger output: each module writes its lines under its own tag.
//   Perivox   "[Perivox] <text> \n"   (database, shell, single instance)
//   UDPServer "[UDPServer] <text> \n" (discovery)
//   MainFrm   "[MainFRM] <text> \n"   (hidden frame)
//   Halvex    "[Halvex] <text>\n"
//   Bare      "<text>" (a line end is added when the text has none)
// Lines are cut at 20,480 bytes. Outside texts travel only as %s arguments.

enum class AgentTag { Perivox, UDPServer, MainFrm, Halvex, Bare };

void agentLog(AgentTag tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
