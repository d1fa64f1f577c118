#pragma once
#include <string>

// The execution level a program's manifest requests (its trustInfo's
// requestedExecutionLevel): asInvoker, highestAvailable or
// requireAdministrator.

bool isExecutionLevel(const std::string& level);

// Sets the level attribute of the manifest's one requestedExecutionLevel
// element. False, with a one-line reason, when the manifest has no such
// element (or more than one) or level is not one of the three.
bool setExecutionLevel(std::string& manifest, const std::string& level, std::string& error);
