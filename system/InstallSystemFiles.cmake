# Runs at "cmake --install": writes the sample configuration where none exists yet and the systemd
# units (always: they are part of the program, an administrator changes them with drop-ins).
#
# Installed into /opt/vitrel (the default), they go to the machine: /etc/vitrel/vitrel.conf and
# /etc/systemd/system, and the configuration names the machine's folders and devices. Installed
# into any other prefix P, the installation is a trial that keeps to P: P stands for the machine's
# root, so the configuration is P/etc/vitrel/vitrel.conf, the units go to P/etc/systemd/system, and
# every path in the configuration lies below P (the data, run and working folders as much as /sys,
# the serial port and the USB folder). DESTDIR is honoured as for every other installed file.

set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
if(prefix STREQUAL "/opt/vitrel")
  set(root "")
else()
  set(root "${prefix}")
endif()
set(destdir "$ENV{DESTDIR}")

# The values the templates name.
set(VITREL_PREFIX "${prefix}")
set(VITREL_ROOT "${root}")
if(root STREQUAL "")
  set(VITREL_SYS_ROOT "/")
  set(VITREL_TRIAL_NOTE "#")
else()
  set(VITREL_SYS_ROOT "${root}")
  set(VITREL_TRIAL_NOTE "# Installed under ${prefix}, not /opt/vitrel: a trial installation that keeps to that folder.
# Every folder and device below lies under it, the machine's /sys, serial port, EC and USB folder
# too, so the agent sees none of this PC's hardware. The tools in Tools_Dir still act for real.
#")
endif()
set(VITREL_CONFIG "${root}/etc/vitrel/vitrel.conf")

function(vitrel_write template target)
  file(READ "${VITREL_SYSTEM_SOURCE}/${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  get_filename_component(folder "${destdir}${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${destdir}${target}" "${text}")
  file(CHMOD "${destdir}${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destdir}${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# A configuration that exists is the administrator's: it is never replaced.
if(EXISTS "${destdir}${VITREL_CONFIG}")
  message(STATUS "Kept (a configuration exists): ${destdir}${VITREL_CONFIG}")
else()
  message(STATUS "Installing: ${destdir}${VITREL_CONFIG}")
  vitrel_write(vitrel.conf.in "${VITREL_CONFIG}")
endif()

foreach(unit lumora@.service halvex.service)
  set(target "${root}/etc/systemd/system/${unit}")
  message(STATUS "Installing: ${destdir}${target}")
  vitrel_write(${unit}.in "${target}")
endforeach()
