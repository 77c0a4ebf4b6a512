#pragma once
// The embedded controller's flag byte (EC RAM offset 14): its bits and the result codes of the
// operations on it. Bits 0x04 and 0x10 belong to the EC and are never touched.

#include <cstdint>

namespace ec {

constexpr std::uint8_t EC_MONITOR_MODEL = 0x01;  // set by the EC: monitor model 20, clear: 10
constexpr std::uint8_t EC_BOOT = 0x02;           // the PC has booted
constexpr std::uint8_t EC_MENU_SHOW = 0x08;      // the displays' on-screen menu is shown
constexpr std::uint8_t EC_FBRESEAL_DONE = 0x20;  // a reseal has just been done
constexpr std::uint8_t EC_OSIMAGE_DONE = 0x40;   // an OS image has just been installed
constexpr std::uint8_t EC_IMAGE_BOOT = 0x80;     // the next boot is organised by the EC

constexpr int kEcFlagOffset = 14;

// Result codes.
constexpr int EC_RESULT_ERROR = 999;       // not readable, or not one of the maker's models (reads)
constexpr int EC_RESULT_OSIMAGE_DONE = 170;
constexpr int EC_RESULT_FBRESEAL_DONE = 85;
constexpr int EC_RESULT_MONITOR_20 = 20;
constexpr int EC_RESULT_MONITOR_10 = 10;
constexpr int EC_RESULT_DONE = 1;          // write done
constexpr int EC_RESULT_NONE = 0;          // nothing to report, or write not done

// checkUpdateStateByEC results: what the agent asks the updater to do next.
constexpr int EC_UPDATE_NONE = 0;
constexpr int EC_UPDATE_AFTER_OSIMAGE = 1;  // start the updater with " /fbreseal"
constexpr int EC_UPDATE_AFTER_RESEAL = 2;   // start the updater with " /enable"

}  // namespace ec
