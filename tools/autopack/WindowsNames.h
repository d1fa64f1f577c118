#pragma once
#include <string>
#include <vector>

#include "InputTree.h"

// Names the Windows program can make.

// What in one name component Windows refuses: one of : * ? " < > | or a
// control character, a dot or a blank at its end, or a reserved device
// name (CON, NUL, COM1, ...). Empty when nothing.
std::string windowsNameFault(const std::string& component);

// Whether no two entry names differ only in the case of their letters,
// which Windows does not tell apart. False, with a line naming the file,
// otherwise.
bool checkCaseCollisions(const std::vector<InputEntry>& entries, std::string& error);
