#pragma once

// The code page of XString's ANSI form: the system's 8-bit ("ANSI") code
// page at the moment of each conversion.
//
// The text layer cannot ask the system. The platform layer installs its
// query before main in every program that links the library
// (platform/StartupHooks.cpp); without it, in a program of the lower layers
// alone, the answer is 1252.
namespace qv {

using AnsiCodePageQuery = int (*)();

int ansiCodePage();
// Called before main, before any other thread runs.
void setAnsiCodePageQuery(AnsiCodePageQuery query);

}  // namespace qv
