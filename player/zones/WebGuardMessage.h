#pragma once
// The message by which a web process tells its view that the web guard's extension refused a
// request of the page; its parameters are (uri, why).

constexpr const char* kWebGuardRefusedMessage = "vitrel-refused";
