#pragma once
#include "text/StringBuffer.h"

// Appends n bytes of text with the five XML special characters written as
// entities (&quot; &amp; &apos; &lt; &gt;). For an attribute value an
// ampersand that starts a character reference ("&#" and a digit or 'x') is
// kept as it is.
bool xmlEscapeAppend(StringBuffer& out, const char* text, int n, bool attributeValue);

// Replaces &lt; &gt; &quot; &apos; and then &amp; by their characters, so
// that text is decoded exactly once; character references stay.
void xmlDecodeEntities(StringBuffer& text);
