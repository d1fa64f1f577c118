#pragma once
#include "base/ExtPtrArray.h"
#include "base/QuiverObject.h"
#include "platform/FileTimeValue.h"
#include "text/XString.h"

// Directories whose times are set only once everything inside them is
// written: writing a file into a directory changes the directory's times.
class PendingDirectoryTime : public QuiverObject {
public:
    XString path;
    FileTimeValue time;
};

// Sets the times of every pending directory, innermost (last listed)
// first, and empties the list.
void applyDirectoryTimes(ExtPtrArray& pending);
