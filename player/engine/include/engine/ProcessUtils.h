#pragma once
// Ending other programs, running a program and waiting for it, deleting a file, finding an image
// encoder. Image names follow the Windows form: "PPTVIEW.EXE" matches a process whose executable's
// base name is exactly PPTVIEW.

#include <sys/types.h>

#include <string>

namespace lumora {

// Ends the first process of that image name (in process-id order) that can be ended. True when it
// ended or none was running; false when it would not end.
bool KillProcessByName(const std::string& imageName);

// 1 when the process's executable, or a file it has mapped (its shared libraries), carries that
// name exactly; else 0. Each module name is printed to standard output.
int ProcessHasModule(pid_t pid, const std::string& moduleName);

// Ends the owner of the first top-level X window whose class is `windowClass`. 1 when there is no
// such window or its owner was ended, 0 on failure.
int KillWindowOwner(const std::string& windowClass);

// Starts the program (a path, or a tool name found in the tools folder) with the parameters split
// as Windows splits a command line, and waits for it up to 4 s. Blocks: not for the main loop.
// True when it was started; a program still running after 4 s is left running.
bool RunAndWait(const std::string& program, const std::string& parameters);

// Makes the file writable and deletes it. Non-zero on success.
int ForceDeleteFile(const std::string& path);

// The index of the first image encoder (writable picture format) for the MIME type, and its format
// name in `encoder` ("jpeg" for "image/jpeg"); -1 when there is none.
int FindImageEncoder(const std::string& mimeType, std::string& encoder);

}  // namespace lumora
