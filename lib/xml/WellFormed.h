#pragma once
#include <cstddef>

namespace qv {

// Where and why a text is not a well-formed XML document.
struct XmlProblem {
    unsigned line = 0;  // from 1
    const char* what = "";
};

// Whether text (size bytes, UTF-8 or ASCII)
// is a well-formed XML 1.0 document: an optional declaration, one root
// element with every tag closed by its own name, attributes quoted and
// given once, '<' and '&' only where markup or a reference may stand,
// comments, processing instructions and CDATA sections closed, nothing but
// comments, instructions and white space around the root. The forgiving
// parser (XmlParser.h) reads almost anything; this is the check for a
// document that must be exactly what its author meant, such as a settings
// file. Document type declarations are refused: no entity is ever defined,
// so only the five predefined ones and character references are known.
// Non-ASCII bytes are taken as name or text characters without decoding.
bool checkWellFormedXml(const char* text, size_t size, XmlProblem* problem);

}  // namespace qv
