#pragma once

class DataBuffer;
class LogBase;

// Replaces out's content by the whole file at the UTF-8 path, followed in
// storage by four zero bytes. A failed load leaves out empty.
bool loadFile(const char* path, DataBuffer& out, LogBase* log);
