#pragma once
// Power requests and ending programs by image name, through the tools folder's stand-ins
// ("shutdown", "taskkill"): the machine is never touched directly, and a tool's exit code
// decides the result.

#include <cstdint>
#include <string>

constexpr std::uint32_t EWX_REBOOT = 0x00000002;
constexpr std::uint32_t EWX_FORCE = 0x00000004;
constexpr std::uint32_t EWX_POWEROFF = 0x00000008;

// Asks for a forced power-off (EWX_POWEROFF) or reboot (EWX_REBOOT): 1 when the power tool
// accepted the request (exit code 0), else 0.
int shutdownSystem(std::uint32_t flags);

// taskkill "/f /im Lumora.exe", not waited for on the caller's thread: the outcome is logged
// on the main loop. 1 when taskkill started, 0 when it could not start.
int killPlayer();
// taskkill "/f /im <image>" the same way (the management UI before a BIOS flash).
int killImage(const std::string& image);
