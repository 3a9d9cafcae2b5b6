#ifndef REGSECRET_PLATFORM_COMMAND_LINE_H_
#define REGSECRET_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace regsecret::platform {

// The program's arguments after its name, in UTF-8. On Windows they are taken
// from the wide command line: the argv the C runtime builds is in the ANSI
// code page, which cannot hold every character a user may type. Elsewhere
// they are argv as given.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Prepares the standard streams before anything is written or read. On
// Windows they are put in binary mode, so a line end stays one "\n" and is
// never turned into "\r\n"; and standard output and standard error, when they
// are a console, show the program's UTF-8 through the console's
// wide-character interface, so symbols, spinner frames and table text appear
// as written whatever the console's code page. Nothing to do elsewhere.
void PrepareStandardStreams();

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_COMMAND_LINE_H_
